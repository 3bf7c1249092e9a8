// The reference geometry: where every placed symbol's strokes, pins and
// visible property texts lie on the sheet, recomputed from the schematic.

#include <cmath>
#include <numbers>

#include "kicad_sch/annotate.h"
#include "kicad_self/kicad_self.h"
#include "sch_parse/sch_parse.h"
#include "sexpr/sexpr.h"

namespace vexo::kicad_sch::annotate {

namespace {

// A library pin reduced to the two points the text attribution needs.
struct LibraryPin {
  // Builds, from schematic text, the geometry that ties drawn shapes and texts to placed
  // components: outline segments and circles keyed to a reference, anchor points for visible
  // Reference/Value texts and pin ends, and exclusion points at labels and power symbols.
  // build_reference_geometry reads the library section twice, once for drawing primitives and once
  // for pin points. It then strips that section and reads facts for each placed symbol block once.
  // Those facts feed the add_* steps, which all intern references into one ReferenceGeometry, so a
  // reference keeps one index across outline, anchor and pin entries.
  sheet::Point far_end;
  sheet::Point midpoint;
};

// Pins of every library symbol by full name, plus the short-name map.
struct PinLibrary {
  std::unordered_map<std::string, std::vector<LibraryPin>> symbols;
  std::unordered_map<std::string, std::string> short_names;

  // Tries the exact lib_id first, then maps its short name to a full library name; null when
  // either lookup misses.
  const std::vector<LibraryPin>* find(const std::string& lib_id) const {
    if (auto it = symbols.find(lib_id); it != symbols.end()) return &it->second;
    auto name = short_names.find(sch_parse::short_symbol_name(lib_id));
    if (name == short_names.end()) return nullptr;
    auto it = symbols.find(name->second);
    return it == symbols.end() ? nullptr : &it->second;
  }
};

// Pin angles are in degrees. For example, at 0 0 90 with length 5.08 gives a far end near (0,
// 5.08) and a midpoint near (0, 2.54). Pins without an at are skipped, and a missing length counts
// as 2.54.
std::vector<LibraryPin> library_pins(std::string_view symbol_block) {
  const auto& re = sexpr::field_patterns();
  std::vector<LibraryPin> pins;
  for (std::string_view pin : sexpr::find_blocks(symbol_block, "pin")) {
    auto at = sexpr::first_match(re.at, pin);
    if (!at) continue;
    const double x = sexpr::read_number((*at)[1]), y = sexpr::read_number((*at)[2]);
    const double rad = sexpr::read_number((*at)[3]) * std::numbers::pi / 180.0;
    auto length = sexpr::first_match(re.length, pin);
    const double len = length ? sexpr::read_number((*length)[1]) : 2.54;
    pins.push_back({{x + std::cos(rad) * len, y + std::sin(rad) * len},
                    {x + std::cos(rad) * len / 2, y + std::sin(rad) * len / 2}});
  }
  return pins;
}

PinLibrary collect_pin_library(std::string_view text) {
  PinLibrary library;
  auto lib_blocks = sexpr::find_blocks(text, "lib_symbols");
  if (lib_blocks.empty()) return library;
  std::vector<std::string> names;
  for (std::string_view symbol : sexpr::find_symbol_blocks(lib_blocks.front())) {
    auto name = sexpr::first_quoted(symbol);
    if (!name || name->empty()) continue;
    // A repeated name replaces the earlier pins but enters the short-name list only once.
    auto [it, added] = library.symbols.insert_or_assign(std::string(*name), library_pins(symbol));
    if (added) names.push_back(it->first);
  }
  library.short_names = sch_parse::build_short_names(names);
  return library;
}

// Groups 1 and 2 are read as x and y; an absent match stays absent.
std::optional<sheet::Point> point_of(const std::optional<sexpr::Groups>& groups) {
  if (!groups) return std::nullopt;
  return sheet::Point{sexpr::read_number((*groups)[1]), sexpr::read_number((*groups)[2])};
}

// What the annotation needs to know about one placed symbol block.
struct PlacedFacts {
  std::string reference;  // empty when absent
  bool power_by_pattern;  // lib_id "power:…" anywhere in the block
  std::optional<sch_parse::PlacedSymbol> placed;
};

struct Patterns {
  std::unique_ptr<RE2> reference = sexpr::compile(R"re(\(property\s+"Reference"\s+"([^"]*)")re");
  std::unique_ptr<RE2> power_lib_id = sexpr::compile(R"re(\(lib_id\s+"(power:[^"]+)"\))re");
  std::unique_ptr<RE2> at_xy = sexpr::compile(R"re(\(at\s+(-?[\d.]+)\s+(-?[\d.]+))re");
  std::unique_ptr<RE2> power_value_at = sexpr::compile(
      R"re(\(property\s+"Value"\s+"[^"]*"\s*\(at\s+(-?[\d.]+)\s+(-?[\d.]+))re");
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

PlacedFacts read_facts(std::string_view block) {
  PlacedFacts facts;
  if (auto g = sexpr::first_match(*patterns().reference, block); g && (*g)[1])
    facts.reference = std::string(*(*g)[1]);
  // This scans the raw block text, so it can be true even when read_placed_symbol fails;
  // is_drawn_part checks the parsed lib_id instead.
  facts.power_by_pattern = sexpr::first_match(*patterns().power_lib_id, block).has_value();
  facts.placed = sch_parse::read_placed_symbol(block);
  return facts;
}

// A placed, named, non-power symbol: the ones whose outline and pins count.
bool is_drawn_part(const PlacedFacts& facts) {
  return facts.placed && !facts.placed->lib_id.starts_with("power:") && !facts.reference.empty();
}

void add_outline(const kicad_self::SymbolLibrary& library, const PlacedFacts& facts,
                 ReferenceGeometry& geometry) {
  // A part whose symbol is not in the library adds no outline.
  const auto* primitives = library.find(facts.placed->lib_id);
  if (primitives == nullptr) return;
  const auto& placement = facts.placed->placement;
  const RefIndex ref = geometry.intern(facts.reference);
  for (const auto& primitive : *primitives) {
    // The centre is placed on the sheet, but the radius goes into the key unchanged.
    if (primitive.kind == kicad_self::SymbolPrimitive::Kind::kCircle) {
      if (primitive.points.empty()) continue;
      const sheet::Point centre = sch_parse::place_point(placement, primitive.points.front());
      geometry.circles[circle_key(centre, primitive.radius)] = ref;
      continue;
    }
    // A primitive with n points yields n-1 segments. When two parts produce the same key, the
    // later part's reference overwrites the earlier one.
    for (size_t i = 1; i < primitive.points.size(); ++i) {
      const sheet::Point p = sch_parse::place_point(placement, primitive.points[i - 1]);
      const sheet::Point q = sch_parse::place_point(placement, primitive.points[i]);
      geometry.segments[segment_key(p, q)] = ref;
    }
  }
}

void add_property_anchors(std::string_view block, const PlacedFacts& facts,
                          ReferenceGeometry& geometry) {
  // Unlike is_drawn_part, this needs no parsed placement: only power symbols and unnamed symbols
  // are skipped.
  if (facts.power_by_pattern || facts.reference.empty()) return;
  for (std::string_view property : sexpr::find_blocks(block, "property")) {
    auto name = sexpr::first_quoted(property);
    if (!name || (*name != "Reference" && *name != "Value")) continue;
    // Either hide form counts as hidden, so that text gets no anchor.
    if (property.find("(hide yes)") != std::string_view::npos ||
        property.find("hide)") != std::string_view::npos)
      continue;
    if (auto at = point_of(sexpr::first_match(*patterns().at_xy, property)))
      geometry.property_anchors.push_back({geometry.intern(facts.reference), *at});
  }
}

void add_pin_anchors(const PinLibrary& pins, const PlacedFacts& facts,
                     ReferenceGeometry& geometry) {
  const auto* found = pins.find(facts.placed->lib_id);
  if (found == nullptr) return;
  const RefIndex ref = geometry.intern(facts.reference);
  for (const auto& pin : *found) {
    // Each pin adds two anchors, its far end and its midpoint, both placed with the symbol's
    // placement.
    geometry.pin_anchors.push_back({ref, sch_parse::place_point(facts.placed->placement, pin.far_end)});
    geometry.pin_anchors.push_back({ref, sch_parse::place_point(facts.placed->placement, pin.midpoint)});
  }
}

// Runs on the stripped text, so labels inside library definitions are never counted.
void add_label_exclusions(std::string_view stripped, ReferenceGeometry& geometry) {
  for (std::string_view tag : {"label", "global_label", "hierarchical_label"}) {
    for (std::string_view block : sexpr::find_blocks(stripped, tag)) {
      if (auto at = point_of(sexpr::first_match(*patterns().at_xy, block)))
        geometry.exclusion_points.push_back(*at);
    }
  }
}

// A power symbol's value text (or, failing that, its placement) marks a spot
// where texts belong to no component.
void add_power_exclusion(std::string_view block, ReferenceGeometry& geometry) {
  // Prefers the Value text position and falls back to the first at in the block, which is normally
  // the symbol's placement.
  auto at = point_of(sexpr::first_match(*patterns().power_value_at, block));
  if (!at) at = point_of(sexpr::first_match(*patterns().at_xy, block));
  if (at) geometry.exclusion_points.push_back(*at);
}

}  // namespace

RefIndex ReferenceGeometry::intern(const std::string& reference) {
  // The new index is the current size of references. For example, R1 gets 0, C1 gets 1, and a
  // second R1 returns 0 again.
  auto [it, added] = index.try_emplace(reference, static_cast<RefIndex>(references.size()));
  if (added) references.push_back(reference);
  return it->second;
}

ReferenceGeometry build_reference_geometry(std::string_view schematic_text) {
  ReferenceGeometry geometry;
  const auto library = kicad_self::collect_symbol_library(schematic_text, /*arc_chords=*/true);
  const PinLibrary pins = collect_pin_library(schematic_text);
  // Stripping keeps the placed-symbol search from matching the library's own symbol definitions.
  const std::string stripped = sexpr::strip_lib_symbols(schematic_text);
  const auto blocks = sexpr::find_symbol_blocks(stripped);
  std::vector<PlacedFacts> facts;
  facts.reserve(blocks.size());
  // The facts line up with blocks by index, which the property and power loops below rely on.
  for (std::string_view block : blocks) facts.push_back(read_facts(block));

  for (const auto& f : facts)
    if (is_drawn_part(f)) add_outline(library, f, geometry);
  // Step order fixes intern order, so references with outlines get the lowest indices.
  for (size_t i = 0; i < blocks.size(); ++i) add_property_anchors(blocks[i], facts[i], geometry);
  for (const auto& f : facts)
    if (is_drawn_part(f)) add_pin_anchors(pins, f, geometry);
  add_label_exclusions(stripped, geometry);
  for (size_t i = 0; i < blocks.size(); ++i)
    if (facts[i].power_by_pattern) add_power_exclusion(blocks[i], geometry);
  return geometry;
}

}  // namespace vexo::kicad_sch::annotate
