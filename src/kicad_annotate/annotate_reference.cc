// The reference geometry: where every placed symbol's strokes, pins and
// visible property texts lie on the sheet, recomputed from the schematic.

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "kicad_annotate/annotate.h"
#include "kicad_doc/placement.h"
#include "kicad_plain/kicad_plain.h"

namespace vexo::kicad_annotate {

namespace {

using namespace kicad_doc;
using kicad_plain::SymbolPrimitive;

// A library pin reduced to the two points the text attribution needs.
struct LibraryPin {
  Point far_end;
  Point midpoint;
};

std::vector<LibraryPin> library_pins(const LibSymbol& symbol) {
  std::vector<LibraryPin> pins;
  for (const LibUnit& unit : symbol.units) {
    for (const Pin& pin : unit.pins) {
      const double x = pin.at.x, y = pin.at.y, len = pin.length;
      const double rad = pin.angle * std::numbers::pi / 180.0;
      pins.push_back({{x + std::cos(rad) * len, y + std::sin(rad) * len},
                      {x + std::cos(rad) * len / 2, y + std::sin(rad) * len / 2}});
    }
  }
  return pins;
}

// Each library symbol's primitives (with arc chords) and pins, computed the
// first time a placed symbol needs them.
struct SymbolShapes {
  explicit SymbolShapes(const Document& doc) : library(doc.lib_symbols) {}
  struct Shape {
    std::vector<SymbolPrimitive> primitives;
    std::vector<LibraryPin> pins;
  };
  const Shape* find(const PlacedSymbol& placed) {
    const LibSymbol* symbol = library.find(placed);
    if (symbol == nullptr) return nullptr;
    auto [it, added] = shapes.try_emplace(symbol);
    if (added) {
      it->second.primitives = kicad_plain::symbol_primitives(*symbol, /*arc_chords=*/true);
      it->second.pins = library_pins(*symbol);
    }
    return &it->second;
  }
  Library library;
  std::unordered_map<const LibSymbol*, Shape> shapes;
};

// What the annotation needs to know about one placed symbol.
struct PlacedFacts {
  std::string reference;  // of the first Reference field; empty when absent
  bool power;             // lib_id "power:" and a name after it
  bool placed;            // has a lib_id and a position
};

PlacedFacts read_facts(const PlacedSymbol& s) {
  const Field* reference = find_field(s.fields, "Reference");
  return {reference ? reference->value : std::string(),
          s.lib_id.size() > 6 && s.lib_id.starts_with("power:"), !s.lib_id.empty() && s.has_at};
}

// A placed, named, non-power symbol: the ones whose outline and pins count.
bool is_drawn_part(const PlacedSymbol& s, const PlacedFacts& facts) {
  return facts.placed && !s.lib_id.starts_with("power:") && !facts.reference.empty();
}

void add_outline(const PlacedSymbol& s, const SymbolShapes::Shape& shape, const PlacedFacts& facts,
                 ReferenceGeometry& geometry) {
  const Placement& placement = s.placement;
  const RefIndex ref = geometry.intern(facts.reference);
  for (const auto& primitive : shape.primitives) {
    if (primitive.kind == SymbolPrimitive::Kind::kCircle) {
      if (primitive.points.empty()) continue;
      const Point centre = place_point(placement, primitive.points.front());
      geometry.circles[circle_key(centre, primitive.radius)] = ref;
      continue;
    }
    for (size_t i = 1; i < primitive.points.size(); ++i) {
      const Point p = place_point(placement, primitive.points[i - 1]);
      const Point q = place_point(placement, primitive.points[i]);
      geometry.segments[segment_key(p, q)] = ref;
    }
  }
}

// The visible Reference and Value texts of a non-power symbol.
void add_property_anchors(const PlacedSymbol& s, const PlacedFacts& facts,
                          ReferenceGeometry& geometry) {
  if (facts.power || facts.reference.empty()) return;
  for (const Field& f : s.fields) {
    if (f.name != "Reference" && f.name != "Value") continue;
    if (f.effects.hide || !f.has_at) continue;
    geometry.property_anchors.push_back({geometry.intern(facts.reference), f.at});
  }
}

void add_pin_anchors(const PlacedSymbol& s, const SymbolShapes::Shape& shape,
                     const PlacedFacts& facts, ReferenceGeometry& geometry) {
  const RefIndex ref = geometry.intern(facts.reference);
  for (const auto& pin : shape.pins) {
    geometry.pin_anchors.push_back({ref, place_point(s.placement, pin.far_end)});
    geometry.pin_anchors.push_back({ref, place_point(s.placement, pin.midpoint)});
  }
}

void add_label_exclusions(const Document& doc, ReferenceGeometry& geometry) {
  for (LabelKind kind : {LabelKind::kLocal, LabelKind::kGlobal, LabelKind::kHierarchical})
    for (const Label& l : doc.labels)
      if (l.kind == kind && l.has_at) geometry.exclusion_points.push_back(l.at);
}

// A power symbol's value text (or, failing that, its placement) marks a spot
// where texts belong to no component.
void add_power_exclusion(const PlacedSymbol& s, ReferenceGeometry& geometry) {
  const Field* value = find_field(s.fields, "Value");
  if (value && value->has_at) geometry.exclusion_points.push_back(value->at);
  else if (s.has_at) geometry.exclusion_points.push_back({s.placement.x, s.placement.y});
}

}  // namespace

RefIndex ReferenceGeometry::intern(const std::string& reference) {
  auto [it, added] = index.try_emplace(reference, static_cast<RefIndex>(references.size()));
  if (added) references.push_back(reference);
  return it->second;
}

ReferenceGeometry build_reference_geometry(const Document& doc) {
  ReferenceGeometry geometry;
  SymbolShapes shapes(doc);
  std::vector<PlacedFacts> facts;
  facts.reserve(doc.symbols.size());
  for (const PlacedSymbol& s : doc.symbols) facts.push_back(read_facts(s));
  std::vector<const SymbolShapes::Shape*> found(doc.symbols.size(), nullptr);
  for (size_t i = 0; i < doc.symbols.size(); ++i)
    if (is_drawn_part(doc.symbols[i], facts[i])) found[i] = shapes.find(doc.symbols[i]);

  for (size_t i = 0; i < doc.symbols.size(); ++i)
    if (found[i]) add_outline(doc.symbols[i], *found[i], facts[i], geometry);
  for (size_t i = 0; i < doc.symbols.size(); ++i) add_property_anchors(doc.symbols[i], facts[i], geometry);
  for (size_t i = 0; i < doc.symbols.size(); ++i)
    if (found[i]) add_pin_anchors(doc.symbols[i], *found[i], facts[i], geometry);
  add_label_exclusions(doc, geometry);
  for (size_t i = 0; i < doc.symbols.size(); ++i)
    if (facts[i].power) add_power_exclusion(doc.symbols[i], geometry);
  return geometry;
}

}  // namespace vexo::kicad_annotate
