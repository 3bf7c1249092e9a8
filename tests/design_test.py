"""End-to-end checks of designs on the command line: `render --sheet` draws
one instance with its own references and page, a missing child is a marked
box and a warning, a FIFO or a device is never read, and `--allow-dir`
admits a sibling folder's sheet."""

import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "design")
LEFT = "/aaaaaaaa-0000-0000-0000-000000000001/bbbbbbbb-0000-0000-0000-000000000001"


def run(args, cwd=None):
    env = dict(os.environ, KICAD_SERVICE_API="http://127.0.0.1:9")
    proc = subprocess.run([BIN] + list(args), capture_output=True, env=env, cwd=cwd, timeout=60)
    return proc.returncode, proc.stdout, proc.stderr


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class DesignTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vexo-design-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.proj = os.path.join(self.dir, "proj")
        shutil.copytree(FIXTURE, self.proj)
        self.root = os.path.join(self.proj, "twice.kicad_sch")
        self.out = os.path.join(self.dir, "out.svg")

    def render(self, *extra, root=None):
        return run(["render", "--file", root or self.root, "--out", self.out] + list(extra))

    def test_each_instance_by_any_of_its_names(self):
        cases = [("1", None, "1/4"), ("/", None, "1/4"), (LEFT, "R1", "2/4"), ("/Left/", "R1", "2/4"),
                 ("Right", "R2", "3/4"), ("3", "R2", "3/4")]
        for sheet, ref, page in cases:
            with self.subTest(sheet=sheet):
                status, _, err = self.render("--sheet", sheet)
                self.assertEqual(status, 0, err)
                with open(self.out, encoding="utf-8") as f:
                    svg = f.read()
                self.assertIn("Id: " + page, svg)
                if ref:
                    self.assertIn('data-cref="%s"' % ref, svg)
                    self.assertNotIn('data-cref="R7"', svg)  # another project's data
        status, out, _ = self.render("--sheet", "/Nope/")
        self.assertEqual(status, 1)
        self.assertIn(b'no sheet instance "/Nope/"', out)
        # Without --sheet the file is drawn on its own, as before.
        self.assertEqual(self.render()[0], 0)

    def test_a_missing_child_is_marked_and_named(self):
        status, _, err = self.render("--sheet", "1")
        self.assertEqual(status, 0)
        self.assertIn(b"warning: sheet /Gone/ (gone.kicad_sch): file missing", err)
        with open(self.out, encoding="utf-8") as f:
            self.assertIn('class="vexo-unread-sheet"', f.read())
        status, out, _ = self.render("--sheet", "/Gone/")
        self.assertEqual(status, 1)
        self.assertIn(b"file missing", out)

    def test_only_regular_files_inside_the_tree_or_an_allowed_folder(self):
        fifo = os.path.join(self.dir, "fifo.kicad_sch")
        os.mkfifo(fifo)
        for root in (fifo, "/dev/zero"):
            with self.subTest(root=root):
                self.assertEqual(self.render(root=root)[0], 1)
                self.assertEqual(self.render("--sheet", "1", root=root)[0], 1)
        shared = os.path.join(self.dir, "shared")
        os.makedirs(shared)
        shutil.move(os.path.join(self.proj, "amp.kicad_sch"), shared)
        with open(self.root, encoding="utf-8") as f:
            text = f.read().replace('"amp.kicad_sch"', '"../shared/amp.kicad_sch"')
        with open(self.root, "w", encoding="utf-8") as f:
            f.write(text)
        status, _, err = self.render("--sheet", "/Left/")
        self.assertEqual(status, 1)
        self.assertIn(b"outside the design folder", err)
        status, _, err = self.render("--sheet", "/Left/", "--allow-dir", shared)
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
