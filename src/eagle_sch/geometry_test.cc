/*
 * Tests for the placement geometry: how rotation texts are read, the mirror-rotate-move-flip order
 * of apply_placement, angle wrapping, and NaN-tolerant extents. Floating results are compared
 * exactly or nearly, since the formulas run in one fixed order.
 */
#include "eagle_sch/geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vexo::eagle_sch {
namespace {

TEST(ParseRotation, MirrorFlagAndDigits) {
  struct Case {
    const char* rot;
    bool mirror;
    double angle;
  };
  // Only ASCII digits and dots are gathered: "R1e3" gives "13", the non-ASCII bytes before "5" are
  // dropped, "MR-90.5.5" gives the unreadable "90.5.5" and so 0, and a lower-case "m" is no
  // mirror.
  const Case cases[] = {
      {"R90", false, 90},     {"MR90", true, 90},      {"SMR270", true, 270},
      {"R-90", false, 90},    {"S", false, 0},         {"", false, 0},
      {"mR180", false, 180},  {"R22.5", false, 22.5},  {"MR-90.5.5", true, 0},
      {"R.", false, 0},       {"R1e3", false, 13},     {"R\xC2\xB9" "5", false, 5},
  };
  for (const auto& c : cases) {
    const Rotation r = parse_rotation(c.rot);
    EXPECT_EQ(r.mirror, c.mirror) << c.rot;
    EXPECT_EQ(r.angle, c.angle) << c.rot;
  }
}

TEST(ApplyPlacement, MirrorRotateMoveFlip) {
  struct Case {
    Placement p;
    double px, py, x, y;
  };
  // Mirrored at 90°: px becomes -1, x = 5 + (-1)·cos 90° ≈ 5 − 6.1e-17, y = -(5 + (-1)·1) = -4.
  const Case cases[] = {
      {{false, 0, 0, 0}, 1, 2, 1, -2},
      {{false, 10, 20, 0}, 1, 2, 11, -22},
      {{true, 10, 20, 0}, 1, 2, 9, -22},
      {{false, 0, 0, 180}, 1, 0, -1, -1.2246467991473532e-16},
      {{true, 5, 5, 90}, 1, 0, 5 - 6.123233995736766e-17, -4},
  };
  for (const auto& c : cases) {
    const sheet::Point got = apply_placement(c.p, c.px, c.py);
    EXPECT_DOUBLE_EQ(got.x, c.x) << c.p.angle << " " << c.p.mirror;
    EXPECT_DOUBLE_EQ(got.y, c.y) << c.p.angle << " " << c.p.mirror;
  }
  // A quarter turn counter-clockwise in the y-up frame: (1, 0) → (0, 1),
  // which is (0, -1) on the sheet.
  const sheet::Point q = apply_placement({false, 0, 0, 90}, 1, 0);
  // sin of the rounded quarter turn comes out as exactly 1, so y is compared exactly while x keeps
  // a small cosine residue.
  EXPECT_NEAR(q.x, 0, 1e-15);
  EXPECT_EQ(q.y, -1);
}

TEST(ApplyPlacement, OriginYIsNegativeZero) {
  const sheet::Point p = apply_placement({}, 0, 0);
  // y = -(0 + 0 + 0), a negated positive zero.
  EXPECT_TRUE(std::signbit(p.y));
}

TEST(NormalizeDegrees, KeepsDividendSign) {
  EXPECT_EQ(normalize_degrees(-90), 270);
  EXPECT_EQ(normalize_degrees(450), 90);
  EXPECT_EQ(normalize_degrees(-720), 0);
  EXPECT_TRUE(std::isnan(normalize_degrees(std::numeric_limits<double>::infinity())));
}

TEST(Extent, SkipsNaNCoordinatesOneByOne) {
  Extent e;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each coordinate counts on its own, so this point's y still sets max_y to 3.
  e.add({nan, 3});
  e.add({1, nan});
  e.add({2, -1});
  EXPECT_EQ(e.min_x, 1);
  EXPECT_EQ(e.max_x, 2);
  EXPECT_EQ(e.min_y, -1);
  EXPECT_EQ(e.max_y, 3);
}

}  // namespace
}  // namespace vexo::eagle_sch
