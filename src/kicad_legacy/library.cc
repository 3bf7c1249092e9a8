// The legacy symbol library: DEF … ENDDEF entries with their fields, aliases
// and DRAW items, in library coordinates (mils, y up) read as millimetres.

#include <cmath>
#include <numbers>

#include "kicad_legacy/kicad_legacy.h"
#include "kicad_legacy/lines.h"
#include "kicad_legacy/fields.h"

namespace vexo::kicad_legacy {

namespace {

using kicad_doc::FillType;
using kicad_doc::Graphic;
using kicad_doc::LibSymbol;
using kicad_doc::LibUnit;
using kicad_doc::Pin;
using kicad_doc::PinShape;
using kicad_doc::Point;
using Words = std::vector<std::string>;

// Real symbols have a handful of aliases; caches flatten them away.
constexpr size_t kMaxAliases = 64;

// The unit holding items of (unit, body style), added at the end when new.
LibUnit& unit_for(LibSymbol& symbol, int unit, int body_style) {
  for (LibUnit& u : symbol.units)
    if (u.unit == unit && u.body_style == body_style) return u;
  LibUnit& u = symbol.units.emplace_back();
  u.unit = unit;
  u.body_style = body_style;
  u.name = symbol.name + "_" + std::to_string(unit) + "_" + std::to_string(body_style);
  return u;
}

// F: filled with the outline colour, f: with the body background, N: none.
kicad_doc::Fill fill_of(std::string_view word) {
  kicad_doc::Fill fill;
  if (word == "F") fill.type = FillType::kOutline;
  else if (word == "f") fill.type = FillType::kBackground;
  return fill;
}

Point at_mils(const Words& w, size_t i) { return {mm_of(word_at(w, i)), mm_of(word_at(w, i + 1))}; }

// The points of a P or B line: as many as its count asks and its words hold.
std::vector<Point> points_of(const Words& w, size_t count, size_t first) {
  std::vector<Point> points;
  for (size_t i = 0; i < count && first + 2 * i + 1 < w.size(); ++i)
    points.push_back(at_mils(w, first + 2 * i));
  return points;
}

void add_graphic(LibSymbol& symbol, const Words& w, Graphic g, size_t unit_at, double width,
                 std::string_view fill) {
  g.stroke.width = width;
  g.fill = fill_of(fill);
  unit_for(symbol, int_of(word_at(w, unit_at)), int_of(word_at(w, unit_at + 1)))
      .graphics.push_back(std::move(g));
}

// A: centre, radius, start and end angles (tenths of a degree), unit, body
// style, width, fill, then the start and end points. KiCad draws the arc the
// short way round from start to end.
Graphic arc_of(const Words& w) {
  Graphic g;
  g.kind = Graphic::Kind::kArc;
  const Point c = at_mils(w, 1);
  const double r = mm_of(word_at(w, 3));
  const double a1 = number_of(word_at(w, 4)) / 10, a2 = number_of(word_at(w, 5)) / 10;
  double sweep = std::fmod(a2 - a1, 360.0);
  if (sweep > 180) sweep -= 360;
  if (sweep <= -180) sweep += 360;
  const double mid = (a1 + sweep / 2) * std::numbers::pi / 180;
  const double start = a1 * std::numbers::pi / 180, end = a2 * std::numbers::pi / 180;
  auto on_circle = [&](double a) { return Point{c.x + r * std::cos(a), c.y + r * std::sin(a)}; };
  // The written end points are exact where the angles are rounded.
  const Point p_start = w.size() > 13 ? at_mils(w, 10) : on_circle(start);
  const Point p_end = w.size() > 13 ? at_mils(w, 12) : on_circle(end);
  g.points = {p_start, on_circle(mid), p_end};
  return g;
}

// T angle x y size hidden unit convert text italic bold hjust vjust.
Graphic text_of(const Words& w) {
  Graphic g;
  g.kind = Graphic::Kind::kText;
  g.angle = number_of(word_at(w, 1)) / 10;
  g.points = {at_mils(w, 2)};
  std::string text(word_at(w, 8));
  // Old libraries write spaces in unquoted texts as "~".
  for (char& c : text)
    if (c == '~') c = ' ';
  g.text = std::move(text);
  g.effects.size_h = g.effects.size_w = mm_of(word_at(w, 4));
  g.effects.hide = int_of(word_at(w, 5)) != 0;
  g.effects.italic = word_at(w, 9) == "Italic";
  g.effects.bold = int_of(word_at(w, 10)) != 0;
  g.effects.h = h_justify(word_at(w, 11));
  g.effects.v = v_justify(word_at(w, 12));
  return g;
}

std::string electrical_type(std::string_view code) {
  if (code == "I") return "input";
  if (code == "O") return "output";
  if (code == "B") return "bidirectional";
  if (code == "T") return "tri_state";
  if (code == "P") return "passive";
  if (code == "W") return "power_in";
  if (code == "w") return "power_out";
  if (code == "C") return "open_collector";
  if (code == "E") return "open_emitter";
  if (code == "N") return "no_connect";
  return "unspecified";
}

// The shape letters, after an optional leading N (hidden pin).
void pin_shape(std::string_view code, Pin& pin) {
  if (!code.empty() && code.front() == 'N') {
    pin.hide = true;
    code.remove_prefix(1);
  }
  struct Shape {
    std::string_view code, name;
    PinShape shape;
  };
  static constexpr Shape kShapes[] = {
      {"I", "inverted", PinShape::kInverted},       {"C", "clock", PinShape::kClock},
      {"CI", "inverted_clock", PinShape::kInvertedClock}, {"IC", "inverted_clock", PinShape::kInvertedClock},
      {"L", "input_low", PinShape::kInputLow},      {"CL", "clock_low", PinShape::kClockLow},
      {"LC", "clock_low", PinShape::kClockLow},     {"V", "output_low", PinShape::kOutputLow},
      {"F", "edge_clock_high", PinShape::kEdgeClockHigh}, {"X", "non_logic", PinShape::kNonLogic},
  };
  pin.shape = PinShape::kLine;
  pin.shape_name = "line";
  for (const Shape& s : kShapes)
    if (s.code == code) {
      pin.shape = s.shape;
      pin.shape_name = std::string(s.name);
    }
}

// X name number x y length orientation number-size name-size unit convert
// type [shape]. The orientation is where the pin runs from its connection
// point: U up, D down, L left, R right.
Pin pin_of(const Words& w) {
  Pin p;
  p.name = overbar_markup(word_at(w, 1));
  p.number = std::string(word_at(w, 2));
  p.at = at_mils(w, 3);
  p.length = mm_of(word_at(w, 5));
  const std::string_view orientation = word_at(w, 6);
  p.angle = orientation == "U" ? 90 : orientation == "D" ? 270 : orientation == "L" ? 180 : 0;
  p.number_effects.size_h = p.number_effects.size_w = mm_of(word_at(w, 7));
  p.name_effects.size_h = p.name_effects.size_w = mm_of(word_at(w, 8));
  p.electrical_type = electrical_type(word_at(w, 11));
  pin_shape(word_at(w, 12), p);
  return p;
}

void read_draw_item(LibSymbol& symbol, const Words& w) {
  const std::string_view kind = word_at(w, 0);
  if (kind == "X") {
    unit_for(symbol, int_of(word_at(w, 9)), int_of(word_at(w, 10))).pins.push_back(pin_of(w));
    return;
  }
  Graphic g;
  if (kind == "P" || kind == "B") {
    // P count unit convert width x y … fill; a count is never trusted past
    // the words the line holds.
    g.kind = kind == "P" ? Graphic::Kind::kPolyline : Graphic::Kind::kBezier;
    const int count = int_of(word_at(w, 1));
    g.points = points_of(w, count > 0 ? static_cast<size_t>(count) : 0, 5);
    const std::string_view fill = 5 + 2 * g.points.size() < w.size() ? word_at(w, 5 + 2 * g.points.size()) : "N";
    add_graphic(symbol, w, std::move(g), 2, mm_of(word_at(w, 4)), fill);
  } else if (kind == "S") {
    g.kind = Graphic::Kind::kRectangle;
    g.points = {at_mils(w, 1), at_mils(w, 3)};
    add_graphic(symbol, w, std::move(g), 5, mm_of(word_at(w, 7)), word_at(w, 8));
  } else if (kind == "C") {
    g.kind = Graphic::Kind::kCircle;
    g.points = {at_mils(w, 1)};
    g.radius = mm_of(word_at(w, 3));
    add_graphic(symbol, w, std::move(g), 4, mm_of(word_at(w, 6)), word_at(w, 7));
  } else if (kind == "A") {
    add_graphic(symbol, w, arc_of(w), 6, mm_of(word_at(w, 8)), word_at(w, 9));
  } else if (kind == "T") {
    add_graphic(symbol, w, text_of(w), 6, 0, "N");
  }
}

// DEF name reference unused name-offset show-numbers show-names units locked
// power.
LibSymbol symbol_of(const Words& w) {
  LibSymbol s;
  std::string_view name = word_at(w, 1);
  // A leading "~" only hides the value field in the library.
  if (name.size() > 1 && name.front() == '~') name.remove_prefix(1);
  s.name = std::string(name);
  s.pin_names_offset = mm_of(word_at(w, 4));
  s.pin_numbers_hide = word_at(w, 5) == "N";
  s.pin_names_hide = word_at(w, 6) == "N";
  s.power = word_at(w, 9) == "P";
  return s;
}

// F<n> "text" x y size orientation visibility hjust vjust+style ["name"].
kicad_doc::Field library_field_of(const Words& w) {
  kicad_doc::Field f;
  f.id = int_of(std::string_view(w[0]).substr(1), -1);
  f.name = field_name(f.id, word_at(w, 9));
  f.value = std::string(word_at(w, 1));
  f.at = at_mils(w, 2);
  f.has_at = true;
  f.effects.size_h = f.effects.size_w = mm_of(word_at(w, 4));
  f.angle = word_at(w, 5) == "V" ? 90 : 0;
  f.effects.hide = word_at(w, 6) == "I";
  f.effects.h = h_justify(word_at(w, 7));
  apply_style(word_at(w, 8), f.effects);
  return f;
}

}  // namespace

bool is_legacy_library(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text.starts_with("EESchema-LIBRARY");
}

std::vector<LibSymbol> read_library(std::string_view text) {
  std::vector<LibSymbol> out;
  LineReader lines(text);
  Words w;
  std::string_view line;
  LibSymbol* current = nullptr;
  std::vector<std::string> aliases;
  bool in_draw = false, in_fplist = false;
  auto finish = [&] {
    if (!current) return;
    // Aliases draw as their root symbol under their own names.
    const LibSymbol root = *current;
    for (const std::string& alias : aliases) {
      LibSymbol& copy = out.emplace_back(root);
      copy.name = alias;
    }
    current = nullptr;
    aliases.clear();
    in_draw = in_fplist = false;
  };
  while (lines.next(line)) {
    split_words(line, w);
    if (w.empty()) continue;
    const std::string_view head = w[0];
    if (head == "DEF") {
      finish();  // a DEF without its ENDDEF ends at the next one
      current = &out.emplace_back(symbol_of(w));
      continue;
    }
    if (!current) continue;
    if (head == "ENDDEF") {
      finish();
    } else if (in_fplist) {
      in_fplist = head != "$ENDFPLIST";
    } else if (head == "$FPLIST") {
      in_fplist = true;
    } else if (head == "DRAW") {
      in_draw = true;
    } else if (head == "ENDDRAW") {
      in_draw = false;
    } else if (in_draw) {
      read_draw_item(*current, w);
    } else if (head == "ALIAS") {
      // Each alias copies its symbol: a bound keeps a hostile list small.
      for (size_t i = 1; i < w.size() && aliases.size() < kMaxAliases; ++i) aliases.push_back(w[i]);
    } else if (head.size() > 1 && head[0] == 'F' && head[1] >= '0' && head[1] <= '9') {
      current->fields.push_back(library_field_of(w));
    }
  }
  finish();
  return out;
}

namespace {

// The first word of a line when it may be one the symbol scan looks at
// (DEF, ENDDEF, ALIAS), split into `words`; empty for any other line, which
// is left unsplit.
std::string_view scan_head(std::string_view line, std::vector<std::string>& words) {
  const size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) return {};
  const char c = line[at];
  if (c != 'D' && c != 'E' && c != 'A') return {};
  split_words(line, words);
  return words.empty() ? std::string_view() : std::string_view(words[0]);
}

// The name a DEF line gives its symbol, its "~" (hidden value) taken off,
// as the full reader names it.
std::string def_name(const std::vector<std::string>& words) {
  std::string_view name = word_at(words, 1);
  if (name.size() > 1 && name.front() == '~') name.remove_prefix(1);
  return std::string(name);
}

bool any_alias_wanted(const std::vector<std::string>& words, const std::unordered_set<std::string>& wanted) {
  for (size_t i = 1; i < words.size(); ++i)
    if (wanted.contains(words[i])) return true;
  return false;
}

}  // namespace

std::vector<LibSymbol> read_library(std::string_view text, const std::unordered_set<std::string>& wanted) {
  std::vector<LibSymbol> out;
  // Each symbol runs from its DEF line to its ENDDEF (or the next DEF, as
  // the full reader ends it); a wanted one is read by the full reader.
  size_t block = std::string_view::npos;
  bool keep = false;
  auto flush = [&](size_t end) {
    if (block != std::string_view::npos && keep) {
      std::vector<LibSymbol> read = read_library(text.substr(block, end - block));
      for (LibSymbol& s : read) out.push_back(std::move(s));
    }
    block = std::string_view::npos;
    keep = false;
  };
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view head = scan_head(text.substr(pos, end - pos), words);
    if (head == "DEF") {
      flush(pos);
      block = pos;
      keep = wanted.contains(def_name(words));
    } else if (block != std::string_view::npos && head == "ENDDEF") {
      flush(end);
    } else if (block != std::string_view::npos && !keep && head == "ALIAS") {
      keep = any_alias_wanted(words, wanted);
    }
    pos = end;
  }
  flush(text.size());
  return out;
}

}  // namespace vexo::kicad_legacy
