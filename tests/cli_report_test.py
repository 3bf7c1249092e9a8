"""End-to-end checks of render's and embed's machine-readable reports
(--json) and of render's batch mode (several --file, or a directory).

Runs the binary named by VEXO_BIN on the small fixture sheet, copied into
scratch folders."""

import json
import os
import pty
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(SOURCE, "tests", "fixtures", "cli", "two_parts.kicad_sch")
HINT = b"Hint: check the file path / arguments; run `vexo-schematic --help`\n"
REPORT_KEYS = ["command", "ok", "file", "format", "sheets", "components", "child_sheets", "warnings",
               "outputs", "timing_ms", "error"]


def run(args, **kwargs):
    proc = subprocess.run([BIN] + list(args), capture_output=True, timeout=300, **kwargs)
    return proc.returncode, proc.stdout, proc.stderr


class ScratchDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vexo-cli-report-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def put(self, relative, content=None):
        """A file under the scratch folder: the fixture sheet, or `content`."""
        target = self.path(relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if content is None:
            shutil.copyfile(FIXTURE, target)
        else:
            with open(target, "wb") as f:
                f.write(content)
        return target


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class JsonReportTest(ScratchDir):
    def test_render_and_embed_report_one_object(self):
        svg, page = self.path("s.svg"), self.path("p.html")
        cases = [
            (["render", "--file", FIXTURE, "--out", svg, "--meta", "--json"],
             {"svg": svg, "meta": self.path("s.meta.json")}),
            (["embed", "--file", FIXTURE, "--out", page, "--sheet-dir", self.dir, "--json"],
             {"html": page}),
        ]
        for args, outputs in cases:
            with self.subTest(command=args[0]):
                code, out, err = run(args)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out.count(b"\n"), 1)
                report = json.loads(out)
                keys = [k for k in REPORT_KEYS]
                if args[0] == "embed":
                    keys.insert(keys.index("warnings"), "child_sheets_bundled")
                self.assertEqual(list(report), keys)
                self.assertEqual((report["command"], report["ok"], report["file"], report["format"]),
                                 (args[0], True, FIXTURE, "kicad"))
                self.assertEqual((report["sheets"], report["components"], report["child_sheets"]), (1, 2, []))
                self.assertEqual(report["outputs"], outputs)
                self.assertEqual(report["error"], None)
                timing = report["timing_ms"]
                self.assertEqual(list(timing), ["read", "render", "write", "total"])
                self.assertGreaterEqual(timing["total"], timing["render"])
                for path in outputs.values():
                    self.assertTrue(os.path.getsize(path) > 0)

    def test_errors_and_warnings_come_as_json(self):
        missing = self.path("missing.kicad_sch")
        for command in (["render", "--out", self.path("x.svg")], ["embed"]):
            with self.subTest(command=command[0]):
                code, out, err = run(command + ["--file", missing, "--json"])
                self.assertEqual((code, err), (1, b""))
                report = json.loads(out)
                self.assertEqual((report["ok"], report["error"], report["outputs"]),
                                 (False, f"read {missing}", {}))
        # A reader's diagnostic becomes a warning of the report, not a stderr line.
        broken = self.put("broken.sch", b"<?xml version='1.0'?><eagle><drawing><schematic><parts>")
        code, out, err = run(["render", "--file", broken, "--out", self.path("b.svg"), "--json"])
        self.assertEqual(err, b"")
        report = json.loads(out)
        self.assertEqual(report["format"], "eagle")
        self.assertTrue(any("eagle" in w for w in report["warnings"]), report["warnings"])
        self.assertFalse(any(w.startswith("[vexo-schematic]") for w in report["warnings"]))

    def test_usage_errors_stay_usage_errors(self):
        code, out, err = run(["render", "--file", FIXTURE, "--json"])
        self.assertEqual((code, out), (2, b""))
        self.assertIn(b"--out", err)


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class BatchTest(ScratchDir):
    def design_folder(self):
        """Two sheets in a tree, plus files that are no schematics."""
        self.put("in/top.kicad_sch")
        self.put("in/sub/child.kicad_sch")
        self.put("in/sub/notes.sch", b"plain text named like a schematic\n")
        self.put("in/README.md", b"# not a schematic\n")
        self.put("in/top.kicad_sch.svg", b"<svg/>")
        return self.path("in")

    def test_directory_renders_every_schematic_under_it(self):
        out = self.path("out")
        code, stdout, err = run(["render", "--file", self.design_folder(), "--out", out, "--meta", "--jobs", "2"])
        self.assertEqual((code, err), (0, b""))
        lines = stdout.decode().splitlines()
        self.assertEqual(sorted(lines[:-1]), [
            f"OK: rendered {self.path('in', 'sub', 'child.kicad_sch')} -> {out}/sub/child.kicad_sch.svg (2 components)",
            f"OK: rendered {self.path('in', 'top.kicad_sch')} -> {out}/top.kicad_sch.svg (2 components)",
        ])
        self.assertRegex(lines[-1], r"^OK: rendered 2 of 2 files \([0-9.]+ s, 2 jobs\)$")
        self.assertEqual(sorted(os.listdir(out)), ["sub", "top.kicad_sch.meta.json", "top.kicad_sch.svg"])
        # The batch draws exactly what a one-file render of the file draws.
        single = self.path("single.svg")
        self.assertEqual(run(["render", "--file", self.path("in", "top.kicad_sch"), "--out", single])[0], 0)
        with open(single, "rb") as a, open(os.path.join(out, "top.kicad_sch.svg"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_failures_are_reported_per_file_and_in_the_summary(self):
        first = self.put("a/same.kicad_sch")
        second = self.put("b/same.kicad_sch")
        missing = self.path("missing.kicad_sch")
        out = self.path("out")
        code, stdout, _ = run(["render", "--file", first, "--file", missing, "--file", second, "--out", out])
        self.assertEqual(code, 1)
        lines = stdout.splitlines(keepends=True)
        self.assertEqual(lines[-2:], [b"ERROR: 2 of 3 files failed (1 rendered)\n", HINT])
        self.assertEqual(sorted(lines[:-2]), sorted([
            f"OK: rendered {first} -> {out}/same.kicad_sch.svg (2 components)\n".encode(),
            f"ERROR: read {missing}\n".encode(),
            f"ERROR: render {second}: its output {out}/same.kicad_sch.svg is also the output of {first}\n".encode(),
        ]))

        # --out must be a folder for many files.
        code, stdout, _ = run(["render", "--file", first, "--file", second, "--out", first])
        self.assertEqual((code, stdout), (1, f"ERROR: --out {first} must be a directory when rendering several files\n".encode() + HINT))
        code, stdout, _ = run(["render", "--file", self.put("empty/x.txt", b""), "--out", out])
        self.assertEqual(code, 1)

    def test_json_batch_gives_one_object_per_file_and_a_summary(self):
        out = self.path("out")
        code, stdout, err = run(["render", "--file", self.design_folder(), "--file", self.path("nope.sch"),
                                 "--out", out, "--json"])
        self.assertEqual((code, err), (1, b""))
        reports = [json.loads(line) for line in stdout.splitlines()]
        summary = reports.pop()
        self.assertEqual({k: summary[k] for k in ("command", "ok", "files", "rendered", "failed", "error")},
                         {"command": "render", "ok": False, "files": 3, "rendered": 2, "failed": 1,
                          "error": "1 of 3 files failed (2 rendered)"})
        self.assertEqual(sorted((r["ok"], os.path.basename(r["file"])) for r in reports),
                         [(False, "nope.sch"), (True, "child.kicad_sch"), (True, "top.kicad_sch")])

        # An error before any file is rendered comes as JSON too.
        os.makedirs(self.path("empty"))
        code, stdout, err = run(["render", "--file", self.path("empty"), "--out", out, "--json"])
        self.assertEqual((code, err, stdout.count(b"\n")), (1, b"", 1))
        self.assertEqual(json.loads(stdout)["error"], "no schematic found in the given files and directories")

    def test_progress_line_only_on_a_terminal(self):
        folder = self.design_folder()
        primary, secondary = pty.openpty()
        try:
            proc = subprocess.run([BIN, "render", "--file", folder, "--out", self.path("out")],
                                  stdout=subprocess.PIPE, stderr=secondary, timeout=300)
            os.close(secondary)
            secondary = None
            shown = b""
            while True:
                try:
                    chunk = os.read(primary, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            os.close(primary)
            if secondary is not None:
                os.close(secondary)
        self.assertEqual(proc.returncode, 0)
        self.assertIn(b"[2/2] done, 0 failed", shown)
        self.assertTrue(shown.endswith(b"\r\x1b[K"), shown)
        self.assertNotIn(b"[", proc.stdout.split(b"\n")[0][:1])  # stdout carries no progress


if __name__ == "__main__":
    unittest.main()
