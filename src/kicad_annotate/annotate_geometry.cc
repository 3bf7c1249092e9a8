// Grid keys, affine transforms and the transform attribute reader.

#include <cmath>
#include <numbers>

#include "kicad_annotate/annotate.h"
#include "kicad_annotate/regex.h"
#include "sheet/text.h"

namespace vexo::kicad_annotate {

namespace {

size_t mix(size_t seed, int32_t v) {
  // Boost-style combine; the keys are small integers, so spread them.
  const size_t h = std::hash<int32_t>()(v) * 0x9E3779B97F4A7C15ull;
  // The shifts fold the running seed into each step, so field order matters: swapping x0 and y0
  // gives a different hash.
  return seed ^ (h + 0x9E3779B9u + (seed << 6) + (seed >> 2));
}

Affine translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// rotate(90) maps (1,0) to (0,1); with SVG's downward y that turns clockwise on screen.
Affine rotation(double degrees) {
  const double rad = degrees * std::numbers::pi / 180.0;
  const double cs = std::cos(rad), sn = std::sin(rad);
  return {cs, sn, -sn, cs, 0, 0};
}

// The numbers among the pieces of an argument list split at commas and
// spaces; pieces that do not read as numbers are dropped.
std::vector<double> transform_arguments(std::string_view args) {
  std::vector<double> out;
  size_t start = 0;
  // Running to i == size flushes the last piece, and i > start skips empty pieces, so "10, 20"
  // gives {10, 20}.
  for (size_t i = 0; i <= args.size(); ++i) {
    if (i < args.size() && args[i] != ',' && args[i] != ' ') continue;
    if (i > start) {
      if (auto v = sheet::parse_decimal(args.substr(start, i - start))) out.push_back(*v);
    }
    start = i + 1;
  }
  return out;
}

// The matrix of one transform function; identity for anything unknown or
// short of arguments.
Affine transform_function(std::string_view name, const std::vector<double>& args) {
  // translate(tx) means ty = 0, and scale(s) scales both axes by s.
  if (name == "translate" && !args.empty()) return translation(args[0], args.size() > 1 ? args[1] : 0);
  if (name == "scale" && !args.empty()) {
    const double sy = args.size() > 1 ? args[1] : args[0];
    return {args[0], 0, 0, sy, 0, 0};
  }
  // rotate with two arguments matches neither branch and yields identity.
  if (name == "rotate" && args.size() == 1) return rotation(args[0]);
  if (name == "rotate" && args.size() >= 3) {
    // translate(cx,cy)·rotate·translate(-cx,-cy): the point (cx,cy) maps onto itself.
    return compose(compose(translation(args[1], args[2]), rotation(args[0])),
                   translation(-args[1], -args[2]));
  }
  return {};
}

}  // namespace

// One grid step is 1/20 mm: 1.27 × 20 = 25.4, which rounds to 25.
int32_t grid_units(double v) { return sheet::saturating_round_i32(v * 20.0); }

SegmentKey segment_key(sheet::Point p, sheet::Point q) {
  const int32_t px = grid_units(p.x), py = grid_units(p.y);
  const int32_t qx = grid_units(q.x), qy = grid_units(q.y);
  // Lexicographic by x then y: in grid units, segment (2,5)→(1,7) and its reverse both key as
  // (1,7,2,5).
  if (qx < px || (qx == px && qy < py)) return {qx, qy, px, py};
  return {px, py, qx, qy};
}

CircleKey circle_key(sheet::Point centre, double r) {
  return {grid_units(centre.x), grid_units(centre.y), grid_units(r)};
}

size_t SegmentKeyHash::operator()(const SegmentKey& k) const {
  return mix(mix(mix(mix(0, k.x0), k.y0), k.x1), k.y1);
}

size_t CircleKeyHash::operator()(const CircleKey& k) const {
  return mix(mix(mix(0, k.x), k.y), k.r);
}

// The matrix product r×t, so apply(compose(r, t), p) equals apply(r, apply(t, p)).
Affine compose(const Affine& r, const Affine& t) {
  return {r.a * t.a + r.c * t.b,       r.b * t.a + r.d * t.b,
          r.a * t.c + r.c * t.d,       r.b * t.c + r.d * t.d,
          r.a * t.e + r.c * t.f + r.e, r.b * t.e + r.d * t.f + r.f};
}

sheet::Point apply(const Affine& m, sheet::Point p) {
  return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

Affine apply_transform_attribute(const Affine& current, std::string_view value) {
  static const auto function_re = regex::compile(R"re((\w+)\s*\(([^)]*)\))re");
  Affine m = current;
  // Each function is composed on the right, so it acts on points before those left of it:
  // "translate(5,0) rotate(90)" rotates first, then shifts. Text outside name(...) matches is
  // skipped.
  regex::for_each_match(*function_re, value, [&](const regex::Groups& g) {
    m = compose(m, transform_function(g[1].value_or(""), transform_arguments(g[2].value_or(""))));
  });
  return m;
}

}  // namespace vexo::kicad_annotate
