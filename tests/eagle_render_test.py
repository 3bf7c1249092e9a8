"""End-to-end checks of EAGLE/Fusion schematics through `render`: every
corpus file and the bundled fixture are drawn by the EAGLE reader (no
fallback line), and an unreadable EAGLE text falls back to KiCad with one
diagnostic line."""

import json
import os
import subprocess
import tempfile
import unittest
import xml.dom.minidom

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.environ.get("VEXO_CORPUS_DIR", os.path.join(SOURCE, "..", "shared", "corpus"))
FIXTURE = os.path.join(SOURCE, "src", "eagle_sch", "testdata", "two_sheets.sch")
FALLBACK = b"[vexo-schematic] eagle/fusion parse failed ("

# No render service: a KiCad fallback must not wait on the network.
ENV = dict(os.environ, KICAD_SERVICE_API="http://127.0.0.1:9")


def render(path, out_dir, sheet=None):
    out = os.path.join(out_dir, "sheet.svg")
    args = [BIN, "render", "--file", path, "--out", out, "--meta"]
    if sheet is not None:
        args += ["--sheet", str(sheet)]
    proc = subprocess.run(args, capture_output=True, env=ENV, timeout=300)
    meta = None
    if os.path.exists(os.path.join(out_dir, "sheet.meta.json")):
        with open(os.path.join(out_dir, "sheet.meta.json"), encoding="utf-8") as f:
            meta = json.load(f)
    svg = open(out, "rb").read() if os.path.exists(out) else b""
    return proc, svg, meta


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class EagleRenderTest(unittest.TestCase):
    def check_drawn_by_eagle_reader(self, path, components):
        # Each sheet is a page of its own: the pages together hold every
        # placed part, and plain `render` draws the first page.
        pages = max(1, len(xml.dom.minidom.parse(path).getElementsByTagName("sheet")))
        drawn, first = 0, None
        with tempfile.TemporaryDirectory() as tmp:
            for page in range(1, pages + 1):
                proc, svg, meta = render(path, tmp, page)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertNotIn(FALLBACK, proc.stderr)
                self.assertIn(("(%d components)" % meta["comp_count"]).encode(), proc.stdout)
                self.assertEqual(meta["sub_sheets"], [])
                self.assertIn(b'font-family="ui-monospace,Menlo,monospace"', svg)
                xml.dom.minidom.parseString(svg)
                drawn += meta["comp_count"]
                if page == 1:
                    first = svg
            self.assertEqual(drawn, components)
            proc, svg, _ = render(path, tmp)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(svg, first)
            proc, _, _ = render(path, tmp, pages + 1)
            self.assertNotEqual(proc.returncode, 0)

    def test_fixture(self):
        self.check_drawn_by_eagle_reader(FIXTURE, 4)

    def test_corpus_files(self):
        folder = os.path.join(CORPUS, "eagle")
        if not os.path.isdir(folder):
            self.skipTest("corpus not present")
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".sch"):
                continue
            path = os.path.join(folder, name)
            doc = xml.dom.minidom.parse(path)
            parts = {p.getAttribute("name") for p in doc.getElementsByTagName("part")}
            placed = sum(1 for i in doc.getElementsByTagName("instance") if i.getAttribute("part") in parts)
            with self.subTest(name=name):
                self.check_drawn_by_eagle_reader(path, placed)

    def test_unreadable_eagle_text_falls_back_to_kicad(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "broken.sch")
            with open(path, "w") as f:
                f.write('<?xml version="1.0"?><eagle><drawing><schematic><parts>')
            proc, svg, meta = render(path, tmp)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            lines = [l for l in proc.stderr.splitlines() if l.startswith(FALLBACK)]
            self.assertEqual(len(lines), 1, proc.stderr)
            self.assertTrue(lines[0].startswith(FALLBACK + b"eagle .sch: "), lines[0])
            self.assertTrue(lines[0].endswith(b"); trying KiCad"), lines[0])
            self.assertEqual(meta["comp_count"], 0)

    def test_frame_shows_the_file_name(self):
        # The file name reaches the reader: >DRAWING_NAME shows it without
        # folder and extension, in `render` and in `embed`.
        text = ('<?xml version="1.0"?><eagle><drawing><schematic><sheets><sheet><plain>'
                '<text x="0" y="0">&gt;DRAWING_NAME</text><text x="0" y="5">&gt;SHEET</text>'
                '</plain></sheet></sheets></schematic></drawing></eagle>')
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "my-board.v2.sch")
            with open(path, "w") as f:
                f.write(text)
            proc, svg, _ = render(path, tmp)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertIn(b">my-board.v2</text>", svg)
            self.assertIn(b">1/1</text>", svg)
            page = os.path.join(tmp, "page.html")
            proc = subprocess.run([BIN, "embed", "--file", path, "--out", page],
                                  capture_output=True, env=ENV, timeout=300)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            with open(page, "rb") as f:
                self.assertIn(b">my-board.v2<\\/text>", f.read())


if __name__ == "__main__":
    unittest.main()
