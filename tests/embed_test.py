"""End-to-end checks of `embed`: the page it writes, the data inside it, the
bundled child sheets and how their paths resolve, the base drawings beside
the files, and its messages.

Works on copies of the bundled example design in a temporary folder; the
render service is pointed at a closed local port so every sheet is drawn
by the built-in renderer (or taken from a base drawing)."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(SOURCE, "examples")
TEMPLATE = os.path.join(SOURCE, "assets", "index.html")
SCRIPT_TAG = '<script src="viewer.js"></script>'
HINT = b"Hint: check the file path / arguments; run `vexo-schematic --help`\n"
DATA_RE = re.compile(r"<script>window\.__SCH__=\{svg:(.*?),meta:(.*)\};window\.__SHEETS__=(.*?);</script>\n<script>",
                     re.S)


def run(args, cwd=None):
    env = dict(os.environ, KICAD_SERVICE_API="http://127.0.0.1:9")
    proc = subprocess.run([BIN] + list(args), capture_output=True, env=env, cwd=cwd, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def page_data(path):
    """The three injected texts of a page, parsed: (svg, meta, bundle, raw texts)."""
    with open(path, encoding="utf-8") as f:
        page = f.read()
    m = DATA_RE.search(page)
    assert m, "no data script in " + path
    return json.loads(m.group(1)), json.loads(m.group(2)), json.loads(m.group(3)), m.groups(), page


def design_instances(page):
    """The page's design table (window.__DESIGN__), instances by key."""
    m = re.search(r"<script>window\.__DESIGN__=(.*?);</script>", page, re.S)
    assert m, "no design table"
    return {inst["key"]: inst for inst in json.loads(m.group(1))["instances"]}


def keys_in_order(text):
    """Every object's keys in written order, for checking the key-sorted form."""
    found = []
    json.loads(text, object_pairs_hook=lambda pairs: found.append([k for k, _ in pairs]) or dict(pairs))
    return found


def with_sheetfiles(text, files):
    """The example root with its two Sheetfile values replaced by `files`."""
    names = iter(files)
    return re.sub(r'\(property "Sheetfile" "[^"]*"', lambda _: '(property "Sheetfile" "%s"' % next(names), text)


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class EmbedTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vexo-embed-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name in ("top.kicad_sch", "power.kicad_sch", "mcu.kicad_sch"):
            shutil.copy(os.path.join(EXAMPLES, name), self.dir)
        with open(os.path.join(EXAMPLES, "top.kicad_sch"), encoding="utf-8") as f:
            self.top_text = f.read()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, text):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)
        return self.path(name)

    def test_page_without_sheet_dir(self):
        status, out, err = run(["embed", "--file", self.path("top.kicad_sch")])
        page_path = self.path("top.schview.html")
        self.assertEqual((status, out), (0, b"OK: embed -> %s (4 components, 0 child sheets bundled, "
                                         b"3 sheet instances)\n" % page_path.encode()))
        svg, meta, bundle, raw, page = page_data(page_path)
        with open(TEMPLATE, encoding="utf-8") as f:
            before, after = f.read().split(SCRIPT_TAG)
        self.assertTrue(page.startswith(before + "<script>window.__SCH__={svg:\""))
        self.assertTrue(page.endswith("</script>" + after))
        self.assertNotIn(SCRIPT_TAG, page)
        self.assertEqual(list(bundle), ["__root__"])
        self.assertEqual(bundle["__root__"]["svg"], svg)
        self.assertEqual(bundle["__root__"]["meta"], meta)
        self.assertEqual(meta["comp_count"], 4)
        # meta in declaration order, the bundle's entries key-sorted, all compact.
        self.assertEqual(keys_in_order(raw[1])[-1], ["view_box", "components", "comp_count", "sub_sheets"])
        for keys in keys_in_order(raw[2]):
            self.assertEqual(keys, sorted(keys))
        outside_strings = re.sub(r'"(?:[^"\\]|\\.)*"', '""', raw[1] + raw[2])
        self.assertNotRegex(outside_strings, r"\s")
        self.assertTrue(svg.startswith("<svg ") and svg.endswith("</svg>"))

        # The rendered sheet is the one `render` writes of the design's root
        # (page 1 of 3).
        run(["render", "--file", self.path("top.kicad_sch"), "--sheet", "/", "--out", self.path("top.svg"), "--meta"])
        with open(self.path("top.svg"), encoding="utf-8") as f:
            self.assertEqual(f.read(), svg)
        with open(self.path("top.meta.json"), encoding="utf-8") as f:
            self.assertEqual(json.load(f), meta)

    def test_children_resolve_against_the_working_directory(self):
        os.makedirs(self.path("work", "kids"))
        for name in ("power.kicad_sch", "mcu.kicad_sch"):
            shutil.move(self.path(name), self.path("work", "kids", name))
        status, out, _ = run(["embed", "--file", self.path("top.kicad_sch"), "--out", "page.html",
                              "--sheet-dir", "kids/"], cwd=self.path("work"))
        self.assertEqual((status, out), (0, b"OK: embed -> page.html (4 components, 2 child sheets bundled, "
                                         b"3 sheet instances)\n"))
        _, meta, bundle, raw, _ = page_data(self.path("work", "page.html"))
        self.assertEqual(list(json.loads(raw[2], object_pairs_hook=lambda p: [k for k, _ in p])),
                         ["__root__", "mcu.kicad_sch", "power.kicad_sch"])
        self.assertEqual([s["file"] for s in meta["sub_sheets"]], ["power.kicad_sch", "mcu.kicad_sch"])
        self.assertGreater(bundle["mcu.kicad_sch"]["meta"]["comp_count"], 0)

        # Children beside the root file are not found through a sheet
        # directory that is relative to somewhere else.
        for name in ("power.kicad_sch", "mcu.kicad_sch"):
            shutil.copy(self.path("work", "kids", name), self.dir)
        status, out, _ = run(["embed", "--file", self.path("top.kicad_sch"), "--out", "page.html",
                              "--sheet-dir", "."], cwd=self.path("work"))
        self.assertEqual((status, out), (0, b"OK: embed -> page.html (4 components, 0 child sheets bundled, "
                                         b"3 sheet instances)\n"))

    def test_duplicate_absolute_and_missing_children(self):
        absolute = self.path("elsewhere", "abs child.kicad_sch")
        os.makedirs(os.path.dirname(absolute))
        shutil.copy(self.path("power.kicad_sch"), absolute)
        shutil.copy(self.path("power.kicad_sch"), self.path("__root__"))
        cases = [
            # (Sheetfile values, bundle keys besides the root, count)
            (["power.kicad_sch", "power.kicad_sch"], ["power.kicad_sch"], 2),
            # A file outside the sheet directory's tree is never copied into the page.
            ([absolute, "mcu.kicad_sch"], ["mcu.kicad_sch"], 1),
            (["missing.kicad_sch", "mcu.kicad_sch"], ["mcu.kicad_sch"], 1),
            (["__root__", "mcu.kicad_sch"], ["__root__", "mcu.kicad_sch"], 2),
        ]
        for files, keys, count in cases:
            with self.subTest(files=files):
                root = self.write("case/root.kicad_sch", with_sheetfiles(self.top_text, files))
                status, out, _ = run(["embed", "--file", root, "--sheet-dir", self.dir])
                self.assertEqual(status, 0)
                self.assertRegex(out, rb" \(4 components, %d child sheets bundled, \d sheet instances\)\n$" % count)
                svg, meta, bundle, _, _ = page_data(self.path("case", "root.schview.html"))
                self.assertEqual(sorted(bundle), sorted(set(keys) | {"__root__"}))
                # A child named like the root key replaces the bundle entry, never the page's sheet.
                self.assertEqual(meta["comp_count"], 4)
                self.assertEqual(bundle["__root__"]["svg"] == svg, "__root__" not in files)

    def test_base_drawings_beside_root_and_children(self):
        def base(mark):
            return ('<svg xmlns="http://www.w3.org/2000/svg"><text x="1" y="1">%s</text>'
                    '<path d="M0 0 L1 1" stroke="#000"/></svg>' % mark)
        self.write("top.kicad_sch.base.svg", base("BASE-OF-ROOT"))
        self.write("mcu.kicad_sch.base.svg", base("BASE-OF-MCU"))
        with open(self.path("power.kicad_sch.base.svg"), "wb") as f:
            f.write(b"<svg><text>\xff\xfe not UTF-8</text></svg>")
        status, out, _ = run(["embed", "--file", self.path("top.kicad_sch"), "--sheet-dir", self.dir])
        self.assertEqual(status, 0)
        self.assertIn(b"(4 components, 2 child sheets bundled, 3 sheet instances)", out)
        svg, _, bundle, _, page = page_data(self.path("top.schview.html"))
        # The children the design carries are in the page once, in its table.
        self.assertEqual(list(bundle), ["__root__"])
        design = design_instances(page)
        self.assertIn("BASE-OF-ROOT", svg)
        self.assertIn("BASE-OF-MCU", design["mcu.kicad_sch"]["svg"])
        self.assertNotIn("BASE-OF", design["power.kicad_sch"]["svg"])
        self.assertNotIn("not UTF-8", design["power.kicad_sch"]["svg"])

    def test_no_schematic_text_can_end_the_script(self):
        hostile = os.path.join(SOURCE, "tests", "fixtures", "browser", "hostile.kicad_sch")
        status, _, _ = run(["embed", "--file", hostile, "--out", self.path("h.html")])
        self.assertEqual(status, 0)
        _, meta, _, raw, page = page_data(self.path("h.html"))
        self.assertEqual(page.count("</script>"), 3)
        self.assertNotIn("<!--", page)
        values = [c["value"] for c in meta["components"]]
        self.assertIn("</script><script>window.__pwned=1</script>", values)
        self.assertIn("<!--<script>", values)
        self.assertIn("<\\/script><script>window.__pwned=1<\\/script>", raw[1])

    def test_failures(self):
        missing = self.path("nope.kicad_sch")
        cases = [
            (["--file", missing], b"ERROR: read " + missing.encode() + b"\n" + HINT),
            (["--file", self.path("top.kicad_sch"), "--out", self.path("no", "dir", "x.html")],
             b"ERROR: write " + self.path("no", "dir", "x.html").encode() + b": No such file or directory\n" + HINT),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                status, out, _ = run(["embed"] + args)
                self.assertEqual((status, out), (1, want))

    def test_paths_shown_with_replacement_characters(self):
        odd = os.path.join(os.fsencode(self.dir), b"odd\xff")
        shutil.copy(self.path("top.kicad_sch"), odd)
        status, out, _ = run(["embed", "--file", odd])
        self.assertEqual(status, 0)
        self.assertTrue(os.path.exists(odd + b".schview.html"))
        self.assertIn("odd\ufffd.schview.html (4 components".encode(), out)


if __name__ == "__main__":
    unittest.main()
