"""End-to-end checks of the command line: exit statuses, the lines printed on
stdout and stderr, and the files that render and install write.

Runs the binary named by VEXO_BIN. install is always pointed at a temporary
HOME so nothing outside the test's own folders is touched."""

import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "cli", "two_parts.kicad_sch")
HINT = b"Hint: check the file path / arguments; run `vexo-schematic --help`\n"


def run(args, env=None, cwd=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    for key, value in list(full_env.items()):
        if value is None:
            del full_env[key]
    proc = subprocess.run([BIN] + list(args), capture_output=True, env=full_env, cwd=cwd, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class UsageTest(unittest.TestCase):
    def test_exit_statuses_and_streams(self):
        # (arguments, status, text expected on stdout or None, text expected on stderr or None)
        cases = [
            ([], 2, None, b"Usage: vexo-schematic"),
            (["--version"], 0, b"vexo-schematic 0.5.1\n", None),
            (["-V"], 0, b"vexo-schematic 0.5.1\n", None),
            (["--help"], 0, b"install", None),
            (["help"], 0, b"Interactive schematic viewer for KiCad (.kicad_sch), EAGLE/Fusion (.sch) and Altium (.SchDoc)", None),
            (["render", "--help"], 0, b"--meta", None),
            (["frobnicate"], 2, None, b"frobnicate"),
            (["render", "--file", "a.kicad_sch"], 2, None, b"--out"),
            (["render", "--file", "", "--out", "x.svg"], 2, None, b"--file"),
            (["serve", "--port", "70000"], 2, None, b"--port"),
            (["serve", "--port", "0x10"], 2, None, b"--port"),
            (["health", "--port", "+5"], 2, None, b"--port"),
            (["enrich", "--mpn", os.fsdecode(b"\xff")], 2, None, b"--mpn"),
            (["ui"], 2, None, b"ACTION"),
        ]
        for args, status, want_out, want_err in cases:
            with self.subTest(args=args):
                code, out, err = run(args)
                self.assertEqual(code, status, (out, err))
                if want_out is not None:
                    self.assertIn(want_out, out)
                    self.assertEqual(err, b"")
                if want_err is not None:
                    self.assertIn(want_err, err)
                    self.assertEqual(out, b"")

    def test_help_subcommand_shows_the_top_level_page(self):
        self.assertEqual(run(["help"])[1], run(["--help"])[1])
        code, _, err = run([])
        self.assertEqual(code, 2)
        self.assertEqual(err, run(["--help"])[1])

    def test_ports_at_the_edges_are_accepted(self):
        for port in ["0", "65535", "08785"]:
            with self.subTest(port=port):
                code, _, err = run(["health", "--port", port])
                self.assertNotEqual(code, 2, err)


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class RenderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vexo-cli-render-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def test_writes_svg_and_metadata_by_the_extension_rule(self):
        cases = [("sheet.svg", "sheet.meta.json"), ("result", "result.meta.json"),
                 ("a.b.svg", "a.b.meta.json")]
        for out_name, meta_name in cases:
            with self.subTest(out=out_name):
                out = self.path(out_name)
                code, stdout, _ = run(["render", "--file", FIXTURE, "--out", out, "--meta"])
                self.assertEqual(code, 0)
                self.assertEqual(stdout, f"OK: rendered {FIXTURE} -> {out} (2 components)\n".encode())
                with open(out, "rb") as f:
                    self.assertTrue(f.read().startswith(b"<svg"))
                with open(self.path(meta_name), "rb") as f:
                    meta_text = f.read()
                self.assertTrue(meta_text.startswith(b'{\n  "view_box": [\n'))
                meta = json.loads(meta_text)
                self.assertEqual(meta["comp_count"], 2)
                self.assertEqual([c["reference"] for c in meta["components"]], ["R1", "R2"])

    def test_without_meta_writes_only_the_svg(self):
        out = self.path("only.svg")
        code, _, _ = run(["render", "--file", FIXTURE, "--out", out])
        self.assertEqual(code, 0)
        self.assertEqual(os.listdir(self.dir), ["only.svg"])

    def test_files_of_no_known_format_are_refused(self):
        eagle_binary = b"\x10" + bytes(23) + b"\x11" + bytes(23)
        cases = [
            ("noise.bin", b"\xff\xfe(((( not a schematic \x00\x01",
             b"unrecognised file format: not a KiCad, EAGLE/Fusion or Altium schematic"),
            ("old.sch", eagle_binary,
             b"EAGLE binary format (before 6.0) is not supported: save it from EAGLE 6 or later"),
            ("parts.lib", b"EESchema-LIBRARY Version 2.4\n#encoding utf-8\n", b"KiCad symbol library"),
            ("board.kicad_pcb", b"(kicad_pcb (version 20221018))\n", b"KiCad board"),
            ("board.brd", b'<?xml version="1.0"?>\n<eagle version="9.6"><drawing><board/></drawing></eagle>',
             b"EAGLE board"),
        ]
        for name, content, message in cases:
            with self.subTest(name=name):
                src = self.path(name)
                with open(src, "wb") as f:
                    f.write(content)
                out = self.path(name + ".svg")
                code, stdout, _ = run(["render", "--file", src, "--out", out])
                self.assertEqual(code, 1)
                self.assertTrue(stdout.startswith(b"ERROR: " + message), stdout)
                self.assertFalse(os.path.exists(out))

    def test_empty_files_still_render_the_empty_sheet(self):
        for name, content in [("empty.kicad_sch", b""), ("blank.kicad_sch", b"(kicad_sch)\n"),
                              ("spaces.sch", b"  \n\n")]:
            with self.subTest(name=name):
                src = self.path(name)
                with open(src, "wb") as f:
                    f.write(content)
                code, stdout, _ = run(["render", "--file", src, "--out", self.path(name + ".svg")])
                self.assertEqual(code, 0)
                self.assertTrue(stdout.endswith(b" (0 components)\n"))

    def test_large_sheet_renders_whole_with_both_drawings(self):
        # Several megabytes take the large-sheet path (the text let go once
        # read, the heap handed back before drawing): nothing may be lost.
        with open(FIXTURE, encoding="utf-8") as f:
            text = f.read()
        head = text[:text.index("  (wire ")]
        count = 12000
        parts = [head]
        for i in range(1, count + 1):
            x, y = 25.4 + (i % 100) * 7.62, 25.4 + (i // 100) * 12.7
            parts.append(
                f'  (wire (pts (xy {x} {y + 3.81}) (xy {x} {y + 6.35})) (stroke (width 0) (type default)))\n'
                f'  (symbol (lib_id "Device:R") (at {x} {y} 0) (unit 1) (in_bom yes) (on_board yes)\n'
                f'    (uuid 00000000-0000-4000-8000-{i:012d})\n'
                f'    (property "Reference" "R{i}" (at {x + 2.54} {y} 0) (effects (font (size 1.27 1.27)) (justify left)))\n'
                f'    (property "Value" "{i}k" (at {x + 2.54} {y + 2.54} 0) (effects (font (size 1.27 1.27)) (justify left)))\n'
                f'    (property "LCSC" "C{i}" (at {x} {y} 0) (effects (font (size 1.27 1.27)) hide)))\n')
        parts.append(")\n")
        src = self.path("large.kicad_sch")
        with open(src, "w", encoding="utf-8") as f:
            f.write("".join(parts))
        self.assertGreater(os.path.getsize(src), 4 << 20)
        for drawing in ("full", "plain"):
            with self.subTest(drawing=drawing):
                out = self.path(f"large-{drawing}.svg")
                code, stdout, err = run(["render", "--file", src, "--out", out, "--meta", "--drawing", drawing])
                self.assertEqual(code, 0, err)
                self.assertTrue(stdout.endswith(f"({count} components)\n".encode()), stdout)
                with open(out, encoding="utf-8") as f:
                    svg = f.read()
                self.assertTrue(svg.endswith("</svg>"))
                self.assertEqual(svg.count('<g data-cref="'), count)
                self.assertIn(f'data-cref="R{count}"', svg)
                with open(self.path(f"large-{drawing}.meta.json"), encoding="utf-8") as f:
                    meta = json.load(f)
                self.assertEqual([c["lcsc"] for c in meta["components"]][-3:],
                                 [f"C{count - 2}", f"C{count - 1}", f"C{count}"])

    def test_the_projects_drawing_sheet_replaces_the_default_frame(self):
        # The sheet beside its project: the project's own drawing sheet, its
        # variables, and nothing read outside the folder.
        with open(FIXTURE, encoding="utf-8") as f:
            sheet = f.read()
        os.makedirs(self.path("proj", "wks"))
        with open(self.path("outside.kicad_wks"), "w") as f:
            f.write('(kicad_wks (version 20231118) (tbtext "SECRET" (pos 10 10)))')
        sheets = {
            "own": ('${KIPRJMOD}/wks/frame.kicad_wks',
                    '(kicad_wks (version 20231118) (tbtext "Group: ${DIVGRP} ${TITLE}" (pos 50 10)))'),
            "empty": ("wks/empty.kicad_wks", '(kicad_wks (version 20231118) (generator "pl_editor"))'),
            "zero": ("wks/zero.kicad_wks", ""),
            "missing": ("wks/gone.kicad_wks", None),
            "outside": ("../outside.kicad_wks", None),
            "default": ("", None),
        }
        for name, (written, content) in sheets.items():
            with self.subTest(sheet=name):
                src = self.path("proj", name + ".kicad_sch")
                with open(src, "w", encoding="utf-8") as f:
                    f.write(sheet)
                if content is not None:
                    with open(self.path("proj", written.replace("${KIPRJMOD}/", "")), "w") as f:
                        f.write(content)
                with open(self.path("proj", name + ".kicad_pro"), "w") as f:
                    json.dump({"pcbnew": {"page_layout_descr_file": "board.kicad_wks"},
                               "schematic": {"page_layout_descr_file": written},
                               "text_variables": {"DIVGRP": "BE-CEM"}}, f)
                out = self.path(name + ".svg")
                code, _, _ = run(["render", "--file", src, "--out", out, "--meta"])
                self.assertEqual(code, 0)
                with open(out, encoding="utf-8") as f:
                    svg = f.read()
                with open(self.path(name + ".meta.json")) as f:
                    view_box = json.load(f)["view_box"]
                self.assertNotIn("SECRET", svg)
                self.assertEqual("Group: BE-CEM" in svg, name == "own")
                # KiCad draws its default in place of a sheet it cannot read,
                # and nothing for one without items.
                self.assertEqual("Size: A4" in svg, name not in ("own", "empty"))
                whole_page = view_box == [0, 0, 297, 210]
                self.assertEqual(whole_page, name != "empty", view_box)

    def test_never_consults_a_base_drawing_beside_the_file(self):
        plain = self.path("plain.svg")
        run(["render", "--file", FIXTURE, "--out", plain])
        # The same name in another folder: the title block shows the name.
        src = self.path(os.path.basename(FIXTURE))
        shutil.copyfile(FIXTURE, src)
        with open(src + ".base.svg", "w") as f:
            f.write('<svg><path d="M0 0L9 9" stroke="#840000"/><text>BASE</text></svg>')
        beside = self.path("beside.svg")
        self.assertEqual(run(["render", "--file", src, "--out", beside])[0], 0)
        with open(plain, "rb") as a, open(beside, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_failures(self):
        missing = self.path("missing.kicad_sch")
        code, out, _ = run(["render", "--file", missing, "--out", self.path("x.svg")])
        self.assertEqual((code, out), (1, f"ERROR: read {missing}\n".encode() + HINT))
        self.assertFalse(os.path.exists(self.path("x.svg")))

        # Paths are shown with invalid bytes replaced.
        raw = os.fsencode(self.dir) + b"/bad\xff.sch"
        code, out, _ = run(["render", "--file", os.fsdecode(raw), "--out", self.path("x.svg")])
        self.assertEqual(code, 1)
        self.assertEqual(out, b"ERROR: read " + os.fsencode(self.dir) + b"/bad\xef\xbf\xbd.sch\n" + HINT)

        # A write failure names the file it could not write.
        out_path = self.path("no", "dir.svg")
        code, out, _ = run(["render", "--file", FIXTURE, "--out", out_path])
        self.assertEqual((code, out), (1, f"ERROR: write {out_path}: No such file or directory\n".encode() + HINT))

    def test_metadata_failure_after_the_svg_keeps_the_svg(self):
        out = self.path("s.svg")
        os.mkdir(self.path("s.meta.json"))
        code, stdout, _ = run(["render", "--file", FIXTURE, "--out", out, "--meta"])
        self.assertEqual(code, 1)
        self.assertEqual(stdout, f"OK: rendered {FIXTURE} -> {out} (2 components)\n".encode()
                         + f"ERROR: write {self.path('s.meta.json')}: Is a directory\n".encode() + HINT)
        self.assertGreater(os.path.getsize(out), 0)

    def test_control_characters_in_paths_are_escaped(self):
        src = self.path("a\nb\x1b[2J.kicad_sch")
        shutil.copyfile(FIXTURE, src)
        out = self.path("o\r.svg")
        code, stdout, _ = run(["render", "--file", src, "--out", out])
        self.assertEqual(code, 0)
        shown_src = src.replace("\n", "\\n").replace("\x1b", "\\x1b")
        self.assertEqual(stdout, f"OK: rendered {shown_src} -> {self.path('o')}\\r.svg (2 components)\n".encode())


def limited_file_size(limit, killed):
    """A preexec hook: files may grow to `limit` bytes; past it the write
    fails (EFBIG), or with `killed` the process dies of SIGXFSZ mid-write."""
    def hook():
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL if killed else signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return hook


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class AtomicOutputTest(unittest.TestCase):
    """A failed or killed write must leave the previous output whole."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vexo-cli-atomic-")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_old_output_survives_a_failed_or_killed_write(self):
        svg, page, meta = (os.path.join(self.dir, n) for n in ("s.svg", "p.html", "s.meta.json"))
        # (arguments, the file that cannot be written whole, the size limit);
        # the metadata goes through the same writer as the SVG.
        cases = [
            (["render", "--file", FIXTURE, "--out", svg], svg, 2000),
            (["embed", "--file", FIXTURE, "--out", page], page, 20000),
        ]
        for args, target, limit in cases:
            for killed in (False, True):
                with self.subTest(target=os.path.basename(target), killed=killed):
                    old = b"old output, " * 200  # below every limit
                    for name in (svg, page, meta):
                        with open(name, "wb") as f:
                            f.write(old)
                    proc = subprocess.run([BIN] + args, capture_output=True, timeout=120,
                                          preexec_fn=limited_file_size(limit, killed))
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), old)
                    self.assertEqual(sorted(os.listdir(self.dir)), ["p.html", "s.meta.json", "s.svg"])
                    if killed:
                        self.assertEqual(proc.returncode, -signal.SIGXFSZ)
                    else:
                        self.assertEqual(proc.returncode, 1)
                        self.assertIn(f"ERROR: write {target}: File too large\n".encode(), proc.stdout)

    def test_replacing_keeps_mode_and_symbolic_links(self):
        real = os.path.join(self.dir, "real.svg")
        with open(real, "w") as f:
            f.write("old")
        os.chmod(real, 0o640)
        link = os.path.join(self.dir, "link.svg")
        os.symlink("real.svg", link)
        self.assertEqual(run(["render", "--file", FIXTURE, "--out", link])[0], 0)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o640)
        with open(real, "rb") as f:
            self.assertTrue(f.read().startswith(b"<svg"))


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class InstallTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vexo-cli-home-")
        self.addCleanup(shutil.rmtree, self.home)
        self.bin_dir = os.path.join(self.home, ".local", "bin")
        self.dest = os.path.join(self.bin_dir, "vexo-schematic")

    def install(self, binary=None):
        proc = subprocess.run([binary or BIN, "install"], capture_output=True,
                              env=dict(os.environ, HOME=self.home), timeout=120)
        return proc.returncode, proc.stdout

    def assert_is_copy_of_bin(self):
        with open(BIN, "rb") as a, open(self.dest, "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(stat.S_IMODE(os.stat(self.dest).st_mode), stat.S_IMODE(os.stat(BIN).st_mode))
        self.assertEqual(os.listdir(self.bin_dir), ["vexo-schematic"])  # no temporary left over

    def test_copies_into_home_local_bin(self):
        want = (f"OK: installed vexo-schematic to {self.dest}\n"
                "Hint: ensure ~/.local/bin is on your PATH\n").encode()
        self.assertEqual(self.install(), (0, want))
        self.assert_is_copy_of_bin()

        # Over an older, smaller file; then from the installed copy itself.
        with open(self.dest, "wb") as f:
            f.write(b"old")
        self.assertEqual(self.install(), (0, want))
        self.assert_is_copy_of_bin()
        self.assertEqual(self.install(self.dest), (0, want))
        self.assert_is_copy_of_bin()

    def test_refuses_an_unset_or_relative_home(self):
        cases = [(None, b"ERROR: HOME is not set; install needs it to find ~/.local/bin\n"),
                 ("", b"ERROR: HOME is not set; install needs it to find ~/.local/bin\n"),
                 ("rel/home", b"ERROR: HOME is not an absolute path: rel/home\n")]
        for home, want in cases:
            with self.subTest(home=home):
                code, out, _ = run(["install"], env={"HOME": home}, cwd=self.home)
                self.assertEqual((code, out), (1, want + HINT))
                self.assertEqual(os.listdir(self.home), [])

    def test_unusable_target_directory_fails(self):
        with open(os.path.join(self.home, ".local"), "w") as f:
            f.write("a file where a folder should be")
        self.assertEqual(self.install(), (1, b"ERROR: File exists\n" + HINT))


if __name__ == "__main__":
    unittest.main()
