// extract_kicad_sheet: components, child sheets and view box of one
// .kicad_sch text.
//
// Everything that could be repeated per placed symbol (the pin count of its
// library symbol, pattern compilation, the transform of its outline) is done
// once per file or cached, so the extraction stays linear in the size of the
// text.

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "sch_parse/internal.h"
#include "sch_parse/sch_parse.h"
#include "sexpr/sexpr.h"

namespace vexo::sch_parse {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Library points that may be transformed for body boxes, beyond those of
// cached outlines: far more than any real sheet needs, small enough that a
// sheet placing one huge symbol at thousands of angles cannot stall.
constexpr uint64_t kPointBudgetPerByte = 2;
constexpr uint64_t kPointBudgetBase = uint64_t{1} << 22;

// Running extents of everything that counts toward the view box; NaN
// operands are ignored.
struct Extents {
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  void add_point(double x, double y) {
    x0 = std::fmin(x0, x);
    y0 = std::fmin(y0, y);
    x1 = std::fmax(x1, x);
    y1 = std::fmax(y1, y);
  }
  void add_box(const sheet::BBox& b) {
    x0 = std::fmin(x0, b.x0);
    y0 = std::fmin(y0, b.y0);
    x1 = std::fmax(x1, b.x1);
    y1 = std::fmax(y1, b.y1);
  }
};

// Library outline points (library coordinates, y up) by full name, the names
// in the order they first appear, and the pin count of the first library
// symbol of each name.
struct LibGeometry {
  std::unordered_map<std::string, std::vector<sheet::Point>> points;
  std::vector<std::string> names;
  std::unordered_map<std::string, uint64_t> pin_counts;
};

double group_number(const sexpr::Groups& g, size_t i) {
  return i < g.size() ? sexpr::read_number(g[i]) : 0;
}

LibGeometry collect_geometry(std::string_view text) {
  const auto& re = sexpr::field_patterns();
  LibGeometry lib;
  const auto libs = sexpr::find_blocks(text, "lib_symbols");
  if (libs.empty()) return lib;
  for (std::string_view s : sexpr::find_symbol_blocks(libs.front())) {
    const auto quoted = sexpr::first_quoted(s);
    if (!quoted || quoted->empty()) continue;
    std::vector<sheet::Point> pts;
    for (std::string_view r : sexpr::find_blocks(s, "rectangle")) {
      if (auto g = sexpr::first_match(re.start_end, r)) {
        pts.push_back({group_number(*g, 1), group_number(*g, 2)});
        pts.push_back({group_number(*g, 3), group_number(*g, 4)});
      }
    }
    for (std::string_view p : sexpr::find_blocks(s, "polyline")) {
      sexpr::for_each_match(re.xy, p, [&](const sexpr::Groups& g) {
        pts.push_back({group_number(g, 1), group_number(g, 2)});
      });
    }
    for (std::string_view c : sexpr::find_blocks(s, "circle")) {
      auto centre = sexpr::first_match(re.center, c);
      auto radius = sexpr::first_match(re.radius, c);
      if (!centre || !radius) continue;
      const double cx = group_number(*centre, 1), cy = group_number(*centre, 2);
      const double r = group_number(*radius, 1);
      pts.push_back({cx - r, cy - r});
      pts.push_back({cx + r, cy + r});
    }
    for (std::string_view a : sexpr::find_blocks(s, "arc")) {
      if (auto g = sexpr::first_match(re.start_mid_end, a)) {
        pts.push_back({group_number(*g, 1), group_number(*g, 2)});
        pts.push_back({group_number(*g, 3), group_number(*g, 4)});
        pts.push_back({group_number(*g, 5), group_number(*g, 6)});
      }
    }
    const auto pins = sexpr::find_blocks(s, "pin");
    for (std::string_view p : pins) {
      auto at = sexpr::first_match(re.at, p);
      if (!at) continue;
      const double x = group_number(*at, 1), y = group_number(*at, 2);
      const double a = group_number(*at, 3);
      double len = 2.54;
      if (auto l = sexpr::first_match(re.length, p)) len = group_number(*l, 1);
      pts.push_back({x, y});
      pts.push_back({x + std::cos(a * std::numbers::pi / 180.0) * len,
                     y + std::sin(a * std::numbers::pi / 180.0) * len});
    }
    std::string name(*quoted);
    lib.pin_counts.emplace(name, pins.size());  // the first symbol of a name counts
    auto [it, inserted] = lib.points.insert_or_assign(name, std::move(pts));
    if (inserted) lib.names.push_back(it->first);
  }
  return lib;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void read_properties(std::string_view block, sheet::Component& c) {
  sexpr::for_each_match(sexpr::field_patterns().property, block, [&](const sexpr::Groups& g) {
    if (!g[1] || !g[2]) return;
    const std::string_view name = *g[1];
    std::string* field = nullptr;
    if (name == "Reference") field = &c.reference;
    else if (name == "Value") field = &c.value;
    else if (name == "Footprint") field = &c.footprint;
    else if (name == "Description") field = &c.description;
    else if (name == "Datasheet") field = &c.datasheet;
    else if (equals_ascii_nocase(name, "LCSC PN") || equals_ascii_nocase(name, "LCSC") ||
             equals_ascii_nocase(name, "JLCPCB"))
      field = &c.lcsc;
    if (field) field->assign(*g[2]);
  });
}

// The placed symbol's body box from its library outline (exact name, else
// through the short name); the 5.08 mm square around the origin when there
// is no outline, it is empty, or the cache's budget is spent.
sheet::BBox body_box(const LibGeometry& lib,
                     const std::unordered_map<std::string, std::string>& short_names,
                     const PlacedSymbol& placed, PlacedBoxCache& boxes) {
  const std::vector<sheet::Point>* pts = nullptr;
  if (auto it = lib.points.find(placed.lib_id); it != lib.points.end()) {
    pts = &it->second;
  } else if (auto s = short_names.find(short_symbol_name(placed.lib_id)); s != short_names.end()) {
    if (auto jt = lib.points.find(s->second); jt != lib.points.end()) pts = &jt->second;
  }
  if (pts) {
    if (auto b = boxes.box(pts, *pts, placed.placement)) return *b;
  }
  const double x = placed.placement.x, y = placed.placement.y;
  return {x - 2.54, y - 2.54, x + 2.54, y + 2.54};
}

// The text between the third and fourth double quote of `block`.
std::optional<std::string_view> third_quoted(std::string_view block) {
  size_t q[4];
  size_t from = 0;
  for (size_t& pos : q) {
    pos = block.find('"', from);
    if (pos == std::string_view::npos) return std::nullopt;
    from = pos + 1;
  }
  return block.substr(q[2] + 1, q[3] - q[2] - 1);
}

size_t utf8_chars(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Boxes of the visible property texts of a placed symbol; they widen the
// view box only.
void add_label_boxes(std::string_view block, const RE2& size_re, Extents& ext) {
  const auto& re = sexpr::field_patterns();
  for (std::string_view p : sexpr::find_blocks(block, "property")) {
    if (p.find("(hide yes)") != std::string_view::npos) continue;
    const auto value = third_quoted(p);
    if (!value || value->empty() || *value == "~") continue;
    auto at = sexpr::first_match(re.at, p);
    if (!at) continue;
    const double x = group_number(*at, 1), y = group_number(*at, 2), a = group_number(*at, 3);
    double h = 1.27;
    if (auto g = sexpr::first_match(size_re, p)) h = group_number(*g, 1);
    const double n = static_cast<double>(utf8_chars(*value));
    const double w = n * h * 0.9 + 1.2;
    const double hh = h * 0.95;
    double e0, e1;
    if (p.find("(justify right") != std::string_view::npos) {
      e0 = -w;
      e1 = 0;
    } else if (p.find("(justify left") != std::string_view::npos) {
      e0 = 0;
      e1 = w;
    } else {
      e0 = -w / 2;
      e1 = w / 2;
    }
    if (std::fabs(a - 90) < 1 || std::fabs(a - 270) < 1)
      ext.add_box({x - hh, y + e0, x + hh, y + e1});
    else
      ext.add_box({x + e0, y - hh, x + e1, y + hh});
  }
}

// The placed symbols of `stripped` (the text without its library) that are
// components, in file order; their bodies and visible texts widen `ext`.
std::vector<sheet::Component> read_components(std::string_view text, std::string_view stripped,
                                              Extents& ext) {
  const LibGeometry lib = collect_geometry(text);
  const auto short_names = build_short_names(lib.names);
  const auto size_re = sexpr::compile(R"re(\(size\s+([\d.]+))re");
  PlacedBoxCache boxes(kPointBudgetPerByte * text.size() + kPointBudgetBase);
  std::vector<sheet::Component> components;
  for (std::string_view b : sexpr::find_symbol_blocks(stripped)) {
    auto placed = read_placed_symbol(b);
    if (!placed || placed->lib_id.starts_with("power:")) continue;
    sheet::Component c;
    c.x = placed->placement.x;
    c.y = placed->placement.y;
    read_properties(b, c);
    c.bbox = body_box(lib, short_names, *placed, boxes);
    ext.add_box(c.bbox);
    if (auto it = lib.pin_counts.find(placed->lib_id); it != lib.pin_counts.end())
      c.pin_count = it->second;
    add_label_boxes(b, *size_re, ext);
    components.push_back(std::move(c));
  }
  return components;
}

void add_wires(std::string_view stripped, Extents& ext) {
  for (std::string_view w : sexpr::find_blocks(stripped, "wire")) {
    sexpr::for_each_match(sexpr::field_patterns().xy, w, [&](const sexpr::Groups& g) {
      ext.add_point(group_number(g, 1), group_number(g, 2));
    });
  }
}

// The child sheets that name their file and have a position, in file order.
std::vector<sheet::SubSheet> read_sub_sheets(std::string_view text, Extents& ext) {
  const auto at_re = sexpr::compile(R"re(\(at\s+([\d.-]+)\s+([\d.-]+))re");
  const auto size_re = sexpr::compile(R"re(\(size\s+([\d.-]+)\s+([\d.-]+))re");
  const auto file_re = sexpr::compile(property_value_pattern("Sheetfile"));
  const auto name_re = sexpr::compile(property_value_pattern("Sheetname"));
  // Files written before the Sheetname/Sheetfile names (KiCad 6, and any
  // translated UI such as "Nom feuille"/"Fichier de feuille") identify the two
  // properties only by their fixed ids 0 and 1.
  const auto legacy_file_re = sexpr::compile(R"re(\(property\s+"[^"]*"\s+"([^"]*)"\s*\(id\s+1\))re");
  const auto legacy_name_re = sexpr::compile(R"re(\(property\s+"[^"]*"\s+"([^"]*)"\s*\(id\s+0\))re");
  auto capture = [](const RE2& pattern, std::string_view block) {
    auto g = sexpr::first_match(pattern, block);
    return g && (*g)[1] ? std::string(*(*g)[1]) : std::string();
  };
  std::vector<sheet::SubSheet> out;
  for (std::string_view k : sexpr::find_blocks(text, "sheet")) {
    std::string file = capture(*file_re, k);
    const bool legacy = file.empty();
    if (legacy) file = capture(*legacy_file_re, k);
    if (file.empty()) continue;
    auto at = sexpr::first_match(*at_re, k);
    if (!at) continue;
    const double x = group_number(*at, 1), y = group_number(*at, 2);
    double w = 25.4, h = 25.4;
    if (auto g = sexpr::first_match(*size_re, k)) {
      w = group_number(*g, 1);
      h = group_number(*g, 2);
    }
    sheet::SubSheet s;
    s.name = capture(*name_re, k);
    if (s.name.empty() && legacy) s.name = capture(*legacy_name_re, k);
    s.file = std::move(file);
    s.bbox = {x, y, x + w, y + h};
    ext.add_point(x, y);
    ext.add_point(x + w, y + h);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

sheet::SheetMeta extract_kicad_sheet(std::string_view text) {
  Extents ext;
  const std::string stripped = sexpr::strip_lib_symbols(text);
  auto components = read_components(text, stripped, ext);
  add_wires(stripped, ext);
  auto sub_sheets = read_sub_sheets(text, ext);
  if (!std::isfinite(ext.x0)) ext = {0, 0, 100, 100};
  const sheet::ViewBox vb{ext.x0 - 5, ext.y0 - 5, ext.x1 - ext.x0 + 10, ext.y1 - ext.y0 + 10};
  return sheet::make_meta(vb, std::move(components), std::move(sub_sheets));
}

}  // namespace vexo::sch_parse
