/*
 * Checks the placement transform against a hand-worked table of rotations and mirrors, and that
 * place_point and Transform::apply agree bit for bit. It also covers how short_symbol_name strips
 * suffixes and that the first library symbol wins a shared short name. For PlacedBoxCache, it
 * checks that cached boxes equal exact point-by-point extremes and that only uncached outlines
 * spend the point budget.
 */
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "kicad_doc/placement.h"

namespace vexo::kicad_doc {
namespace {

// A tolerance is needed because cos(90°) in floating point is a tiny nonzero value, not 0.
constexpr double kTol = 1e-9;

TEST(PlacePoint, RotationAndMirrorTable) {
  struct Case { double angle; Mirror mirror; Point want; };
  // Library point (1, 2) placed at (10, 20); library y grows upwards.
  const Case cases[] = {
      {0, Mirror::kNone, {11, 18}},   {90, Mirror::kNone, {8, 19}},
      {180, Mirror::kNone, {9, 22}},  {270, Mirror::kNone, {12, 21}},
      {90, Mirror::kX, {8, 21}},      {0, Mirror::kX, {11, 22}},
      {0, Mirror::kY, {9, 18}},       {90, Mirror::kY, {12, 19}},
  };
  // Worked case at 90° with no mirror: u = 1·0 − 2·1 = −2 and v = −(1·1 + 2·0) = −1, so (10 − 2,
  // 20 − 1) = (8, 19).
  for (const auto& c : cases) {
    const Placement at{10, 20, c.angle, c.mirror};
    const Point got = place_point(at, {1, 2});
    EXPECT_NEAR(got.x, c.want.x, kTol) << c.angle << " " << static_cast<int>(c.mirror);
    EXPECT_NEAR(got.y, c.want.y, kTol) << c.angle << " " << static_cast<int>(c.mirror);
  }
}

TEST(PlacePoint, TransformIsBitIdentical) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(-300, 300);
  for (int i = 0; i < 1000; ++i) {
    // i % 3 cycles the mirror through the enum values 0, 1 and 2.
    const Placement at{d(rng), d(rng), d(rng), static_cast<Mirror>(i % 3)};
    const Point p{d(rng), d(rng)};
    const Point a = place_point(at, p), b = Transform(at).apply(p);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
}

TEST(ShortSymbolName, Table) {
  struct Case { const char* name; const char* want; };
  const Case cases[] = {
      {"Lib:R_1", "R"},        {"Lib:R_Small", "R_Small"}, {"Lib:R_", "R_"},
      {"R_12", "R"},           {"a:b:C_3", "C"},           {"Lib:", ""},
      {"", ""},                {"Lib:X_1a", "X_1a"},       {"Lib:A_B_2", "A_B"},
      {"Lib:_7", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(short_symbol_name(c.name), c.want) << c.name;
}

TEST(Library, FirstShortNameInLibraryOrderWins) {
  std::vector<LibSymbol> lib(3);
  lib[0].name = "B:R_1";
  lib[1].name = "A:R";
  lib[2].name = "A:C_Small";
  const Library library(lib);
  PlacedSymbol r;
  r.lib_id = "X:R";
  // B:R_1 and A:R both shorten to "R"; lib[0] is indexed first and so wins.
  EXPECT_EQ(library.find(r), &lib[0]);
  PlacedSymbol c;
  c.lib_id = "Y:C_Small_3";
  EXPECT_EQ(library.find(c), &lib[2]);
}

TEST(PlacedBoxCache, EqualsPointByPointExtremes) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> d(-50, 50);
  std::vector<Point> pts;
  for (int i = 0; i < 40; ++i) pts.push_back({d(rng), d(rng)});
  PlacedBoxCache cache(1 << 20);
  for (int i = 0; i < 200; ++i) {
    const double angles[] = {0, 90, 180, 270, 45};
    // A 45° angle is included so rotated coordinates are not exact, which makes the exact
    // comparisons below meaningful; the random origins reuse at most 5 × 3 cached keys.
    const Placement at{d(rng) * 4, d(rng) * 4, angles[i % 5], static_cast<Mirror>(i % 3)};
    sheet::BBox want{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : pts) {
      const Point q = place_point(at, p);
      want = {std::fmin(want.x0, q.x), std::fmin(want.y0, q.y), std::fmax(want.x1, q.x),
              std::fmax(want.y1, q.y)};
    }
    auto got = cache.box(&pts, pts, at);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->x0, want.x0);
    EXPECT_EQ(got->y0, want.y0);
    EXPECT_EQ(got->x1, want.x1);
    EXPECT_EQ(got->y1, want.y1);
  }
}

TEST(PlacedBoxCache, BudgetCountsUncachedOutlinesOnly) {
  const std::vector<Point> pts = {{0, 0}, {1, 1}, {2, 0}};
  // Budget of 4: the first box spends 3, leaving 1. The shifted origin reuses the same key for
  // free. Angle 90 needs 3 more and fails, which zeroes the budget, yet the cached key still
  // works. Empty points give nothing.
  PlacedBoxCache cache(4);
  EXPECT_TRUE(cache.box(&pts, pts, {0, 0, 0, Mirror::kNone}));
  EXPECT_TRUE(cache.box(&pts, pts, {5, 5, 0, Mirror::kNone}));   // cached
  EXPECT_FALSE(cache.box(&pts, pts, {0, 0, 90, Mirror::kNone}));  // would need 3 more
  EXPECT_TRUE(cache.box(&pts, pts, {7, 7, 0, Mirror::kNone}));
  EXPECT_FALSE(cache.box(&pts, {}, {0, 0, 0, Mirror::kNone}));
}

}  // namespace
}  // namespace vexo::kicad_doc
