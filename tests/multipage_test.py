"""End-to-end checks of EAGLE pages and Altium hierarchies on the corpus:
`render --sheet` draws each page or instance on its own, `embed` bundles
every one of them in window.__DESIGN__, and `serve --file` opens each."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse
import xml.dom.minidom

import server_test

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.environ.get("VEXO_CORPUS_DIR", os.path.join(SOURCE, "..", "shared", "corpus"))
ENV = dict(os.environ, KICAD_SERVICE_API="http://127.0.0.1:9")

EAGLE_BOOKS = ["eagle/MicroMod_Asset_Tracker.sch", "eagle/OPENKAYO-v1_1.sch"]
# Top sheet → (instances, the child file placed more than once or None).
ALTIUM_TOPS = {
    "altium/ploopy_classic2_base/Base.SchDoc": (9, None),
    "altium/ploopy_classic2_vertical/Vertical.SchDoc": (5, None),
    "altium/altiumsharp_testdata/Overview.SchDoc": (5, "Level Shifter.SchDoc"),
}


def corpus(name):
    path = os.path.join(CORPUS, name)
    return path if os.path.exists(path) else None


def run(*args):
    proc = subprocess.run([BIN] + list(args), capture_output=True, env=ENV, timeout=300)
    return proc.returncode, proc.stdout, proc.stderr


def placed_per_sheet(path):
    """The parts each <sheet> places, as the EAGLE reader counts them."""
    doc = xml.dom.minidom.parse(path)
    parts = {p.getAttribute("name") for p in doc.getElementsByTagName("part")}
    return [sum(1 for i in sheet.getElementsByTagName("instance") if i.getAttribute("part") in parts)
            for sheet in doc.getElementsByTagName("sheet")]


def embedded_design(page):
    with open(page, encoding="utf-8") as f:
        html = f.read()
    found = re.search(r"window\.__DESIGN__=(\{.*?\});</script>", html, re.S)
    return json.loads(found.group(1).replace("<\\/", "</")) if found else None


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class MultiPageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def out(self, name):
        return os.path.join(self.tmp.name, name)

    def render(self, path, sheet=None, name="sheet.svg"):
        args = ["render", "--file", path, "--out", self.out(name), "--meta"]
        if sheet is not None:
            args += ["--sheet", sheet]
        status, _, err = run(*args)
        self.assertEqual(status, 0, err)
        with open(self.out(name), "rb") as f:
            svg = f.read()
        with open(self.out(name[:-4] + ".meta.json"), encoding="utf-8") as f:
            return svg, json.load(f)

    def embed(self, path):
        status, _, err = run("embed", "--file", path, "--out", self.out("page.html"))
        self.assertEqual(status, 0, err)
        design = embedded_design(self.out("page.html"))
        self.assertIsNotNone(design)
        return design

    def test_eagle_pages_render_and_embed_one_by_one(self):
        books = [p for p in map(corpus, EAGLE_BOOKS) if p]
        if not books:
            self.skipTest("corpus not present")
        for path in books:
            with self.subTest(file=os.path.basename(path)):
                counts = placed_per_sheet(path)
                self.assertGreater(len(counts), 1)
                design = self.embed(path)
                keys = [inst["key"] for inst in design["instances"]]
                self.assertEqual(keys, ["__root__"] + ["/%d" % n for n in range(2, len(counts) + 1)])
                for n, inst in enumerate(design["instances"], 1):
                    self.assertEqual((inst["page"], inst["parent"], inst["problem"]), (str(n), "", ""))
                    self.assertEqual(inst["meta"]["comp_count"], counts[n - 1])
                    svg, meta = self.render(path, str(n))
                    self.assertEqual(meta["comp_count"], counts[n - 1])
                    self.assertNotIn(b"translate(", svg[:200])
                    if n > 1:
                        self.assertEqual(inst["svg"].encode(), svg)
                plain, _ = self.render(path, name="plain.svg")
                self.assertEqual(plain, self.render(path, "1")[0])

    def test_altium_hierarchies_open_at_every_level(self):
        tops = {p: want for p, want in ((corpus(k), v) for k, v in ALTIUM_TOPS.items()) if p}
        if not tops:
            self.skipTest("corpus not present")
        for path, (count, shared) in tops.items():
            with self.subTest(file=os.path.basename(path)):
                design = self.embed(path)
                instances = design["instances"]
                self.assertEqual(len(instances), count)
                self.assertEqual(instances[0]["key"], "__root__")
                self.assertEqual(len({i["key"] for i in instances}), count)
                folder = os.path.dirname(path)
                for inst in instances[1:]:
                    self.assertEqual((inst["problem"], inst["parent"]), ("", "__root__"))
                    # An instance draws as its file drawn on its own.
                    child, _ = self.render(os.path.join(folder, inst["file"]), name="child.svg")
                    svg, _ = self.render(path, inst["key"])
                    self.assertEqual(svg, child)
                    self.assertEqual(inst["svg"].encode(), child)
                if shared:
                    twice = [i for i in instances if i["file"] == shared]
                    self.assertEqual(len(twice), 2)
                    self.assertTrue(all(i["key"] == i["path"] for i in twice))

    def test_a_missing_altium_child_is_marked_and_named(self):
        top = corpus("altium/ploopy_classic2_vertical/Vertical.SchDoc")
        if not top:
            self.skipTest("corpus not present")
        folder = os.path.join(self.tmp.name, "vertical")
        shutil.copytree(os.path.dirname(top), folder)
        os.remove(os.path.join(folder, "BigButtons.SchDoc"))
        root = os.path.join(folder, "Vertical.SchDoc")
        status, _, err = run("embed", "--file", root, "--out", self.out("page.html"))
        self.assertEqual(status, 0, err)
        self.assertIn(b"warning: sheet /BBS/ (BigButtons.SchDoc): file missing", err)
        design = embedded_design(self.out("page.html"))
        problems = {i["name"]: i["problem"] for i in design["instances"]}
        self.assertEqual(problems, {"": "", "MCH": "", "VPC": "", "BBS": "file missing", "SCW": ""})
        svg, _ = self.render(root, "1")
        self.assertEqual(svg.count(b'class="vexo-unread-sheet"'), 1)
        status, out, _ = run("render", "--file", root, "--sheet", "/BBS/", "--out", self.out("x.svg"))
        self.assertEqual(status, 1)
        self.assertIn(b"file missing", out)

    def test_serve_opens_every_page_and_instance(self):
        files = [p for p in map(corpus, EAGLE_BOOKS + list(ALTIUM_TOPS)) if p]
        if not files:
            self.skipTest("corpus not present")
        for path in files:
            with self.subTest(file=os.path.basename(path)):
                server = server_test.Server(file=path)
                self.addCleanup(server.stop)
                design = json.loads(server.get("/design"))
                self.assertGreater(len(design["instances"]), 1)
                for inst in design["instances"]:
                    state = json.loads(server.get("/state?sheet=" + urllib.parse.quote(inst["key"], safe="")))
                    self.assertEqual(state["sheet"], inst["key"])
                    self.assertTrue(state["svg"].startswith("<svg"))
                    self.assertEqual(state["meta"]["comp_count"], inst["meta"]["comp_count"])


if __name__ == "__main__":
    unittest.main()
