// The library primitives of the first lib_symbols block, shared by the
// built-in renderer and the annotation of KiCad's own drawings.

#include <cmath>
#include <numbers>

#include "kicad_self/kicad_self.h"
#include "sch_parse/sch_parse.h"
#include "sexpr/sexpr.h"

namespace vexo::kicad_self {

namespace {

// An index past the match's groups reads as 0, so a short match yields zero coordinates instead of
// failing.
double number(const sexpr::Groups& g, size_t i) {
  return i < g.size() ? sexpr::read_number(g[i]) : 0;
}

// Primitives are gathered by kind in a fixed order (rectangles, polylines, arc chords, circles,
// pins), not in file order. A rectangle from (0,0) to (2,1) becomes the closed polyline
// (0,0)(2,0)(2,1)(0,1)(0,0).
std::vector<SymbolPrimitive> collect_primitives(std::string_view s, bool arc_chords) {
  const auto& re = sexpr::field_patterns();
  using Kind = SymbolPrimitive::Kind;
  std::vector<SymbolPrimitive> out;
  for (std::string_view r : sexpr::find_blocks(s, "rectangle")) {
    auto g = sexpr::first_match(re.start_end, r);
    if (!g) continue;
    const double x1 = number(*g, 1), y1 = number(*g, 2), x2 = number(*g, 3), y2 = number(*g, 4);
    out.push_back({Kind::kPolyline, {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}}, 0});
  }
  for (std::string_view p : sexpr::find_blocks(s, "polyline")) {
    SymbolPrimitive prim{Kind::kPolyline, {}, 0};
    sexpr::for_each_match(re.xy, p, [&](const sexpr::Groups& g) {
      prim.points.push_back({number(g, 1), number(g, 2)});
    });
    // Polylines with fewer than two points are dropped.
    if (prim.points.size() >= 2) out.push_back(std::move(prim));
  }
  if (arc_chords) {
    for (std::string_view a : sexpr::find_blocks(s, "arc")) {
      auto g = sexpr::first_match(re.start_mid_end, a);
      if (!g) continue;
      // Groups 1–2 are the start and 5–6 the end; the mid point in groups 3–4 is skipped, so the
      // chord is a straight line.
      out.push_back({Kind::kPolyline, {{number(*g, 1), number(*g, 2)}, {number(*g, 5), number(*g, 6)}}, 0});
    }
  }
  for (std::string_view c : sexpr::find_blocks(s, "circle")) {
    auto centre = sexpr::first_match(re.center, c);
    auto radius = sexpr::first_match(re.radius, c);
    if (!centre || !radius) continue;
    out.push_back({Kind::kCircle, {{number(*centre, 1), number(*centre, 2)}}, number(*radius, 1)});
  }
  for (std::string_view p : sexpr::find_blocks(s, "pin")) {
    auto at = sexpr::first_match(re.at, p);
    if (!at) continue;
    const double x = number(*at, 1), y = number(*at, 2), a = number(*at, 3);
    // A pin without (length) gets 2.54. The far end lies len along the pin's angle: (at 0 0 90)
    // gives roughly (0, 2.54).
    double len = 2.54;
    if (auto l = sexpr::first_match(re.length, p)) len = number(*l, 1);
    out.push_back({Kind::kPin,
                   {{x, y},
                    {x + std::cos(a * std::numbers::pi / 180.0) * len,
                     y + std::sin(a * std::numbers::pi / 180.0) * len}},
                   0});
  }
  return out;
}

}  // namespace

const std::vector<SymbolPrimitive>* SymbolLibrary::find(std::string_view lib_id) const {
  const std::string key(lib_id);
  if (auto it = symbols.find(key); it != symbols.end()) return &it->second;
  // The exact lib_id is tried first; only when it is missing is the short name tried, and that
  // name must map to a full name still present in symbols.
  auto s = short_names.find(sch_parse::short_symbol_name(lib_id));
  if (s == short_names.end()) return nullptr;
  auto it = symbols.find(s->second);
  return it == symbols.end() ? nullptr : &it->second;
}

SymbolLibrary collect_symbol_library(std::string_view text, bool arc_chords) {
  SymbolLibrary lib;
  const auto libs = sexpr::find_blocks(text, "lib_symbols");
  if (libs.empty()) return lib;
  std::vector<std::string> names;  // first appearance order, for the short names
  for (std::string_view s : sexpr::find_symbol_blocks(libs.front())) {
    const auto quoted = sexpr::first_quoted(s);
    if (!quoted || quoted->empty()) continue;
    // A repeated name replaces the earlier primitives but keeps its first position in names, so
    // short names follow first appearance. Empty or missing names are skipped.
    auto [it, inserted] =
        lib.symbols.insert_or_assign(std::string(*quoted), collect_primitives(s, arc_chords));
    if (inserted) names.push_back(it->first);
  }
  lib.short_names = sch_parse::build_short_names(names);
  return lib;
}

}  // namespace vexo::kicad_self
