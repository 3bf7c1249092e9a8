"""End-to-end check over every Altium drawing of the corpus, after `render`:
the output is valid UTF-8 without U+FFFD; no "=NAME" text is drawn where the
document or the component has a parameter NAME; the view box holds the drawn
content with at most the 5 mm margin; each hotspot lies within its
component's drawn strokes, with that margin. Also: a top sheet bundles its
child sheets under `embed --sheet-dir`. Skips when the corpus is absent."""

import glob
import json
import math
import os
import re
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.environ.get("VEXO_CORPUS_DIR", os.path.join(SOURCE, "..", "shared", "corpus"))
ALTIUM = os.path.join(CORPUS, "altium")
SVG = "{http://www.w3.org/2000/svg}"
MARGIN = 5.0
SLACK = 0.01


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def corpus_files():
    return sorted(p for p in glob.glob(os.path.join(ALTIUM, "**", "*"), recursive=True)
                  if p.lower().endswith(".schdoc"))


def file_header(data):
    """The FileHeader stream of a compound file (enough of the format for
    the corpus: FAT chains, the mini stream, a DIFAT)."""
    ss = 1 << struct.unpack_from("<H", data, 0x1E)[0]
    mss = 1 << struct.unpack_from("<H", data, 0x20)[0]
    nfat, dir0 = struct.unpack_from("<II", data, 0x2C)
    cutoff, minifat0, _, difat0 = struct.unpack_from("<IIII", data, 0x38)
    difat = list(struct.unpack_from("<109I", data, 0x4C))
    while difat0 < 0xFFFFFFF0:
        block = struct.unpack_from("<%dI" % (ss // 4), data, (difat0 + 1) * ss)
        difat += block[:-1]
        difat0 = block[-1]
    fat = []
    for s in difat[:nfat]:
        fat += struct.unpack_from("<%dI" % (ss // 4), data, (s + 1) * ss)

    def chain(s):
        out = bytearray()
        while s < 0xFFFFFFF0:
            out += data[(s + 1) * ss:(s + 2) * ss]
            s = fat[s]
        return bytes(out)

    directory = chain(dir0)
    entries = []
    for i in range(len(directory) // 128):
        e = directory[i * 128:(i + 1) * 128]
        n = struct.unpack_from("<H", e, 0x40)[0]
        start, size = struct.unpack_from("<II", e, 0x74)
        entries.append((e[:max(0, n - 2)].decode("utf-16le", "replace"), e[0x42], start, size))
    mini = chain(entries[0][2])
    minifat_bytes = chain(minifat0) if minifat0 < 0xFFFFFFF0 else b""
    minifat = struct.unpack("<%dI" % (len(minifat_bytes) // 4), minifat_bytes)
    for name, kind, start, size in entries:
        if name != "FileHeader" or kind != 2:
            continue
        if size >= cutoff:
            return chain(start)[:size]
        out = bytearray()
        while start < 0xFFFFFFF0:
            out += mini[start * mss:(start + 1) * mss]
            start = minifat[start]
        return bytes(out[:size])
    raise ValueError("no FileHeader")


def parameter_names(path):
    """Upper-cased parameter names per owner index (None: the document)."""
    stream = file_header(read_bytes(path))
    names = {}
    p = 0
    while p + 4 <= len(stream):
        (n,) = struct.unpack_from("<I", stream, p)
        if n == 0 or p + 4 + n > len(stream):
            break
        fields = {}
        for piece in stream[p + 4:p + 4 + n].rstrip(b"\0").strip(b"|").split(b"|"):
            key, eq, value = piece.partition(b"=")
            if eq:
                fields[key.decode("latin-1").upper()] = value.decode("latin-1")
        if fields.get("RECORD") == "41" and fields.get("NAME"):
            names.setdefault(fields.get("OWNERINDEX"), set()).add(fields["NAME"].upper())
        p += 4 + n
    return names


def render(path, out_dir):
    out = os.path.join(out_dir, "sheet.svg")
    proc = subprocess.run([BIN, "render", "--file", path, "--out", out, "--meta"],
                          capture_output=True, timeout=300)
    return proc, (read_bytes(out) if os.path.exists(out) else b"")


class Box:
    def __init__(self):
        self.x0 = self.y0 = float("inf")
        self.x1 = self.y1 = float("-inf")

    def add(self, x, y):
        self.x0, self.y0 = min(self.x0, x), min(self.y0, y)
        self.x1, self.y1 = max(self.x1, x), max(self.y1, y)

    def empty(self):
        return self.x0 > self.x1

    def holds(self, x0, y0, x1, y1, margin):
        return (x0 >= self.x0 - margin - SLACK and y0 >= self.y0 - margin - SLACK
                and x1 <= self.x1 + margin + SLACK and y1 <= self.y1 + margin + SLACK)


def arc_points(x0, y0, rx, ry, large, sweep, x1, y1, steps=16):
    """Points along an SVG elliptical arc (no rotation) from its end points."""
    if rx <= 0 or ry <= 0:
        return [(x1, y1)]
    dx, dy = (x0 - x1) / 2, (y0 - y1) / 2
    scale = max(1.0, math.sqrt((dx / rx) ** 2 + (dy / ry) ** 2))
    rx, ry = rx * scale, ry * scale
    num = max(0.0, (rx * ry) ** 2 - (rx * dy) ** 2 - (ry * dx) ** 2)
    den = (rx * dy) ** 2 + (ry * dx) ** 2
    k = math.sqrt(num / den) if den else 0.0
    if large == sweep:
        k = -k
    cx = k * rx * dy / ry + (x0 + x1) / 2
    cy = -k * ry * dx / rx + (y0 + y1) / 2
    t0 = math.atan2((y0 - cy) / ry, (x0 - cx) / rx)
    t1 = math.atan2((y1 - cy) / ry, (x1 - cx) / rx)
    span = t1 - t0
    if sweep and span < 0:
        span += 2 * math.pi
    if not sweep and span > 0:
        span -= 2 * math.pi
    return [(cx + rx * math.cos(t0 + span * i / steps), cy + ry * math.sin(t0 + span * i / steps))
            for i in range(steps + 1)]


def path_points(d):
    """The vertices of a path's M/L/C/Z data, and points along its arcs."""
    tokens = re.findall(r"[A-Za-z]|-?\d+(?:\.\d+)?", d)
    points, cmd, i = [], "M", 0
    while i < len(tokens):
        if tokens[i].isalpha():
            cmd = tokens[i].upper()
            i += 1
            continue
        if cmd == "A":
            rx, ry, _, large, sweep, x, y = (float(t) for t in tokens[i:i + 7])
            x0, y0 = points[-1]
            points += arc_points(x0, y0, rx, ry, large != 0, sweep != 0, x, y)
            i += 7
        else:
            points.append((float(tokens[i]), float(tokens[i + 1])))
            i += 2
    return points


def text_points(el):
    """A text's box: its textLength (else 0.55 font sizes a character) along
    the anchor, one font size high by its baseline, turned with it."""
    x, y = float(el.get("x")), float(el.get("y"))
    size = float(el.get("font-size", "2"))
    chars = len("".join(el.itertext()))
    run = float(el.get("textLength")) if el.get("textLength") else 0.55 * size * chars
    anchor = el.get("text-anchor", "start")
    left = 0 if anchor == "start" else -run if anchor == "end" else -run / 2
    baseline = el.get("dominant-baseline")
    top = -size / 2 if baseline in ("central", "middle") else 0 if baseline == "hanging" else -size
    corners = [(left, top), (left + run, top + size)]
    if "rotate(-90" in (el.get("transform") or ""):
        corners = [(dy, -dx) for dx, dy in corners]
    return [(x + dx, y + dy) for dx, dy in corners]


def element_points(el):
    """The points an element covers: geometry of shapes and the box of
    texts."""
    tag = el.tag.replace(SVG, "")
    f = lambda k: float(el.get(k))
    if tag == "line":
        return [(f("x1"), f("y1")), (f("x2"), f("y2"))]
    if tag == "rect":
        return [(f("x"), f("y")), (f("x") + f("width"), f("y") + f("height"))]
    if tag == "circle":
        return [(f("cx") - f("r"), f("cy") - f("r")), (f("cx") + f("r"), f("cy") + f("r"))]
    if tag == "ellipse":
        return [(f("cx") - f("rx"), f("cy") - f("ry")), (f("cx") + f("rx"), f("cy") + f("ry"))]
    if tag == "path":
        return path_points(el.get("d"))
    if tag == "text":
        return text_points(el)
    return []


def drawn_boxes(sheet_group):
    """The box of everything drawn, and per data-cref the box of its strokes."""
    everything, parts = Box(), {}

    def walk(el, cref):
        cref = el.get("data-cref", cref)
        for x, y in element_points(el):
            everything.add(x, y)
            if cref is not None:
                parts.setdefault(cref, Box()).add(x, y)
        for child in el:
            if child.tag.replace(SVG, "") != "tspan":
                walk(child, cref)

    walk(sheet_group, None)
    return everything, parts


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class AltiumCorpusCheck(unittest.TestCase):
    def setUp(self):
        if not corpus_files():
            self.skipTest("no Altium corpus on this machine")

    def test_every_drawing(self):
        for path in corpus_files():
            with self.subTest(path=os.path.relpath(path, CORPUS)), tempfile.TemporaryDirectory() as tmp:
                proc, svg = render(path, tmp)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertNotIn(b"[vexo-schematic]", proc.stderr, "fell back from the Altium reader")
                text = svg.decode("utf-8")  # raises on invalid UTF-8
                self.assertFalse("\ufffd" in text, "U+FFFD in the drawing")

                names = set().union(*parameter_names(path).values())
                root = ET.fromstring(svg)
                sheet = root.find(SVG + "g[@class='vexo-sheet']")
                for el in sheet.iter(SVG + "text"):
                    shown = "".join(el.itertext())
                    if shown.startswith("="):
                        self.assertFalse(shown[1:].upper() in names, "unresolved " + shown)

                everything, parts = drawn_boxes(sheet)
                vx, vy, vw, vh = (float(v) for v in root.get("viewBox").split())
                self.assertFalse(everything.empty())
                self.assertTrue(Box.holds(self._box(vx, vy, vx + vw, vy + vh), everything.x0,
                                          everything.y0, everything.x1, everything.y1, 0),
                                "drawing outside the view box")
                self.assertTrue(everything.holds(vx, vy, vx + vw, vy + vh, MARGIN),
                                "view box wider than the drawing plus 5 mm")

                overlay = root.find(SVG + "g[@class='vexo-overlay']")
                for hot in overlay.iter(SVG + "rect"):
                    if hot.get("class") != "vexo-comp":
                        continue
                    ref = hot.get("data-ref")
                    x, y = float(hot.get("x")), float(hot.get("y"))
                    w, h = float(hot.get("width")), float(hot.get("height"))
                    self.assertIn(ref, parts, "hotspot of an undrawn component")
                    self.assertTrue(parts[ref].holds(x, y, x + w, y + h, MARGIN),
                                    "hotspot of %s beyond its strokes" % ref)

    @staticmethod
    def _box(x0, y0, x1, y1):
        b = Box()
        b.add(x0, y0)
        b.add(x1, y1)
        return b

    def test_top_sheet_carries_its_children_once(self):
        top = os.path.join(ALTIUM, "ploopy_classic2_vertical", "Vertical.SchDoc")
        if not os.path.exists(top):
            self.skipTest("no Vertical.SchDoc")
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "page.html")
            proc = subprocess.run([BIN, "embed", "--file", top, "--out", out, "--sheet-dir",
                                   os.path.dirname(top)], capture_output=True, timeout=300)
            self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
            page = read_bytes(out).decode("utf-8")
            found = re.search(r"window\.__DESIGN__=(\{.*?\});</script>", page, re.S)
            self.assertIsNotNone(found, "no design table")
            design = json.loads(found.group(1).replace("<\\/", "</"))
            for child in ("Mechanical.SchDoc", "VerticalPCBConnection.SchDoc",
                          "BigButtons.SchDoc", "ScrollWheel.SchDoc"):
                self.assertTrue('data-sheet=\\"%s\\"' % child in page, "no link to " + child)
                # Carried once: the design table holds the child's instance
                # with its drawing, so the sheet bundle leaves it out.
                self.assertTrue(any(i["file"] == child and i["svg"].startswith("<svg")
                                    for i in design["instances"]), child + " not in the design")
                self.assertFalse('"%s":{"meta"' % child in page, child + " bundled twice")


if __name__ == "__main__":
    unittest.main()
