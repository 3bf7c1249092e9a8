#include "eagle_sch/geometry.h"

#include <cmath>
#include <limits>
#include <string>

#include "sheet/text.h"

namespace vexo::eagle_sch {

Rotation parse_rotation(std::string_view rot) {
  Rotation r;
  std::string number;
  for (char c : rot) {
    if (c == 'M') r.mirror = true;
    if (c == 'S') r.spin = true;
    if ((c >= '0' && c <= '9') || c == '.') number += c;
  }
  r.angle = sheet::parse_decimal(number).value_or(0);
  return r;
}

sheet::Point apply_placement(const Placement& p, double px, double py) {
  if (p.mirror) px = -px;
  const double cos_a = std::cos(p.angle * kDegToRad);
  const double sin_a = std::sin(p.angle * kDegToRad);
  const double x = p.x + px * cos_a - py * sin_a;
  const double y = -(p.y + px * sin_a + py * cos_a);
  return {x, y};
}

PlacedText place_text(const Placement& p, const Rotation& own) {
  // EAGLE turns a text, then mirrors it; a mirrored placement mirrors it
  // once more, and two mirrors cancel. A mirror reflects the reading
  // direction (180° − angle) and puts the glyphs on the other side of it.
  const bool mirror = p.mirror != own.mirror;
  return {mirror ? p.angle + 180 - own.angle : p.angle + own.angle, mirror};
}

double normalize_degrees(double angle) {
  return std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
}

Extent::Extent()
    : min_x(std::numeric_limits<double>::infinity()),
      min_y(std::numeric_limits<double>::infinity()),
      max_x(-std::numeric_limits<double>::infinity()),
      max_y(-std::numeric_limits<double>::infinity()) {}

void Extent::add(const sheet::Point& p) {
  // NaN compares false, so a NaN coordinate never moves a bound.
  if (p.x < min_x) min_x = p.x;
  if (p.x > max_x) max_x = p.x;
  if (p.y < min_y) min_y = p.y;
  if (p.y > max_y) max_y = p.y;
}

void Extent::add_all(const std::vector<sheet::Point>& points) {
  for (const auto& p : points) add(p);
}

}  // namespace vexo::eagle_sch
