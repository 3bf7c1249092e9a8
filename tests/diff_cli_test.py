"""End-to-end checks of `diff`: its three exit statuses, the JSON on
standard output, the review page, and revisions read out of git with no
checkout (and a revision that looks like an option refused).

Works on copies of the design under src/design_diff/testdata in a temporary
folder."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(SOURCE, "src", "design_diff", "testdata")


def run(args, cwd=None):
    env = dict(os.environ, KICAD_SERVICE_API="http://127.0.0.1:9")
    proc = subprocess.run([BIN, "diff"] + list(args), capture_output=True, env=env, cwd=cwd, timeout=120)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def git(cwd, *args):
    subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@t", *args], cwd=cwd, check=True,
                   capture_output=True)


class DiffCommand(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vexo-diff-test-")
        self.old = os.path.join(self.tmp, "old")
        self.new = os.path.join(self.tmp, "new")
        shutil.copytree(FIXTURE, self.old)
        shutil.copytree(FIXTURE, self.new)
        top = os.path.join(self.new, "top.kicad_sch")
        with open(top, encoding="utf-8") as f:
            text = f.read()
        with open(top, "w", encoding="utf-8") as f:
            f.write(text.replace('"Value" "10k"', '"Value" "4k7"'))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_exit_status_and_json(self):
        same = os.path.join(self.old, "top.kicad_sch")
        self.assertEqual(run(["--old", same, "--new", same]), (0, "", ""))
        code, out, _ = run(["--old", same, "--new", os.path.join(self.new, "top.kicad_sch"), "--json"])
        self.assertEqual(code, 1)
        doc = json.loads(out)
        self.assertEqual(doc["format"], "vexo-diff/1")
        self.assertEqual(doc["summary"], {"part_changed": 1})
        self.assertEqual(doc["changes"][0]["fields"], [{"name": "Value", "old": "10k", "new": "4k7"}])
        for args in (["--old", same], ["--old", os.path.join(self.tmp, "missing.kicad_sch"), "--new", same],
                     ["--old", same, "--new", same, "--git", "HEAD"]):
            code, out, err = run(args)
            self.assertEqual(code, 2, args)
            self.assertIn("ERROR: ", err)

    def test_review_page(self):
        page = os.path.join(self.tmp, "review.html")
        code, _, _ = run(["--old", os.path.join(self.old, "top.kicad_sch"),
                          "--new", os.path.join(self.new, "top.kicad_sch"), "--out", page])
        self.assertEqual(code, 1)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn("window.__DIFF__", html)
        self.assertIn('"part_changed"', html)

    def test_git_revision(self):
        repo = os.path.join(self.tmp, "repo")
        shutil.copytree(self.old, repo)
        git(repo, "init", "-q")
        git(repo, "add", ".")
        git(repo, "commit", "-qm", "one")
        shutil.copy(os.path.join(self.new, "top.kicad_sch"), os.path.join(repo, "top.kicad_sch"))
        power = os.path.join(repo, "power.kicad_sch")
        with open(power, encoding="utf-8") as f:
            text = f.read()
        with open(power, "w", encoding="utf-8") as f:  # the child at HEAD still holds 100n
            f.write(text.replace('"Value" "100n"', '"Value" "220n"'))
        code, out, _ = run(["--git", "HEAD", "--new", "top.kicad_sch", "--json"], cwd=repo)
        self.assertEqual(code, 1)
        doc = json.loads(out)
        self.assertEqual(doc["old"], {"file": "top.kicad_sch", "revision": "HEAD"})
        self.assertEqual([(c["kind"], c["sheet_path"], c["fields"][0]["new"]) for c in doc["changes"]],
                         [("part_changed", "/", "4k7"), ("part_changed", "/Power/", "220n")])
        code, _, err = run(["--git", "--output=/tmp/x", "--new", "top.kicad_sch"], cwd=repo)
        self.assertEqual(code, 2)
        self.assertIn("refused git revision", err)
        shutil.copy(power, os.path.join(repo, "untracked.kicad_sch"))
        code, _, err = run(["--git", "HEAD", "--new", "untracked.kicad_sch"], cwd=repo)
        self.assertEqual(code, 2)
        self.assertIn("untracked.kicad_sch at HEAD", err)


if __name__ == "__main__":
    unittest.main()
