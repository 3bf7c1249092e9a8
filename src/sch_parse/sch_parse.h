// The KiCad schematic model: components, child sheets and view box of one
// .kicad_sch text.
//
// Runs for every KiCad file whatever draws it; its components and child
// sheets feed the interactive overlay. It never fails: a text with nothing
// recognisable yields no components and the view box (-5, -5, 110, 110).

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheet/sheet.h"

namespace vexo::sch_parse {

enum class Mirror { kNone, kX, kY };

// Where and how a library symbol is placed on the sheet.
struct Placement {
  double x = 0, y = 0;
  double angle = 0;  // degrees
  Mirror mirror = Mirror::kNone;
};

// Maps a library point (y up) to the sheet (y down): rotate by the angle,
// mirror-x negates v, mirror-y negates u, then translate.
sheet::Point place_point(const Placement& placement, sheet::Point library_point);

// place_point for many points of one placement: the sine and cosine are
// computed once; results are bit-identical to place_point.
struct Transform {
  explicit Transform(const Placement& placement);
  // (u, v): the rotated and mirrored point before translation.
  sheet::Point offset(sheet::Point library_point) const;
  sheet::Point apply(sheet::Point library_point) const;
  Placement placement;
  double cos_theta = 1, sin_theta = 0;
};

// Boxes (min x, min y, max x, max y) of library outlines placed on the
// sheet, equal to the minimum and maximum over the placed points (NaN
// ignored). The extents relative to the origin are cached per outline, angle
// and mirror, and the points transformed for uncached outlines are counted
// against a budget, so a sheet that places a huge symbol at many different
// angles still costs time linear in the budget. One cache per sheet.
class PlacedBoxCache {
 public:
  explicit PlacedBoxCache(uint64_t point_budget) : budget_(point_budget) {}
  // `outline` identifies `points` and must stay alive while the cache is
  // used. Nothing when `points` is empty or the budget is spent.
  std::optional<sheet::BBox> box(const void* outline, const std::vector<sheet::Point>& points,
                                 const Placement& placement);

 private:
  struct Key {
    const void* outline;
    uint64_t angle_bits;
    Mirror mirror;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  bool spend(size_t points);
  std::unordered_map<Key, sheet::BBox, KeyHash> relative_;
  uint64_t budget_;
};

// lib_id, placement and mirror of a placed symbol block; nothing when the
// block has no lib_id or no at field.
struct PlacedSymbol {
  std::string lib_id;
  Placement placement;
};
std::optional<PlacedSymbol> read_placed_symbol(std::string_view block);

// The part after the last colon, without a trailing "_" + digits suffix:
// Lib:R_1 → R, Lib:R_Small → R_Small, Lib:R_ → R_.
std::string short_symbol_name(std::string_view name);

// short_symbol_name → one full name, for names given in library order; the
// first full name with a given short name is kept.
std::unordered_map<std::string, std::string> build_short_names(
    const std::vector<std::string>& full_names);

// Group 1 of \(property\s+"NAME"\s+"([^"]*)" with NAME inserted unescaped;
// empty when there is no match or the pattern does not compile.
std::string property_value(std::string_view block, std::string_view name);

// The sheet's components (file order), child sheets (file order) and view
// box, as a SheetMeta with comp_count set. Linear in the text; a body box
// whose outline would exceed the PlacedBoxCache budget (only absurd sheets)
// is the 5.08 mm square of a symbol without geometry.
sheet::SheetMeta extract_kicad_sheet(std::string_view text);

}  // namespace vexo::sch_parse
