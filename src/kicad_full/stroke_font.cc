// The single-stroke glyphs texts are drawn with, in KiCad's thin look:
// the public-domain Hershey simplex font, compiled in at build time (see
// CMakeLists.txt), read once into a table of strokes per printable ASCII
// character.
//
// A Hershey glyph line holds a number, a count, then letter pairs: the first
// pair the glyph's left and right bounds, every other a point (each letter
// less 'R'), " R" lifting the pen. Capitals span -12 … 9, the baseline.

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kicad_full/draw.h"

namespace vexo::kicad_full {
namespace {

constexpr std::string_view kHershey =
#include "hershey_glyphs.inc"
    ;

constexpr int kBaseline = 9;
constexpr double kCapUnits = 21;

struct Glyph {
  int left = 0, right = 0;
  std::vector<std::vector<std::pair<int, int>>> strokes;
  bool present = false;
};

using GlyphTable = std::array<Glyph, 95>;

Glyph parse_glyph(std::string_view line) {
  Glyph g;
  if (line.size() < 10) return g;
  g.left = line[8] - 'R';
  g.right = line[9] - 'R';
  std::vector<std::pair<int, int>> stroke;
  for (size_t i = 10; i + 1 < line.size(); i += 2) {
    if (line[i] == ' ' && line[i + 1] == 'R') {
      if (stroke.size() > 1) g.strokes.push_back(std::move(stroke));
      stroke.clear();
      continue;
    }
    stroke.emplace_back(line[i] - 'R', line[i + 1] - 'R');
  }
  if (stroke.size() > 1) g.strokes.push_back(std::move(stroke));
  g.present = g.right > g.left;
  return g;
}

// The font's lines are in character order from the space.
GlyphTable parse_font() {
  GlyphTable table;
  size_t start = 0, index = 0;
  while (start < kHershey.size() && index < table.size()) {
    size_t end = kHershey.find('\n', start);
    if (end == std::string_view::npos) end = kHershey.size();
    std::string_view line = kHershey.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) table[index++] = parse_glyph(line);
    start = end + 1;
  }
  return table;
}

const GlyphTable& glyphs() {
  static const GlyphTable table = parse_font();
  return table;
}

}  // namespace

bool stroke_font_covers(std::string_view line) {
  const GlyphTable& table = glyphs();
  if (!table['H' - 32].present) return false;
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126 || (u != ' ' && !table[u - 32].present)) return false;
  }
  return true;
}

namespace {

// A signed number of hundredths as the shortest decimal ("-1.5", ".25", "3").
// Written backwards into a local buffer: this runs for every point of every
// stroked letter, where a temporary string per number was most of the cost.
void append_hundredths(std::string& d, long long v) {
  char buf[24];
  char* const end = buf + sizeof buf;
  char* p = end;
  const bool negative = v < 0;
  unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  const unsigned frac = static_cast<unsigned>(u % 100);
  u /= 100;
  if (frac != 0) {
    if (frac % 10 != 0) *--p = static_cast<char>('0' + frac % 10);
    *--p = static_cast<char>('0' + frac / 10);
    *--p = '.';
  }
  if (u != 0 || frac == 0) {
    do {
      *--p = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
  }
  if (negative) *--p = '-';
  d.append(p, end);
}

// Separates two numbers of a path; a minus sign separates on its own.
void append_pair(std::string& d, long long x, long long y) {
  append_hundredths(d, x);
  if (y >= 0) d += ' ';
  append_hundredths(d, y);
}

// A move or a line to `p`, relative to the pen once it is placed. After a
// relative move or line, further lines need no command letter.
void stroke_to(std::string& d, StrokePen& pen, Point p, bool move) {
  const long long x = std::llround(p.x * 100), y = std::llround(p.y * 100);
  if (!pen.placed) {
    d += 'M';
    append_pair(d, x, y);
    pen.placed = true;
    pen.relative = false;
  } else {
    if (move || !pen.relative) d += move ? 'm' : 'l';
    else if (x - pen.x >= 0) d += ' ';
    append_pair(d, x - pen.x, y - pen.y);
    pen.relative = true;
  }
  pen.x = x;
  pen.y = y;
}

}  // namespace

void append_stroke_glyph(std::string& d, StrokePen& pen, char c, Point origin, double cell_width,
                         double size, double slant) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 33 || u > 126) return;
  const Glyph& g = glyphs()[u - 32];
  if (!g.present) return;
  const double sx = cell_width / (g.right - g.left), sy = size / kCapUnits;
  for (const auto& stroke : g.strokes) {
    bool first = true;
    for (const auto& [x, y] : stroke) {
      const double rise = (kBaseline - y) * sy;
      const Point p{origin.x + (x - g.left) * sx + rise * slant, origin.y - rise};
      stroke_to(d, pen, p, first);
      first = false;
    }
  }
}

}  // namespace vexo::kicad_full
