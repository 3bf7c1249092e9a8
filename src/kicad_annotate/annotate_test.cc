#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "kicad_annotate/annotate.h"
#include "kicad_annotate/kicad_annotate.h"
#include "kicad_annotate/regex.h"
#include "kicad_doc/kicad_doc.h"
#include "testing.h"

namespace vexo::kicad_annotate {
namespace {

// R1: a rectangle body with two vertical pins at (100, 50). C1: a polyline,
// an arc and a circle at (50, 50), its texts near the net label. R2 only
// carries a Reference near the GND symbol's value.
constexpr std::string_view kSchematic = R"(
(kicad_sch (version 20231120)
  (lib_symbols
    (symbol "Device:R"
      (symbol "R_0_1" (rectangle (start -1.016 -2.54) (end 1.016 2.54)))
      (symbol "R_1_1"
        (pin passive line (at 0 3.81 270) (length 1.27))
        (pin passive line (at 0 -3.81 90) (length 1.27))))
    (symbol "Test:Cap_1"
      (polyline (pts (xy -2 0.5) (xy 2 0.5)))
      (arc (start -1 -1) (mid 0 -2) (end 1 -1))
      (circle (center 3 3) (radius 1)))
    (symbol "power:GND" (polyline (pts (xy 0 0) (xy 0 -1)))))
  (symbol (lib_id "Device:R") (at 100 50 0) (unit 1)
    (property "Reference" "R1" (at 102 49 0) (effects (font (size 1.27 1.27))))
    (property "Value" "10k" (at 110 60 0) (effects (font (size 1.27 1.27)) (hide yes))))
  (symbol (lib_id "Test:Cap") (at 50 50 0) (unit 1)
    (property "Reference" "C1" (at 101 48.5 0))
    (property "Value" "1u" (at 81 41 0)))
  (symbol (lib_id "Device:R") (at 130 70 0) (unit 1)
    (property "Reference" "R2" (at 120.5 64.5 0)))
  (symbol (lib_id "power:GND") (at 120 60 0)
    (property "Reference" "#PWR01" (at 120 66 0) (hide yes))
    (property "Value" "GND" (at 120 64 0)))
  (label "NET1" (at 80 40 0))
)
)";

std::string Svg(std::string_view inner) {
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\">" +
         std::string(inner) + "</svg>\n";
}

std::string Annotate(std::string_view inner, std::string_view schematic = kSchematic) {
  return annotate_drawing(Svg(inner), kicad_doc::build_document(schematic));
}

std::string RefOf(const ReferenceGeometry& g, std::optional<RefIndex> ref) {
  return ref ? g.references[*ref] : "<none>";
}

TEST(GridKeys, RoundingAndOrder) {
  EXPECT_EQ(grid_units(1.125), 23);    // 22.5 rounds away from zero
  EXPECT_EQ(grid_units(-1.125), -23);
  EXPECT_EQ(grid_units(std::nan("")), 0);
  EXPECT_EQ(grid_units(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(grid_units(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(grid_units(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());

  const SegmentKey want{20, 60, 40, 20};
  EXPECT_EQ(segment_key({1, 3}, {2, 1}), want);
  EXPECT_EQ(segment_key({2, 1}, {1, 3}), want);
  EXPECT_EQ(segment_key({1, 3}, {1, 2}), (SegmentKey{20, 40, 20, 60}));  // same x: smaller y first
  EXPECT_EQ(circle_key({1.5, -2}, 0.75), (CircleKey{30, -40, 15}));
}

TEST(TransformAttribute, Functions) {
  struct Case {
    const char* value;
    sheet::Point in, want;
  };
  const Case cases[] = {
      {"translate(10 20)", {1, 1}, {11, 21}},
      {"translate(10,20)", {1, 1}, {11, 21}},
      {"translate(5)", {1, 1}, {6, 1}},
      {"translate()", {1, 1}, {1, 1}},
      {"scale(2)", {1, 3}, {2, 6}},
      {"scale(2, 3)", {1, 1}, {2, 3}},
      {"rotate(90)", {1, 0}, {0, 1}},
      {"rotate(90 10 10)", {11, 10}, {10, 11}},
      {"rotate(90 10)", {1, 2}, {1, 2}},              // two arguments: identity
      {"matrix(0 1 1 0 5 5)", {1, 2}, {1, 2}},        // unsupported: identity
      {"translate(1 2) scale(2)", {1, 1}, {3, 4}},    // the later function applies first
      {"translate(a, 3 ,, 4)", {0, 0}, {3, 4}},       // unreadable pieces dropped
      {"translate(1\t2)", {0, 0}, {0, 0}},            // only commas and spaces separate
      {"garbage", {7, 8}, {7, 8}},
  };
  for (const auto& c : cases) {
    const sheet::Point got = apply(apply_transform_attribute({}, c.value), c.in);
    EXPECT_NEAR(got.x, c.want.x, 1e-9) << c.value;
    EXPECT_NEAR(got.y, c.want.y, 1e-9) << c.value;
  }
  // Composes onto the current matrix.
  const Affine shifted = apply_transform_attribute(Affine{1, 0, 0, 1, 100, 0}, "scale(2)");
  EXPECT_NEAR(apply(shifted, {1, 1}).x, 102, 1e-9);
}

TEST(TransformAttribute, HostileNumbersStayOnTheGrid) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  // x saturates; y is 0·inf = NaN once composed onto the identity, so 0.
  const sheet::Point p = apply(apply_transform_attribute({}, "translate(1e999 5)"), {1, 1});
  EXPECT_EQ(segment_key(p, p), (SegmentKey{kMax, 0, kMax, 0}));
  // rotate(inf) has NaN sines: every coordinate lands on 0.
  const sheet::Point r = apply(apply_transform_attribute({}, "rotate(inf) scale(-1e308)"), {1, 1});
  EXPECT_EQ(circle_key(r, std::nan("")), (CircleKey{0, 0, 0}));
}

TEST(PathPoints, ReadingRules) {
  struct Case {
    const char* data;
    std::vector<sheet::Point> want;
  };
  const Case cases[] = {
      {"M1 2 L3 4", {{1, 2}, {3, 4}}},
      {"M1 2L3 4Z", {{1, 2}, {3, 4}, {1, 2}}},
      {"m1 2 l3 4", {{1, 2}, {3, 4}}},                        // relative read as absolute
      {"M1,2 L3 4", {{3, 4}}},                                  // "1,2" and "L" make one pair
      {"M0 0 A5 5 0 0 1 10 0", {{0, 0}, {10, 0}}},             // arc: its end point
      {"M0 0 H5 V5 C1 1 2 2 3 3", {{0, 0}}},                    // other commands skip
      {"M1 2 L3", {{1, 2}}},                                    // a lone number
      {"M1 2 A1 1 0 0 1", {{1, 2}}},                            // a short arc
      {"Z M5 5", {{5, 5}}},                                     // Z before any point
      {"M1\xC2\xA0" "2", {{1, 2}}},                             // no-break space separates
  };
  for (const auto& c : cases) {
    const auto got = path_points(c.data);
    ASSERT_EQ(got.size(), c.want.size()) << c.data;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.want[i].x) << c.data;
      EXPECT_EQ(got[i].y, c.want[i].y) << c.data;
    }
  }
}

TEST(ReferenceGeometry, SymbolsAnchorsAndExclusions) {
  const auto g = build_reference_geometry(kicad_doc::build_document(kSchematic));
  // R1 body and pins, C1 polyline and arc chord; no power outline.
  EXPECT_EQ(RefOf(g, match_path("M98.984 47.46 L101.016 47.46", {}, g)), "R1");
  EXPECT_EQ(RefOf(g, match_path("M100 46.19 L100 47.46", {}, g)), "R1");
  EXPECT_EQ(RefOf(g, match_path("M48 49.5 L52 49.5", {}, g)), "C1");
  EXPECT_EQ(RefOf(g, match_path("M120 60 L120 61", {}, g)), "<none>");

  std::vector<std::pair<std::string, std::pair<double, double>>> props;
  for (const auto& a : g.property_anchors) props.push_back({g.references[a.ref], {a.at.x, a.at.y}});
  const decltype(props) want_props = {{"R1", {102, 49}}, {"C1", {101, 48.5}}, {"C1", {81, 41}},
                                      {"R2", {120.5, 64.5}}};
  EXPECT_EQ(props, want_props);  // the hidden Value and the power symbol give none

  ASSERT_EQ(g.pin_anchors.size(), 8u);  // R1 and R2, far end then midpoint per pin
  EXPECT_EQ(g.references[g.pin_anchors[0].ref], "R1");
  EXPECT_NEAR(g.pin_anchors[0].at.y, 47.46, 1e-9);
  EXPECT_NEAR(g.pin_anchors[1].at.y, 46.825, 1e-9);

  ASSERT_EQ(g.exclusion_points.size(), 2u);
  EXPECT_EQ(g.exclusion_points[0].x, 80);  // the label first
  EXPECT_EQ(g.exclusion_points[1].y, 64);  // then the power value text
}

TEST(MatchPath, VotesCirclesAndMatrix) {
  const auto g = build_reference_geometry(kicad_doc::build_document(kSchematic));
  // One segment of C1 against two of R1: the majority wins.
  EXPECT_EQ(RefOf(g, match_path("M48 49.5 L52 49.5 M98.984 47.46 L101.016 47.46 L101.016 52.54",
                                {}, g)),
            "R1");
  // The arc drawn from start to end matches the library arc's chord.
  EXPECT_EQ(RefOf(g, match_path("M49 51 A1.414 1.414 0 0 1 51 51", {}, g)), "C1");
  // The same outline drawn 10 mm to the left under a translating group.
  EXPECT_EQ(RefOf(g, match_path("M38 49.5 L42 49.5", Affine{1, 0, 0, 1, 10, 0}, g)), "C1");
  // Circle fallback: points spanning the circle's box, one grid step off.
  EXPECT_EQ(RefOf(g, match_path("M54.05 47 L53.05 48 L52.05 47 L53.05 46", {}, g)), "C1");
  EXPECT_EQ(RefOf(g, match_path("M54.1 47 L53.1 48 L52.1 47 L53.1 46", {}, g)), "<none>");
  EXPECT_EQ(RefOf(g, match_path("M53 47", {}, g)), "<none>");  // one point: no circle

  EXPECT_EQ(RefOf(g, match_circle({53.05, 46.95}, 0.95, {}, g)), "C1");
  EXPECT_EQ(RefOf(g, match_circle({53, 47.1}, 1, {}, g)), "<none>");
}

TEST(AddCref, TagEndings) {
  struct Case {
    const char* tag;
    const char* ref;
    const char* want;
  };
  const Case cases[] = {
      {"<path d=\"M0 0\" />", "R1", "<path d=\"M0 0\" data-cref=\"R1\"/>"},
      {"<path d=\"M0 0\"/>", "R1", "<path d=\"M0 0\" data-cref=\"R1\"/>"},
      {"<rect x=\"1\">", "R1", "<rect x=\"1\" data-cref=\"R1\">"},
      {"<rect x=\"1\"  >\n ", "R1", "<rect x=\"1\" data-cref=\"R1\">"},
      {"<path d=\"M0 0\" />", "A&\"<", "<path d=\"M0 0\" data-cref=\"A&amp;&quot;&lt;\"/>"},
      {"<path d=\"M0 0\"", "R1", "<path d=\"M0 0\""},
      {"", "R1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(add_cref(c.tag, c.ref), c.want) << c.tag;
}

TEST(IsReddish, Thresholds) {
  struct Case {
    const char* hex;
    bool want;
  };
  const Case cases[] = {{"840000", true},  {"A90000", true},  {"a90000", true},
                        {"150000", true},  {"140000", false}, {"151500", false},
                        {"008400", false}, {"000000", false}, {"84000", false},
                        {"84000G", false}, {"8400000", false}};
  for (const auto& c : cases) EXPECT_EQ(is_reddish(c.hex), c.want) << c.hex;
}

TEST(InnerContent, Bounds) {
  struct Case {
    const char* drawing;
    const char* want;
  };
  const Case cases[] = {
      {"<svg a=\"1\">X</svg>", "X"},
      {"<svg>X</svg>Y</svg>", "X</svg>Y"},  // up to the last closing tag
      {"<svg>X", "X"},
      {"<svg>X</svg><svg>", "X"},
      {"</svg><svg>X", ""},  // the last closing tag lies before the start
      {"<svg", ""},
      {"no drawing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(inner_content(c.drawing), c.want) << c.drawing;
}

TEST(AnnotateDrawing, StrokeColours) {
  struct Case {
    const char* inner;
    const char* want;
  };
  const Case cases[] = {
      // A symbol stroke in a red group.
      {"<g style=\"stroke:#840000;\">\n<path d=\"M48 49.5\nL52 49.5\n\" />\n</g>",
       "<g style=\"stroke:#840000;\">\n<path d=\"M48 49.5\nL52 49.5\n\" data-cref=\"C1\"/>\n</g>"},
      // A wire over the same geometry stays untagged.
      {"<g style=\"stroke:#008400;\"><path d=\"M48 49.5 L52 49.5\"/></g>",
       "<g style=\"stroke:#008400;\"><path d=\"M48 49.5 L52 49.5\"/></g>"},
      // A colourless group inside a red one passes the red on.
      {"<g style=\"stroke: #A90000\"><g style=\"fill:none\"><path d=\"M48 49.5 L52 49.5\"/></g></g>",
       "<g style=\"stroke: #A90000\"><g style=\"fill:none\"><path d=\"M48 49.5 L52 49.5\" "
       "data-cref=\"C1\"/></g></g>"},
      // The element's own colour decides over the group's.
      {"<g style=\"stroke:#840000\"><path style=\"stroke:#000000\" d=\"M48 49.5 L52 49.5\"/></g>",
       "<g style=\"stroke:#840000\"><path style=\"stroke:#000000\" d=\"M48 49.5 L52 49.5\"/></g>"},
      // After the red group closes, nothing is a symbol stroke.
      {"<g style=\"stroke:#840000\"></g><path d=\"M48 49.5 L52 49.5\"/>",
       "<g style=\"stroke:#840000\"></g><path d=\"M48 49.5 L52 49.5\"/>"},
      // Group transforms move the outline; the element's own one does not.
      {"<g style=\"stroke:#840000\" transform=\"translate(10 0)\"><path transform=\"translate(99)\" "
       "d=\"M38 49.5 L42 49.5\"/></g>",
       "<g style=\"stroke:#840000\" transform=\"translate(10 0)\"><path transform=\"translate(99)\" "
       "d=\"M38 49.5 L42 49.5\" data-cref=\"C1\"/></g>"},
      // A rect as its closed outline, a circle one grid step off.
      {"<g style=\"stroke:#840000\"><rect x=\"98.984\" y=\"47.46\" width=\"2.032\" height=\"5.08\" "
       "rx=\"0\" /><circle cx=\"53.05\" cy=\"47\" r=\"1.05\"/></g>",
       "<g style=\"stroke:#840000\"><rect x=\"98.984\" y=\"47.46\" width=\"2.032\" height=\"5.08\" "
       "rx=\"0\" data-cref=\"R1\"/><circle cx=\"53.05\" cy=\"47\" r=\"1.05\" data-cref=\"C1\"/></g>"},
      // A stray closing tag with an empty stack is kept.
      {"</g><path d=\"M48 49.5 L52 49.5\" style=\"stroke:#840000\">",
       "</g><path d=\"M48 49.5 L52 49.5\" style=\"stroke:#840000\" data-cref=\"C1\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(Annotate(c.inner), c.want) << c.inner;
}

std::string TextGroup(double x0, double y0, double x1, double y1) {
  auto n = [](double v) { return std::to_string(v); };
  return "<g class=\"stroked-text\"><desc>T\xC3\xA9</desc>\n<path d=\"M" + n(x0) + " " + n(y0) +
         "\nL" + n(x1) + " " + n(y1) + "\n\" />\n</g>";
}

std::string TaggedTextGroup(double x0, double y0, double x1, double y1, const std::string& ref) {
  std::string s = TextGroup(x0, y0, x1, y1);
  const std::string end = "\" />";
  s.replace(s.find(end), end.size(), "\" data-cref=\"" + ref + "\"/>");
  return s;
}

TEST(AnnotateDrawing, TextAttribution) {
  struct Case {
    const char* name;
    double x0, y0, x1, y1;
    const char* ref;  // nullptr: left untagged
  };
  const Case cases[] = {
      {"own property anchor", 101.5, 48.5, 102.5, 49.5, "R1"},
      {"property anchor before a nearer pin", 99.5, 47, 100.5, 47.4, "C1"},
      {"pin anchor when no property is near", 99.6, 53.4, 100.4, 53.8, "R1"},
      {"hidden property is no anchor", 109.5, 59.5, 110.5, 60.5, nullptr},
      {"near a net label", 80.5, 40.5, 81.5, 41.5, nullptr},
      {"beside the label's reach", 82.5, 40.5, 83.5, 41.5, "C1"},
      {"near a power value", 120, 64, 121, 65, nullptr},
  };
  for (const auto& c : cases) {
    const std::string group = TextGroup(c.x0, c.y0, c.x1, c.y1);
    const std::string want = c.ref ? TaggedTextGroup(c.x0, c.y0, c.x1, c.y1, c.ref) : group;
    EXPECT_EQ(Annotate(group), want) << c.name;
  }
  // The text group's own transform and the enclosing one place the box;
  // its nested groups are copied, their transforms ignored.
  const std::string nested =
      "<g transform=\"translate(50 0)\"><g class=\"stroked-text\" transform=\"translate(1 0)\">"
      "<g transform=\"scale(9)\"><rect x=\"50.5\" y=\"48.5\" width=\"1\" height=\"1\"/></g></g></g>";
  EXPECT_EQ(Annotate(nested),
            "<g transform=\"translate(50 0)\"><g class=\"stroked-text\" transform=\"translate(1 0)\">"
            "<g transform=\"scale(9)\"><rect x=\"50.5\" y=\"48.5\" width=\"1\" height=\"1\" "
            "data-cref=\"R1\"/></g></g></g>");
  // A text group that never closes takes the rest and is closed once.
  EXPECT_EQ(Annotate("<g class=\"stroked-text\"><circle cx=\"102\" cy=\"49\"/><g>"),
            "<g class=\"stroked-text\"><circle cx=\"102\" cy=\"49\" data-cref=\"R1\"/><g></g>");
  // Without any stroke there is no box and nothing to attribute.
  EXPECT_EQ(Annotate("<g class=\"stroked-text\"><desc>R1</desc></g>"),
            "<g class=\"stroked-text\"><desc>R1</desc></g>");
}

TEST(AnnotateDrawing, HostileDrawingsAreCopied) {
  const std::string red = "<g style=\"stroke:#840000\">";
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += red;
  deep += "<path d=\"M48 49.5 L52 49.5\"/>";
  std::string long_path = red + "<path d=\"M0 0";
  for (int i = 0; i < 333333; ++i) long_path += " L1e300 -1e300";  // a million tokens
  long_path += "\"/></g>";
  std::string text_never_closed = "<g class=\"stroked-text\">";
  for (int i = 0; i < 100000; ++i) text_never_closed += "<g><path d=\"M1 2 L3\"/>";
  const std::string cases[] = {
      red + "<path d=\"M48 49.5 L52 49.5\"",              // tag never closed
      red + "<path d=\"nan nan inf\"/><rect x=\"-\" y=\"1.2.3\" width=\"9e999\" height=\"1\"/>",
      red + "<circle cx=\"1e308\" cy=\"-1e308\" r=\"1e308\"/>",
      red + "<g transform=\"rotate(1e999) translate(nan) scale() translate(((\">" +
          "<path d=\"M48 49.5 L52 49.5\"/>",
      "<desc>\xFF\xFE</desc><g style=\"\xC3\"><path d=\"\xFF M48 49.5 L52 49.5\"/></g>",
      long_path,
  };
  for (const auto& inner : cases)
    EXPECT_EQ(Annotate(inner), inner) << inner.substr(0, 80);

  // Deep nesting still finds the stroke; the never-closed text group is
  // closed once at the end.
  EXPECT_EQ(Annotate(deep), deep.substr(0, deep.size() - 2) + " data-cref=\"C1\"/>");
  EXPECT_EQ(Annotate(text_never_closed), text_never_closed + "</g>");
}

TEST(AnnotateDrawing, NoSvgElementGivesEmptyBody) {
  EXPECT_EQ(annotate_drawing("", kicad_doc::build_document(kSchematic)), "");
  EXPECT_EQ(annotate_drawing("<html><path d=\"M0 0\"/></html>", kicad_doc::build_document(kSchematic)), "");
  EXPECT_EQ(annotate_drawing(Svg("<path d=\"M48 49.5 L52 49.5\"/>"), kicad_doc::build_document("")),
            "<path d=\"M48 49.5 L52 49.5\"/>");
}

// The output with every inserted attribute removed and white space before
// tag endings dropped, so it compares with the input drawing.
std::string WithoutCrefs(std::string s) {
  RE2::GlobalReplace(&s, R"( data-cref="[^"]*")", "");
  RE2::GlobalReplace(&s, R"(\s+(/?>))", "\\1");
  return s;
}

TEST(AnnotateDrawing, RealKicadExports) {
  const auto drawings = vexo::testing::corpus_files("kicad_svg", ".kicad_sch.svg");
  if (drawings.empty()) GTEST_SKIP() << "corpus not present";
  for (const auto& svg_path : drawings) {
    std::string sch_path = svg_path.string();
    sch_path.resize(sch_path.size() - 4);
    const std::string drawing = vexo::testing::read_file(svg_path);
    const std::string schematic = vexo::testing::read_file(sch_path);
    ASSERT_FALSE(schematic.empty()) << sch_path;
    AnnotationStats stats;
    const std::string body = annotate_with_stats(drawing, kicad_doc::build_document(schematic), stats);
    EXPECT_EQ(WithoutCrefs(body), WithoutCrefs(std::string(inner_content(drawing))))
        << svg_path.filename();
    ASSERT_GT(stats.symbol_strokes, 0u) << svg_path.filename();
    const double share = double(stats.tagged_strokes) / double(stats.symbol_strokes);
    // The drawing-sheet frame is red too, and comma-separated polygons and
    // zero-length pin dots are not read: a bit under half stays untagged.
    // micro-PowerModule is a root sheet of ten parts whose red ink is mostly
    // the frame, four child-sheet boxes and seven power symbols (never
    // tagged), so less of it belongs to parts.
    const double floor = svg_path.filename() == "micro-PowerModule.kicad_sch.svg" ? 0.3 : 0.4;
    EXPECT_GT(share, floor) << svg_path.filename();
    EXPECT_GT(stats.tagged_text_groups, 0u) << svg_path.filename();
    std::printf("%s: %zu reddish symbol strokes, %zu tagged (%.1f%%); %zu of %zu texts tagged\n",
                svg_path.filename().c_str(), stats.symbol_strokes, stats.tagged_strokes,
                100 * share, stats.tagged_text_groups, stats.text_groups);
  }
}

TEST(Regex, ReadNumberUnreadable) {
  EXPECT_EQ(regex::read_number(std::string_view("-")), 0);
  EXPECT_EQ(regex::read_number(std::string_view("1.2.3")), 0);
  EXPECT_EQ(regex::read_number(std::nullopt), 0);
  EXPECT_EQ(regex::read_number(std::string_view("5.")), 5);
}

TEST(Regex, UnicodePatternRewritesClasses) {
  EXPECT_EQ(regex::unicode_pattern(R"([\d.]+)"), R"([\p{Nd}.]+)");
  EXPECT_EQ(regex::unicode_pattern(R"(\\d)"), R"(\\d)");
  auto re = regex::compile(R"(^\w+\s\d$)");
  EXPECT_TRUE(RE2::FullMatch("h\u00e9llo\u3000\u0663", *re));
}

}  // namespace
}  // namespace vexo::kicad_annotate
