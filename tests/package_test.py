"""End-to-end checks of what gets installed: the generated manual page and
shell completions agree with --help, `cmake --install` (what `make install`
runs) puts every file under PREFIX and DESTDIR, and the Debian package
(`make deb`) unpacks into a scratch root whose program runs.

Needs the build folder (VEXO_BUILD_DIR); the package check also needs
dpkg-deb, and skips without it."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VEXO_BUILD_DIR", os.path.join(SOURCE, "build"))
MANUAL = os.path.join(BUILD, "manual")
COMMANDS = ["render", "embed", "diff", "serve", "enrich", "ui", "health", "install", "help"]


def help_options(command):
    page = subprocess.run([BIN, command, "--help"], capture_output=True, timeout=60).stdout.decode()
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", page.split("Examples:")[0])) - {"--help"}


def man_sections():
    """Each command's .SS section of the manual page, hyphens unescaped."""
    with open(os.path.join(MANUAL, "vexo-schematic.1"), encoding="utf-8") as f:
        text = f.read().replace("\\-", "-")
    parts = re.split(r"^\.SS (\S+)\n", text, flags=re.M)
    return {parts[i]: parts[i + 1].split("\n.SH ")[0] for i in range(1, len(parts), 2)}


def bash_complete(words):
    """What the bash completion offers for the last of `words`."""
    script = os.path.join(MANUAL, "vexo-schematic.bash")
    line = " ".join(f"'{w}'" for w in words)
    program = (f"source '{script}'; COMP_WORDS=({line}); COMP_CWORD={len(words) - 1}; "
               "_vexo_schematic; printf '%s\\n' \"${COMPREPLY[@]}\"")
    proc = subprocess.run(["bash", "-c", program], capture_output=True, timeout=60)
    return set(proc.stdout.decode().split())


@unittest.skipUnless(BIN and os.path.exists(os.path.join(MANUAL, "vexo-schematic.1")), "manual not built")
class ManualTest(unittest.TestCase):
    def test_man_page_lists_what_help_lists(self):
        sections = man_sections()
        self.assertEqual(list(sections), COMMANDS)
        for command in COMMANDS:
            with self.subTest(command=command):
                shown = set(re.findall(r"\\fB(--[a-z-]+)\\fR", sections[command]))
                self.assertEqual(shown, help_options(command))
                self.assertIn("Examples:", sections[command])
        with open(os.path.join(MANUAL, "vexo-schematic.1"), encoding="utf-8") as f:
            text = f.read()
        for heading in (".SH \"EXIT STATUS\"", ".SH ENVIRONMENT", ".TH VEXO\\-SCHEMATIC 1"):
            self.assertIn(heading, text)

    @unittest.skipUnless(shutil.which("groff"), "groff not installed")
    def test_man_page_formats_without_warnings(self):
        proc = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", os.path.join(MANUAL, "vexo-schematic.1")],
                              capture_output=True, timeout=60)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))

    def test_bash_completion(self):
        cases = [
            (["vexo-schematic", "re"], {"render"}),
            (["vexo-schematic", "render", "--dr"], {"--drawing"}),
            (["vexo-schematic", "render", "--drawing", ""], {"full", "plain"}),
            (["vexo-schematic", "ui", "hi"], {"highlight"}),
            (["vexo-schematic", "help", "em"], {"embed"}),
            (["vexo-schematic", "render", "--file", os.path.join(SOURCE, "tests", "fixtures", "cli", "two")],
             {os.path.join(SOURCE, "tests", "fixtures", "cli", "two_parts.kicad_sch")}),
        ]
        for words, want in cases:
            with self.subTest(words=words):
                self.assertEqual(bash_complete(words), want)
        self.assertEqual(bash_complete(["vexo-schematic", "render", "--"]), help_options("render") | {"--help"})

    @unittest.skipUnless(shutil.which("zsh"), "zsh not installed")
    def test_zsh_completion_parses(self):
        proc = subprocess.run(["zsh", "-n", os.path.join(MANUAL, "_vexo-schematic")], capture_output=True, timeout=60)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))


@unittest.skipUnless(BIN and os.path.exists(os.path.join(MANUAL, "vexo-schematic.1")), "manual not built")
class InstallLayoutTest(unittest.TestCase):
    def test_prefix_and_destdir(self):
        for prefix, zsh_dir in (("/usr/local", "site-functions"), ("/usr", "vendor-completions")):
            with self.subTest(prefix=prefix), tempfile.TemporaryDirectory(prefix="vexo-install-") as stage:
                proc = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True,
                                      env=dict(os.environ, DESTDIR=stage), timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                root = stage + prefix
                files = sorted(os.path.relpath(os.path.join(d, f), root)
                               for d, _, names in os.walk(stage) for f in names)
                self.assertTrue(all(not f.startswith("..") for f in files), files)
                self.assertEqual(files, ["bin/vexo-schematic", "share/bash-completion/completions/vexo-schematic",
                                         "share/man/man1/vexo-schematic.1", f"share/zsh/{zsh_dir}/_vexo-schematic"])
                self.assertTrue(os.access(os.path.join(root, "bin/vexo-schematic"), os.X_OK))


@unittest.skipUnless(BIN and os.path.exists(os.path.join(MANUAL, "vexo-schematic.1")), "manual not built")
@unittest.skipUnless(all(shutil.which(t) for t in ("dpkg-deb", "dpkg", "objdump", "strip")), "dpkg tools missing")
class DebianPackageTest(unittest.TestCase):
    def test_package_unpacks_and_runs(self):
        with tempfile.TemporaryDirectory(prefix="vexo-deb-") as scratch:
            proc = subprocess.run([os.path.join(SOURCE, "tools", "make-deb.sh"), BUILD, scratch],
                                  capture_output=True, timeout=600)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            deb = proc.stdout.decode().strip()
            field = lambda name: subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True,
                                                timeout=60).stdout.decode().strip()
            self.assertRegex(field("Depends"), r"^libc6 \(>= [0-9.]+\)$")
            self.assertRegex(field("Recommends"), r"^libcurl")
            self.assertEqual(field("Package"), "vexo-schematic")

            root = os.path.join(scratch, "root")
            subprocess.run(["dpkg", "-x", deb, root], check=True, timeout=120)
            version = subprocess.run([os.path.join(root, "usr/bin/vexo-schematic"), "--version"],
                                     capture_output=True, timeout=60)
            self.assertEqual((version.returncode, version.stdout), (0, b"vexo-schematic 0.5.1\n"))
            for path in ("usr/share/man/man1/vexo-schematic.1.gz",
                         "usr/share/bash-completion/completions/vexo-schematic",
                         "usr/share/zsh/vendor-completions/_vexo-schematic",
                         "usr/share/doc/vexo-schematic/README.md",
                         "usr/share/doc/vexo-schematic/copyright"):
                self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
            notices = os.listdir(os.path.join(root, "usr/share/doc/vexo-schematic/notices"))
            for package in ("libicu-dev", "libpugixml-dev", "libcli11-dev"):
                self.assertIn(package, notices)
            self.assertTrue(any(p.startswith("libre2") for p in notices), notices)


if __name__ == "__main__":
    unittest.main()
