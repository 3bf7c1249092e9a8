// The placement transform and library names shared by every KiCad consumer.

#include "kicad_doc/placement.h"

#include <cmath>
#include <numbers>

namespace vexo::kicad_doc {

// The angle is converted from degrees to radians once here, so every offset call reuses the stored
// sine and cosine.
Transform::Transform(const Placement& p) : placement(p) {
  const double theta = p.angle * std::numbers::pi / 180.0;
  cos_theta = std::cos(theta);
  sin_theta = std::sin(theta);
}

Point Transform::offset(Point p) const {
  // u = px·cos θ − py·sin θ, v = −(px·sin θ + py·cos θ), in exactly this
  // order of operations so that every consumer gets the same bits.
  double u = p.x * cos_theta - p.y * sin_theta;
  // The sign flip maps library y (up) to sheet y (down); at angle 0, the point (1, 2) becomes (1,
  // −2).
  double v = -(p.x * sin_theta + p.y * cos_theta);
  // Mirroring acts after the rotation, on the rotated u or v.
  if (placement.mirror == Mirror::kX) v = -v;
  if (placement.mirror == Mirror::kY) u = -u;
  return {u, v};
}

Point Transform::apply(Point p) const {
  const Point d = offset(p);
  return {placement.x + d.x, placement.y + d.y};
}

// A fresh Transform is built on each call, and its bits match a reused Transform's apply.
Point place_point(const Placement& placement, Point p) { return Transform(placement).apply(p); }

Point pin_end(const Pin& pin) {
  const double rad = pin.angle * std::numbers::pi / 180.0;
  // This stays in library coordinates; a pin at (0, 3.81) with angle 270 and length 1.27 ends near
  // (0, 2.54).
  return {pin.at.x + std::cos(rad) * pin.length, pin.at.y + std::sin(rad) * pin.length};
}

// Drops everything up to the last colon, then a trailing underscore only when digits alone follow
// it: "Lib:A_B_2" gives "A_B", while "Lib:R_" and "Lib:X_1a" keep their suffix.
std::string short_symbol_name(std::string_view name) {
  const size_t colon = name.rfind(':');
  std::string_view part = colon == std::string_view::npos ? name : name.substr(colon + 1);
  const size_t under = part.rfind('_');
  if (under != std::string_view::npos && under + 1 < part.size()) {
    bool digits = true;
    for (size_t i = under + 1; i < part.size(); ++i)
      if (part[i] < '0' || part[i] > '9') digits = false;
    if (digits) part = part.substr(0, under);
  }
  return std::string(part);
}

// Only a pointer to `symbols` is kept, so that vector must outlive the Library and not reallocate.
// Unnamed entries are skipped, and because emplace ignores duplicates, the first symbol in library
// order owns each name and short name.
Library::Library(const std::vector<LibSymbol>& symbols) : symbols_(&symbols) {
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i].name.empty()) continue;
    by_name_.emplace(symbols[i].name, i);
    by_short_name_.emplace(short_symbol_name(symbols[i].name), i);
  }
}

const LibSymbol* Library::exact(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &(*symbols_)[it->second];
}

// A lib_name that is set but unknown falls back to the lib_id.
const LibSymbol* Library::find_exact(const PlacedSymbol& placed) const {
  if (!placed.lib_name.empty())
    if (const LibSymbol* s = exact(placed.lib_name)) return s;
  return exact(placed.lib_id);
}

// If neither exact name matches, the short name of lib_id is tried, such as "Lib:C" matching
// "Lib:C_1".
const LibSymbol* Library::find(const PlacedSymbol& placed) const {
  if (const LibSymbol* s = find_exact(placed)) return s;
  auto it = by_short_name_.find(short_symbol_name(placed.lib_id));
  return it == by_short_name_.end() ? nullptr : &(*symbols_)[it->second];
}

// Returns the first field whose name matches, or null when none does.
const Field* find_field(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace vexo::kicad_doc
