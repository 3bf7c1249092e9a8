# Set-up and everyday commands. `make run` and `make test` work on a fresh
# Debian 12 machine as root: they install what is missing first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
PORT       ?= 8785
PREFIX     ?= /usr/local

.PHONY: all deps build build-asan run test unit-asan bench fidelity netcheck fuzz clean node install deb

all: build

deps:
	@./tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	@cmake -G "Unix Makefiles" -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

$(ASAN_BUILD)/CMakeCache.txt:
	@cmake -G "Unix Makefiles" -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVEXO_SANITIZE=ON >/dev/null

build-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	@cmake --build $(ASAN_BUILD) -j $(JOBS) -- --no-print-directory

# The browser tests drive Debian's chromium through playwright-core.
node_modules/.package-lock.json: package.json package-lock.json
	@npm ci --no-audit --no-fund --loglevel=error
node: deps node_modules/.package-lock.json

run: build
	@./tools/run-example.sh $(BUILD)/vexo-schematic $(PORT)

# Every test: unit, end-to-end and browser tests on the normal build, then
# the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer.
test: build node
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory unit-asan

unit-asan: build-asan
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit

bench: build
	@./tools/bench.sh $(BUILD)

# The program, its manual page vexo-schematic(1) and the bash and zsh
# completions under PREFIX (default /usr/local); DESTDIR stages them.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same files plus the README and the licence
# notices of the libraries linked into the program: $(BUILD)/*.deb.
deb: build
	@./tools/make-deb.sh $(BUILD)

# How much of KiCad's own drawing the full drawing reproduces, per corpus pair.
fidelity: build node
	@node tools/fidelity.mjs $(BUILD)/vexo-schematic

# How closely the traced nets match kicad-cli's netlist, per KiCad demo
# design (needs kicad-cli and the demos; KiCad's netlists are kept in the
# build folder until a sheet changes), then per KiCad 4/5 demo design
# against the KiCad 5 netlist beside it (under /opt/kicad5 when unpacked).
netcheck: build
	@$(BUILD)/netcheck --cache $(BUILD)/netcheck-cache

fuzz: deps
	@./tools/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
