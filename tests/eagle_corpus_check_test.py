"""One check over every corpus EAGLE drawing, after a real `render`:

- the SVG is valid UTF-8 and holds no U+FFFD;
- no drawn text reads "=NAME" where the file has an attribute NAME;
- the view box holds everything drawn, with at most the 5 mm margin;
- each component's hotspot lies within the strokes drawn for it, give or
  take that margin.

Text extents are estimated as the reader estimates them: a proportional
text (with a font-family) is 0.55 em a character and its capitals 1/1.4 em
high; a vector text one monospace advance (0.602 em) plus its letter
spacing a character and 0.729 em plus its outline high; each line's
baseline at its y. Skips when the corpus is absent.
"""

import math
import os
import re
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

BIN = os.environ.get("VEXO_BIN", "")
SOURCE = os.environ.get("VEXO_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.environ.get("VEXO_CORPUS_DIR", os.path.join(SOURCE, "..", "shared", "corpus"))
ENV = dict(os.environ, KICAD_SERVICE_API="http://127.0.0.1:9")
SVG = "{http://www.w3.org/2000/svg}"
MARGIN = 5.0
# Rounding of three-decimal coordinates and of the estimate's own sums.
SLACK = 0.01


def local(tag):
    return tag[len(SVG):] if tag.startswith(SVG) else tag


def num(el, name, default=0.0):
    v = el.get(name)
    return float(v) if v is not None else default


class Box:
    def __init__(self):
        self.x0 = self.y0 = math.inf
        self.x1 = self.y1 = -math.inf

    def add(self, x, y):
        if math.isnan(x) or math.isnan(y):
            return
        self.x0, self.x1 = min(self.x0, x), max(self.x1, x)
        self.y0, self.y1 = min(self.y0, y), max(self.y1, y)

    def union(self, other):
        if not other.empty():
            self.add(other.x0, other.y0)
            self.add(other.x1, other.y1)

    def empty(self):
        return self.x0 > self.x1


def text_points(el):
    """Corners of the area a <text> element covers, in its parent's frame."""
    em = num(el, "font-size")
    if el.get("font-family") is not None:
        pitch, size = 0.55 * em, em / 1.4
    else:
        pitch, size = 0.602 * em + num(el, "letter-spacing"), 0.729 * em + num(el, "stroke-width")
    x, y = num(el, "x"), num(el, "y")
    anchor = el.get("text-anchor", "start")
    lines = [(t, num(t, "y")) for t in el if local(t.tag) == "tspan" and t.get("y") is not None]
    if not lines:
        lines = [(el, y)]
    points = []
    for node, line_y in lines:
        n = len("".join(node.itertext()))
        if n == 0:
            continue
        w = n * pitch
        left = {"middle": x - w / 2, "end": x - w}.get(anchor, x)
        top = line_y - size
        points += [(left, top), (left + w, top), (left, top + size), (left + w, top + size)]
    m = re.match(r"rotate\(([-\d.]+) ([-\d.]+) ([-\d.]+)\)", el.get("transform", ""))
    if m:
        a, cx, cy = (float(v) for v in m.groups())
        c, s = math.cos(math.radians(a)), math.sin(math.radians(a))
        points = [(cx + (px - cx) * c - (py - cy) * s, cy + (px - cx) * s + (py - cy) * c)
                  for px, py in points]
    return points


def arc_middle(start, arc):
    """The middle of the circular arc from `start` by SVG arc parameters."""
    r, large, sweep, x, y = arc[0], arc[3], arc[4], arc[5], arc[6]
    chord = math.hypot(x - start[0], y - start[1])
    half = math.asin(min(1.0, chord / (2 * r)))  # half the turn
    if large:
        half = math.pi - half
    sagitta = r * (1 - math.cos(half))
    nx, ny = (y - start[1]) / chord, -(x - start[0]) / chord
    side = -1 if sweep else 1
    return ((start[0] + x) / 2 + side * nx * sagitta, (start[1] + y) / 2 + side * ny * sagitta)


def element_points(el):
    tag = local(el.tag)
    if tag == "line":
        return [(num(el, "x1"), num(el, "y1")), (num(el, "x2"), num(el, "y2"))]
    if tag == "rect":
        x, y = num(el, "x"), num(el, "y")
        return [(x, y), (x + num(el, "width"), y + num(el, "height"))]
    if tag == "circle":
        cx, cy, r = num(el, "cx"), num(el, "cy"), num(el, "r")
        return [(cx - r, cy - r), (cx + r, cy + r)]
    if tag == "path":
        # M/L take a point; an arc (A r r 0 large sweep x y) adds its end and
        # the middle of its curve.
        points = []
        for command, args in re.findall(r"([MLA])([^MLAZ]*)", el.get("d", "")):
            values = [float(v) for v in args.split()]
            if command == "A" and points:
                points.append(arc_middle(points[-1], values))
                values = values[5:7]
            points += list(zip(values[0::2], values[1::2]))
        return points
    if tag == "text":
        return text_points(el)
    return []


def drawn_boxes(sheet_group):
    """(extent of everything drawn, {reference: extent of its strokes})."""
    total, by_ref = Box(), {}

    def walk(el, dx):
        m = re.match(r"translate\(([-\d.]+) ([-\d.]+)\)", el.get("transform", ""))
        if local(el.tag) == "g" and m:
            dx += float(m.group(1))
        points = element_points(el)
        if points:
            box = Box()
            for x, y in points:
                box.add(x + dx, y)
            total.union(box)
            ref = el.get("data-cref")
            if ref is not None:
                by_ref.setdefault(ref, Box()).union(box)
        if local(el.tag) != "text":
            for child in el:
                walk(child, dx)

    walk(sheet_group, 0.0)
    return total, by_ref


def attribute_names(path):
    names = set()
    for _, el in ET.iterparse(path):
        if el.tag.rsplit("}", 1)[-1] == "attribute" and el.get("name"):
            names.add(el.get("name").upper())
        el.clear()
    return names


@unittest.skipUnless(BIN and os.path.exists(BIN), "VEXO_BIN not built")
class EagleCorpusCheck(unittest.TestCase):
    def files(self):
        folder = os.path.join(CORPUS, "eagle")
        if not os.path.isdir(folder):
            self.skipTest("corpus not present")
        return [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".sch")]

    def render(self, path, tmp):
        out = os.path.join(tmp, os.path.basename(path) + ".svg")
        proc = subprocess.run([BIN, "render", "--file", path, "--out", out],
                              capture_output=True, env=ENV, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(out, "rb") as f:
            return f.read()

    def test_every_corpus_drawing(self):
        with tempfile.TemporaryDirectory() as tmp:
            for path in self.files():
                with self.subTest(file=os.path.basename(path)):
                    self.check(path, self.render(path, tmp))

    def check(self, path, raw):
        text = raw.decode("utf-8")  # raises on invalid UTF-8
        self.assertNotIn("\ufffd", text)

        root = ET.fromstring(raw)
        sheet = next(g for g in root.iter(SVG + "g") if g.get("class") == "vexo-sheet")
        overlay = next(g for g in root.iter(SVG + "g") if g.get("class") == "vexo-overlay")

        names = attribute_names(path)
        for t in sheet.iter(SVG + "text"):
            shown = "".join(t.itertext()).strip()
            if shown.startswith("="):
                self.assertNotIn(shown[1:].upper(), names, "unresolved " + shown)

        total, by_ref = drawn_boxes(sheet)
        vx, vy, vw, vh = (float(v) for v in root.get("viewBox").split())
        # Holds everything drawn …
        self.assertLessEqual(vx, total.x0 + SLACK)
        self.assertLessEqual(vy, total.y0 + SLACK)
        self.assertGreaterEqual(vx + vw, total.x1 - SLACK)
        self.assertGreaterEqual(vy + vh, total.y1 - SLACK)
        # … and frames no more than the margin around it.
        self.assertGreaterEqual(vx, total.x0 - MARGIN - SLACK)
        self.assertGreaterEqual(vy, total.y0 - MARGIN - SLACK)
        self.assertLessEqual(vx + vw, total.x1 + MARGIN + SLACK)
        self.assertLessEqual(vy + vh, total.y1 + MARGIN + SLACK)

        for spot in overlay.iter(SVG + "rect"):
            if spot.get("class") != "vexo-comp":
                continue
            ref = spot.get("data-ref")
            strokes = by_ref.get(ref)
            self.assertIsNotNone(strokes, "nothing drawn for " + ref)
            x, y = num(spot, "x"), num(spot, "y")
            w, h = num(spot, "width"), num(spot, "height")
            inside = (x >= strokes.x0 - MARGIN - SLACK and y >= strokes.y0 - MARGIN - SLACK and
                      x + w <= strokes.x1 + MARGIN + SLACK and y + h <= strokes.y1 + MARGIN + SLACK)
            self.assertTrue(inside, "hotspot of %s (%.3f %.3f %.3f %.3f) outside its strokes "
                            "(%.3f %.3f %.3f %.3f)" % (ref, x, y, x + w, y + h, strokes.x0,
                                                      strokes.y0, strokes.x1, strokes.y1))


if __name__ == "__main__":
    unittest.main()
