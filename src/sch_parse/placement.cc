// Placement of library symbols on the sheet, library names and single
// property lookups: the pieces of the model that the annotation and the
// built-in renderer share.

#include <cmath>
#include <numbers>

#include "sch_parse/sch_parse.h"
#include "sch_parse/internal.h"
#include "sexpr/sexpr.h"

namespace vexo::sch_parse {

Transform::Transform(const Placement& p) : placement(p) {
  const double theta = p.angle * std::numbers::pi / 180.0;
  cos_theta = std::cos(theta);
  sin_theta = std::sin(theta);
}

sheet::Point Transform::offset(sheet::Point p) const {
  // u = px·cos θ − py·sin θ, v = −(px·sin θ + py·cos θ), in exactly this
  // order of operations so that every consumer gets the same bits.
  double u = p.x * cos_theta - p.y * sin_theta;
  double v = -(p.x * sin_theta + p.y * cos_theta);
  if (placement.mirror == Mirror::kX) v = -v;
  if (placement.mirror == Mirror::kY) u = -u;
  return {u, v};
}

sheet::Point Transform::apply(sheet::Point p) const {
  const sheet::Point d = offset(p);
  return {placement.x + d.x, placement.y + d.y};
}

sheet::Point place_point(const Placement& placement, sheet::Point p) {
  return Transform(placement).apply(p);
}

std::optional<PlacedSymbol> read_placed_symbol(std::string_view block) {
  const auto& re = sexpr::field_patterns();
  auto lib = sexpr::first_match(re.lib_id, block);
  if (!lib || !(*lib)[1]) return std::nullopt;
  auto at = sexpr::first_match(re.at, block);
  if (!at) return std::nullopt;
  PlacedSymbol out;
  out.lib_id = std::string(*(*lib)[1]);
  out.placement.x = sexpr::read_number((*at)[1]);
  out.placement.y = sexpr::read_number((*at)[2]);
  out.placement.angle = sexpr::read_number((*at)[3]);  // absent reads as 0
  if (auto m = sexpr::first_match(re.mirror, block); m && (*m)[1])
    out.placement.mirror = *(*m)[1] == "x" ? Mirror::kX : Mirror::kY;
  return out;
}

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

std::unordered_map<std::string, std::string> build_short_names(
    const std::vector<std::string>& full_names) {
  std::unordered_map<std::string, std::string> out;
  for (const auto& name : full_names) out.emplace(short_symbol_name(name), name);
  return out;
}

std::string property_value_pattern(std::string_view name) {
  std::string pattern = R"re(\(property\s+")re";
  pattern += name;
  pattern += R"re("\s+"([^"]*)")re";
  return pattern;
}

std::string property_value(std::string_view block, std::string_view name) {
  return sexpr::capture_first(block, property_value_pattern(name)).value_or("");
}

}  // namespace vexo::sch_parse
