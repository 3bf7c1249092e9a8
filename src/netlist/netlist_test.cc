#include "netlist/netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vexo::netlist {
namespace {

// Builds a sheet whose items are numbered in the order they are added.
struct SheetBuilder {
  UnionFind sets;
  SheetGeometry sheet;
  size_t wire(double x0, double y0, double x1, double y1) {
    const size_t node = sets.add();
    sheet.segments.push_back({{x0, y0}, {x1, y1}, node});
    return node;
  }
  size_t anchor(double x, double y) {
    const size_t node = sets.add();
    sheet.anchors.push_back({{x, y}, node});
    return node;
  }
  bool joined(size_t a, size_t b) { return sets.find(a) == sets.find(b); }
};

TEST(ConnectSheet, WhatTouchesJoinsAndWhatCrossesDoesNot) {
  SheetBuilder b;
  const size_t across = b.wire(0, 10, 20, 10);
  const size_t tee = b.wire(5, 10, 5, 30);          // end on the interior of `across`
  const size_t crossing = b.wire(15, 0, 15, 20);    // crosses `across`, no end on it
  const size_t chained = b.wire(5, 30, 9, 30);      // shares an end with `tee`
  const size_t pin_mid = b.anchor(12.7, 10);        // on the interior of `across`
  const size_t pin_off = b.anchor(12.7, 10.01);     // beside it
  const size_t lone_pin = b.anchor(15, 20);         // the end of `crossing`
  connect_sheet(b.sheet, b.sets);

  EXPECT_TRUE(b.joined(across, tee));
  EXPECT_TRUE(b.joined(tee, chained));
  EXPECT_TRUE(b.joined(across, pin_mid));
  EXPECT_FALSE(b.joined(across, crossing));
  EXPECT_FALSE(b.joined(across, pin_off));
  EXPECT_TRUE(b.joined(crossing, lone_pin));
}

TEST(ConnectSheet, EndsOnASegmentMayNeedAnAnchor) {
  // Where ends alone do not join a segment they lie on, a tee joins only
  // where an anchor (a junction) sits; segments still meet end to end, and
  // anchors still join anywhere on a segment.
  SheetBuilder b;
  b.sheet.ends_join_segments = false;
  const size_t across = b.wire(0, 10, 20, 10);
  const size_t bare_tee = b.wire(5, 10, 5, 30);
  const size_t tee = b.wire(15, 10, 15, 30);
  const size_t junction = b.anchor(15, 10);
  const size_t chained = b.wire(20, 10, 30, 10);
  const size_t label = b.anchor(25, 10);
  connect_sheet(b.sheet, b.sets);
  EXPECT_FALSE(b.joined(across, bare_tee));
  EXPECT_TRUE(b.joined(across, tee));
  EXPECT_TRUE(b.joined(across, junction));
  EXPECT_TRUE(b.joined(across, chained));
  EXPECT_TRUE(b.joined(chained, label));
}

TEST(ConnectSheet, JunctionOnACrossingJoinsBothWires) {
  SheetBuilder b;
  const size_t h = b.wire(0, 0, 10, 0);
  const size_t v = b.wire(5, -5, 5, 5);
  const size_t junction = b.anchor(5, 0);
  connect_sheet(b.sheet, b.sets);
  EXPECT_TRUE(b.joined(h, v));
  EXPECT_TRUE(b.joined(h, junction));
}

TEST(ConnectSheet, CollinearSegments) {
  struct Case {
    const char* what;
    double second_from, second_to;
    bool joined;
  };
  const Case cases[] = {
      {"overlapping", 5, 15, true},
      {"touching end to end", 10, 20, true},
      {"contained", 2, 3, true},
      {"gap between", 10.5, 20, false},
  };
  for (const Case& c : cases) {
    SheetBuilder b;
    const size_t first = b.wire(0, 0, 10, 0);
    const size_t second = b.wire(c.second_from, 0, c.second_to, 0);
    // A third stretch beyond both, joined to neither, keeps the lookup honest.
    const size_t far = b.wire(30, 0, 40, 0);
    connect_sheet(b.sheet, b.sets);
    EXPECT_EQ(b.joined(first, second), c.joined) << c.what;
    EXPECT_FALSE(b.joined(first, far)) << c.what;
  }
}

TEST(ConnectSheet, SlantedSegmentsAndDecimalCoordinates) {
  SheetBuilder b;
  const size_t slant = b.wire(0, 0, 30, 10);
  const size_t on = b.anchor(15, 5);
  const size_t off = b.anchor(15, 5.001);
  // Decimal texts that are not exact in binary still meet.
  const size_t a = b.wire(0.1 + 0.2, 101.6, 50, 101.6);
  const size_t c = b.anchor(0.3, 101.6);
  const size_t mid = b.anchor(25.4 * 1.1, 101.6);
  connect_sheet(b.sheet, b.sets);
  EXPECT_TRUE(b.joined(slant, on));
  EXPECT_FALSE(b.joined(slant, off));
  EXPECT_TRUE(b.joined(a, c));
  EXPECT_TRUE(b.joined(a, mid));
}

TEST(ConnectSheet, HostileCoordinatesEndInSets) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SheetBuilder b;
  b.wire(-inf, 0, inf, 0);
  b.wire(nan, nan, 1e300, -1e300);
  b.wire(3, 3, 3, 3);  // a point, not a line
  b.anchor(nan, 5);
  const size_t far_a = b.wire(-1e12, -1e12, 1e12, 1e12);
  const size_t far_b = b.anchor(0, 0);
  connect_sheet(b.sheet, b.sets);
  EXPECT_TRUE(b.joined(far_a, far_b));
}

TEST(ConnectByKey, JoinsEqualKeysOnly) {
  UnionFind sets;
  for (int i = 0; i < 4; ++i) sets.add();
  connect_by_key({{"/SDA", 0}, {"/SCL", 1}, {"/SDA", 2}, {"/sda", 3}}, sets);
  EXPECT_EQ(sets.find(0), sets.find(2));
  EXPECT_NE(sets.find(0), sets.find(1));
  EXPECT_NE(sets.find(0), sets.find(3));
}

TEST(NameNets, BestOfferNamesTheWholeSet) {
  UnionFind sets;
  for (int i = 0; i < 6; ++i) sets.add();
  sets.unite(0, 1);
  sets.unite(1, 2);
  sets.unite(3, 4);
  const std::vector<NameOffer> offers = {
      {0, 1, 0, "Net-(R1-Pad1)"},
      {1, 3, 2, "/a/b/DEEP"},
      {2, 3, 1, "/a/SHALLOW"},   // same priority, nearer the root: wins
      {3, 2, 0, "/ZED"},
      {4, 2, 0, "/ALPHA"},       // same priority and depth: smaller name wins
      {99, 9, 0, "/IGNORED"},    // no such node
  };
  const std::vector<std::string> names = name_nets(offers, sets);
  EXPECT_EQ(names, (std::vector<std::string>{"/a/SHALLOW", "/a/SHALLOW", "/a/SHALLOW", "/ALPHA",
                                             "/ALPHA", ""}));
}

}  // namespace
}  // namespace vexo::netlist
