#!/bin/sh
# make deb: a Debian package of the built program, its manual page, its bash
# and zsh completions, the README and the licence notices of every library
# linked into it. Usage: tools/make-deb.sh [BUILD_DIR [OUT_DIR]]; writes
# OUT_DIR/vexo-schematic_VERSION_ARCH.deb (OUT_DIR defaults to BUILD_DIR) and
# prints its path.
#
# Depends is worked out from the program itself: the package of every shared
# library it needs (normally libc6 alone, as ICU, RE2, pugixml and the C++
# runtime are linked statically), at the newest glibc symbol version it uses.
# libcurl is loaded only when a request is made, so it is a Recommends.
set -eu
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
OUT="${2:-$BUILD}"
for tool in dpkg-deb dpkg objdump strip gzip; do
  command -v "$tool" >/dev/null || { echo "make deb needs $tool" >&2; exit 1; }
done
BIN="$BUILD/vexo-schematic"
[ -x "$BIN" ] && [ -f "$BUILD/manual/vexo-schematic.1" ] || { echo "build first: make build" >&2; exit 1; }

VERSION=$(sed -n 's/^project(vexo_schematic VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
ARCH=$(dpkg --print-architecture)
STAGE="$BUILD/deb/vexo-schematic_${VERSION}_${ARCH}"
DOC="$STAGE/usr/share/doc/vexo-schematic"
rm -rf "$STAGE"
DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr >/dev/null
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$STAGE/usr/bin/vexo-schematic"
gzip -9n "$STAGE/usr/share/man/man1/vexo-schematic.1"
mkdir -p "$DOC/notices" "$STAGE/DEBIAN"
cp README.md "$DOC/README.md"

# Licence notices: the static archives the build linked, the header-only
# libraries compiled in, and the static C++ runtime.
notice_files=$(sed -n 's/^VEXO_STATIC_[a-z0-9]*:FILEPATH=//p' "$BUILD/CMakeCache.txt")
notice_files="$notice_files /usr/include/CLI/CLI.hpp /usr/include/nlohmann/json.hpp /usr/include/boost/beast.hpp"
notice_files="$notice_files $(g++ -print-file-name=libstdc++.a) $(g++ -print-file-name=libgcc.a)"
needed=$(objdump -p "$BIN" | awk '/NEEDED/ {print $2}')
needed_paths=""
for lib in $needed; do
  needed_paths="$needed_paths $(ldd "$BIN" | awk -v l="$lib" '$1 == l && $3 ~ /^\// {print $3}')"
done

# Which package owns each file, asked of dpkg once (each query reads its
# whole database). With /lib merged into /usr/lib, dpkg may know a library
# by either name, so every spelling is asked.
OWNERS="$BUILD/deb/owners.txt"
spellings=""
for f in $notice_files $needed_paths; do
  [ -e "$f" ] || continue
  real=$(readlink -f "$f")
  spellings="$spellings $f $real ${real#/usr}"
done
dpkg -S $spellings > "$OWNERS" 2>/dev/null || true
# The package owning a file, without the ":arch" qualifier.
owner() {
  real=$(readlink -f "$1")
  for candidate in "$1" "$real" "${real#/usr}"; do
    p=$(awk -v f="$candidate" '{ path = $0; sub(/^[^ ]* /, "", path) } path == f { sub(/:.*/, "", $1); print $1; exit }' "$OWNERS")
    [ -n "$p" ] && { echo "$p"; return; }
  done
}

packages=""
for f in $notice_files; do
  [ -e "$f" ] || continue
  p=$(owner "$f")
  [ -n "$p" ] && [ -f "/usr/share/doc/$p/copyright" ] || continue
  case " $packages " in *" $p "*) ;; *) packages="$packages $p" ;; esac
done
{
  echo "vexo-schematic"
  echo
  echo "The program links the following libraries into its executable. Each one's"
  echo "copyright and licence, as its Debian package states them, is in"
  echo "/usr/share/doc/vexo-schematic/notices/PACKAGE:"
  echo
  for p in $packages; do
    cp "/usr/share/doc/$p/copyright" "$DOC/notices/$p"
    echo "  $p $(dpkg-query -W -f='${Version}' "$p" 2>/dev/null)"
  done
} > "$DOC/copyright"

# Depends: the packages of the shared libraries the program needs.
depends=""
for path in $needed_paths; do
  p=$(owner "$path")
  [ -n "$p" ] || { echo "no package owns $path" >&2; exit 1; }
  case " $depends " in *" $p "*) ;; *) depends="$depends $p" ;; esac
done
glibc=$(objdump -T "$BIN" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n1)
depends_field=""
for p in $depends; do
  entry="$p"
  [ "$p" = libc6 ] && [ -n "$glibc" ] && entry="libc6 (>= $glibc)"
  depends_field="${depends_field:+$depends_field, }$entry"
done
curl_package=$(dpkg -S "$(ldconfig -p | awk '/libcurl\.so\.4 / {print $NF; exit}')" 2>/dev/null | head -n1 | cut -d: -f1 || true)

cat > "$STAGE/DEBIAN/control" <<CONTROL
Package: vexo-schematic
Version: $VERSION
Architecture: $ARCH
Maintainer: vexo-schematic developers <maintainers@vexo-schematic.invalid>
Installed-Size: $(du -sk "$STAGE/usr" | cut -f1)
Depends: $depends_field
Recommends: ${curl_package:-libcurl4}
Section: electronics
Priority: optional
Description: interactive schematic viewer for KiCad, EAGLE/Fusion and Altium
 Turns a KiCad (.kicad_sch), EAGLE/Fusion (.sch) or Altium (.SchDoc)
 schematic into an SVG with a hotspot per part, a self-contained
 interactive HTML page, or a live local viewer that other programs drive.
 libcurl is needed only for a KiCad render service, part enrichment and
 the health and ui commands.
CONTROL
(cd "$STAGE" && find usr -type f -exec md5sum {} + | sort -k2 > DEBIAN/md5sums)
mkdir -p "$OUT"
DEB="$OUT/vexo-schematic_${VERSION}_${ARCH}.deb"
dpkg-deb --root-owner-group -Zgzip --build "$STAGE" "$DEB" >/dev/null
echo "$DEB"
