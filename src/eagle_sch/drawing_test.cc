#include "eagle_sch/drawing.h"

#include <limits>

#include <gtest/gtest.h>

namespace vexo::eagle_sch {
namespace {

// The first element of a small XML text; the document lives in `doc`.
pugi::xml_node parse_element(pugi::xml_document& doc, const char* xml) {
  EXPECT_TRUE(doc.load_string(xml)) << xml;
  return doc.document_element();
}

TEST(LayerColour, OverridesOnlyTheListedLayers) {
  struct Case {
    double layer;
    const char* colour;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {91, "#1a9648"}, {92, "#dflt"},   {93, "#1a9648"}, {94, "#b11313"},
      {95, "#141414"}, {96, "#7d828b"}, {97, "#8a8f98"}, {98, "#8a8f98"},
      {99, "#dflt"},   {0, "#dflt"},    {nan, "#dflt"},  {94.9, "#b11313"},
      {inf, "#dflt"}, {-inf, "#dflt"}, {4294967391.0, "#dflt"},
  };
  for (const auto& c : cases) EXPECT_EQ(layer_colour(c.layer, "#dflt"), c.colour) << c.layer;
}

TEST(ResolveTextAnchor, AlignmentTable) {
  struct Case {
    const char* align;
    double angle;
    bool mirror;
    bool spin;
    const char* anchor;
    const char* baseline;
    double written_angle;  // clockwise on the sheet
  };
  const Case cases[] = {
      {"", 0, false, false, "start", "auto", 0},
      {"bottom-left", 0, false, false, "start", "auto", 0},
      {"center", 0, false, false, "middle", "central", 0},
      {"center-right", 0, false, false, "end", "central", 0},
      {"center-left", 0, false, false, "start", "central", 0},
      {"bottom-center", 0, false, false, "middle", "auto", 0},
      {"top-right", 0, false, false, "end", "hanging", 0},
      {"top-center", 0, false, false, "middle", "hanging", 0},
      {"bogus", 0, false, false, "start", "auto", 0},
      {"left-top", 0, false, false, "start", "hanging", 0},
      {"-center", 0, false, false, "middle", "auto", 0},
      // EAGLE turns counter-clockwise: a quarter turn reads bottom to top.
      {"bottom-left", 90, false, false, "start", "auto", -90},
      // The upright flip: past 90° the text turns by 180° and its anchors
      // swap, so that 270° also reads bottom to top, from the other end.
      {"bottom-left", 180, false, false, "end", "hanging", 0},
      {"bottom-left", 270, false, false, "end", "hanging", -90},
      {"bottom-left", 271, false, false, "start", "auto", 89},
      {"bottom-left", -90, false, false, "end", "hanging", -90},
      {"bottom-left", 450, false, false, "start", "auto", -90},
      // A spun text is drawn as turned, upside down included.
      {"bottom-left", 180, false, true, "start", "auto", 180},
      {"bottom-left", 270, false, true, "start", "auto", 90},
      // Mirrored glyphs stand on the other side of the line: a mirrored R0
      // text reads leftwards, so it is flipped and ends at its anchor; a
      // mirrored R90 one reads upwards, hanging right of its anchor.
      {"bottom-left", 180, true, false, "end", "auto", 0},
      {"bottom-left", 90, true, false, "start", "hanging", -90},
      {"center", 45, true, false, "middle", "central", -45},
  };
  for (const auto& c : cases) {
    const TextAnchor a = resolve_text_anchor(c.align, c.angle, c.mirror, c.spin);
    EXPECT_EQ(a.anchor, c.anchor) << c.align << " " << c.angle << " " << c.mirror;
    EXPECT_EQ(a.baseline, c.baseline) << c.align << " " << c.angle << " " << c.mirror;
    EXPECT_EQ(a.angle, c.written_angle) << c.align << " " << c.angle << " " << c.mirror;
  }
}

TEST(PlaceText, MirroredPlacementReflectsTheTextsOwnTurn) {
  struct Case {
    Placement placement;
    const char* rot;
    double angle;
    bool mirror;
  };
  const Case cases[] = {
      {{false, 0, 0, 90}, "R0", 90, false},
      {{false, 0, 0, 90}, "R90", 180, false},
      {{true, 0, 0, 90}, "R0", 270, true},
      {{true, 0, 0, 90}, "R90", 180, true},
      {{false, 0, 0, 0}, "MR0", 180, true},
      {{false, 0, 0, 0}, "MR90", 90, true},
      {{true, 0, 0, 0}, "MR90", 90, false},
  };
  for (const auto& c : cases) {
    const PlacedText placed = place_text(c.placement, parse_rotation(c.rot));
    EXPECT_EQ(placed.angle, c.angle) << c.rot << " " << c.placement.mirror;
    EXPECT_EQ(placed.mirror, c.mirror) << c.rot << " " << c.placement.mirror;
  }
}

TEST(FontMetrics, CapitalsAsHighAsTheSize) {
  // Proportional: 1.4 em; vector: the outline makes up the stroke beyond
  // the glyphs' own stems, and the pitch grows with size and stroke.
  const FontMetrics p = font_metrics(TextFont::kProportional, 2, 8);
  EXPECT_DOUBLE_EQ(p.em, 2.8);
  EXPECT_EQ(p.outline, 0);
  const FontMetrics thin = font_metrics(TextFont::kVector, 2.54, 8);
  EXPECT_EQ(thin.outline, 0);
  EXPECT_NEAR(thin.em * 0.729, 2.54, 1e-3);
  const FontMetrics bold = font_metrics(TextFont::kVector, 7.62, 20);
  EXPECT_GT(bold.outline, 0.5);
  EXPECT_NEAR(bold.em * 0.729 + bold.outline, 7.62, 1e-3);
  EXPECT_NEAR(bold.pitch, 7.03, 0.05);  // as EAGLE prints "SD CARD"
}

TEST(DrawText, WritesRotationWithTwoDecimalsAndEscapes) {
  std::string body;
  TextSpec spec;
  spec.text = "A<&>\"B";
  spec.colour = "#141414";
  spec.x = 1.5;
  spec.y = -0.0;
  spec.size = 1.778;
  spec.angle = 90;
  draw_text(body, " data-cref=\"U1\"", spec);
  EXPECT_EQ(body,
            "<text data-cref=\"U1\" x=\"1.500\" y=\"-0.000\" font-size=\"2.489\" "
            "font-family=\"Helvetica,Arial,sans-serif\" fill=\"#141414\" "
            "text-anchor=\"start\" "
            "transform=\"rotate(-90.00 1.500 -0.000)\">A&lt;&amp;&gt;&quot;B</text>");
  // The vector font: monospace spaced to EAGLE's pitch, thickened to its
  // stroke where the glyphs' own stems are thinner.
  std::string vector;
  spec.text = "AB";
  spec.angle = 0;
  spec.size = 7.62;
  spec.ratio = 20;
  spec.font = TextFont::kVector;
  draw_text(vector, "", spec);
  EXPECT_NE(vector.find("letter-spacing=\""), std::string::npos) << vector;
  EXPECT_NE(vector.find("stroke=\"#141414\" stroke-width=\""), std::string::npos) << vector;
  EXPECT_EQ(vector.find("font-family"), std::string::npos) << vector;
  spec.font = TextFont::kProportional;
  spec.size = 1.778;
  spec.text = "A<&>\"B";
  std::string small_angle;
  spec.angle = 0.01;
  draw_text(small_angle, "", spec);
  EXPECT_EQ(small_angle.find("transform"), std::string::npos);
  std::string empty;
  spec.text = "";
  draw_text(empty, "", spec);
  EXPECT_EQ(empty, "");
}

TEST(DrawPrimitive, SymbolAndPlainShapes) {
  struct Case {
    const char* xml;
    const char* colour;
    const char* ref;
    Placement placement;
    const char* want;
    size_t points;
  };
  const Case cases[] = {
      {R"(<wire x1="0" y1="0" x2="1" y2="2" width="0.1" layer="92"/>)", "#b11313", "U1", {},
       R"(<line data-cref="U1" x1="0.000" y1="-0.000" x2="1.000" y2="-2.000" stroke="#b11313" stroke-width="0.203" stroke-linecap="round"/>)",
       2},
      {R"(<wire x1="0" y1="0" x2="1" y2="0" width="nan" layer="94"/>)", "#444444", "", {},
       R"(<line x1="0.000" y1="-0.000" x2="1.000" y2="-0.000" stroke="#b11313" stroke-width="0.203" stroke-linecap="round"/>)",
       2},
      // Rectangles are filled; one turned by its own rot turns about its centre.
      {R"(<rectangle x1="2" y1="3" x2="-1" y2="1" layer="94"/>)", "#444444", "", {},
       R"(<rect x="-1.000" y="-3.000" width="3.000" height="2.000" fill="#b11313"/>)", 2},
      {R"(<rectangle x1="2" y1="3" x2="-1" y2="1" layer="94" rot="R90"/>)", "#444444", "", {},
       R"(<path d="M -0.500 -3.500 L -0.500 -0.500 L 1.500 -0.500 L 1.500 -3.500 Z" fill="#b11313"/>)",
       4},
      // A curved wire is an arc: +90° turns counter-clockwise (y up), so it
      // bulges below the chord on the sheet; a mirrored placement turns it
      // the other way.
      {R"(<wire x1="0" y1="0" x2="2" y2="0" width="0.254" curve="90"/>)", "#444444", "", {},
       R"(<path d="M 0.000 -0.000 A 1.414 1.414 0 0 1 2.000 -0.000" fill="none" stroke="#444444" stroke-width="0.254" stroke-linecap="round"/>)",
       3},
      {R"(<wire x1="0" y1="0" x2="2" y2="0" width="0.254" curve="90"/>)", "#444444", "",
       {true, 0, 0, 0},
       R"(<path d="M 0.000 -0.000 A 1.414 1.414 0 0 0 -2.000 -0.000" fill="none" stroke="#444444" stroke-width="0.254" stroke-linecap="round"/>)",
       3},
      // A long-dashed wire keeps EAGLE's dashes.
      {R"(<wire x1="0" y1="0" x2="2" y2="0" width="0.3" style="longdash"/>)", "#444444", "", {},
       R"(<line x1="0.000" y1="-0.000" x2="2.000" y2="-0.000" stroke="#444444" stroke-width="0.300" stroke-dasharray="2.580 1.500" stroke-linecap="round"/>)",
       2},
      {R"(<wire x1="0" y1="0" x2="2" y2="0" curve="270"/>)", "#444444", "", {},
       R"(<path d="M 0.000 -0.000 A 1.414 1.414 0 1 1 2.000 -0.000" fill="none" stroke="#444444" stroke-width="0.203" stroke-linecap="round"/>)",
       3},
      {R"(<circle x="1" y="1" radius="2" width="0" layer="95"/>)", "#444444", "", {false, 10, 0, 0},
       R"(<circle cx="11.000" cy="-1.000" r="2.000" fill="#141414"/>)", 2},
      {R"(<circle x="1" y="1" radius="2" width="0.1" layer="95"/>)", "#444444", "", {false, 10, 0, 0},
       R"(<circle cx="11.000" cy="-1.000" r="2.000" fill="none" stroke="#141414" stroke-width="0.203"/>)",
       2},
      {R"(<polygon pour="solid"><vertex x="0" y="0"/><vertex x="1" y="0" curve="90"/></polygon>)",
       "#444444", "", {},
       R"(<path d="M 0.000 -0.000 L 1.000 -0.000 Z" fill="#444444" stroke="#444444" stroke-width="0.203" stroke-linejoin="round"/>)",
       2},
      {R"(<polygonshape pour="hatch" width="0.4"><vertex x="0" y="0"/><vertex x="1" y="0"/><vertex x="1" y="1"/></polygonshape>)",
       "#444444", "", {},
       R"(<path d="M 0.000 -0.000 L 1.000 -0.000 L 1.000 -1.000 Z" fill="#444444" stroke="#444444" stroke-width="0.400" stroke-linejoin="round"/>)",
       3},
      {R"(<polygon><vertex x="0" y="0"/></polygon>)", "#444444", "", {}, "", 0},
      {R"(<text x="0" y="0" layer="95">&gt;PART</text>)", "#444444", "", {}, "", 0},
      {R"(<text x="0" y="0" layer="95">&gt;LAST_DATE_TIME</text>)", "#444444", "", {}, "", 0},
      {R"(<text x="0" y="0" layer="95">  </text>)", "#444444", "", {}, "", 0},
      {R"(<text x="1" y="2" size="2" layer="94" align="center">A&gt;B</text>)", "#444444", "U1",
       {true, 0, 0, 0},
       R"(<text data-cref="U1" x="-1.000" y="-1.000" font-size="2.800" font-family="Helvetica,Arial,sans-serif" fill="#b11313" text-anchor="middle">A&gt;B</text>)",
       4},
      {R"(<pad x="0" y="0"/>)", "#444444", "", {}, "", 0},
  };
  for (const auto& c : cases) {
    pugi::xml_document doc;
    std::string body;
    PointList points;
    draw_primitive(body, parse_element(doc, c.xml), c.colour, c.ref, c.placement, points);
    EXPECT_EQ(body, c.want) << c.xml;
    EXPECT_EQ(points.size(), c.points) << c.xml;
  }
}

// The extent of the points a writer added.
Extent extent_of(const PointList& points) {
  Extent e;
  e.add_all(points);
  return e;
}

TEST(DrawPrimitive, TextBoxCountsCharactersAndAddsPlacementAngle) {
  pugi::xml_document doc;
  std::string body;
  PointList points;
  // 90° of its own plus 90° of the placement: drawn upright, anchored at its
  // top right, so the box lies left of and below the anchor.
  draw_primitive(body, parse_element(doc, "<text x=\"0\" y=\"0\" rot=\"R90\">\xC3\xA9t\xC3\xA9</text>"),
                 "#444444", "", {false, 0, 0, 90}, points);
  const Extent e = extent_of(points);
  // Three characters of the proportional font's pitch (1.4 em, 0.55 em each).
  EXPECT_NEAR(e.min_x, -3 * 1.4 * 1.4 * 0.55, 1e-9);
  EXPECT_NEAR(e.max_x, 0, 1e-9);
  EXPECT_NEAR(e.min_y, 0, 1e-9);
  EXPECT_NEAR(e.max_y, 1.4, 1e-9);
  // Hanging from the anchor: the baseline a capital's height below it.
  EXPECT_NE(body.find("y=\"1.400\""), std::string::npos) << body;
  EXPECT_NE(body.find("text-anchor=\"end\""), std::string::npos) << body;
}

TEST(NetWriters, WireJunctionAndPlainLabel) {
  pugi::xml_document doc;
  std::string body;
  PointList points;
  draw_net_wire(body, parse_element(doc, R"(<wire x1="1" y1="2" x2="3" y2="4" width="0.4"/>)"),
                "A&B<1>", points);
  EXPECT_EQ(body,
            R"(<line class="vexo-wire" data-net="A&amp;B&lt;1&gt;" x1="1.000" y1="-2.000" x2="3.000" y2="-4.000" stroke="#1a9648" stroke-width="0.400" stroke-linecap="round"/>)");
  body.clear();
  draw_junction(body, parse_element(doc, R"(<junction x="1" y="0"/>)"), "A&B");
  EXPECT_EQ(body, R"(<circle data-net="A&amp;B" cx="1.000" cy="-0.000" r="0.5" fill="#1a9648"/>)");
  body.clear();
  points.clear();
  // The label shows its raw name, overbar and all, standing on its anchor;
  // data-net carries the id.
  draw_net_label(body, parse_element(doc, R"(<label x="10" y="20" xref="no"/>)"), "!N", "N",
                 points);
  EXPECT_EQ(body,
            R"(<text data-net="N" x="10.000" y="-20.000" font-size="2.489" font-family="Helvetica,Arial,sans-serif" fill="#1a9648" text-anchor="start"><tspan text-decoration="overline">N</tspan></text>)");
  // The label covers its text, one character wide, not a fixed area.
  const Extent e = extent_of(points);
  EXPECT_DOUBLE_EQ(e.min_x, 10);
  EXPECT_DOUBLE_EQ(e.max_x, 10 + 1.778 * 1.4 * 0.55);
  EXPECT_DOUBLE_EQ(e.min_y, -20 - 1.778);
  EXPECT_DOUBLE_EQ(e.max_y, -20);
}

TEST(NetWriters, BusWiresAndLabels) {
  pugi::xml_document doc;
  std::string body;
  PointList points;
  draw_bus(body,
           parse_element(doc, R"(<bus name="D[0..7]"><segment>)"
                              R"(<wire x1="0" y1="0" x2="0" y2="10" width="0.762"/>)"
                              R"(<label x="0" y="10" size="1.778"/></segment></bus>)"),
           {}, points);
  EXPECT_EQ(body.find("data-net"), std::string::npos) << body;
  EXPECT_NE(body.find(R"(<line x1="0.000" y1="-0.000" x2="0.000" y2="-10.000" stroke="#2f55b4" stroke-width="0.762")"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(R"(fill="#2f55b4" text-anchor="start">D[0..7]</text>)"), std::string::npos)
      << body;
  EXPECT_GE(points.size(), 6u);  // the wire's ends and the label's corners
}

TEST(NetWriters, CrossReferenceFlag) {
  pugi::xml_document doc;
  std::string body;
  PointList points;
  draw_net_label(body, parse_element(doc, R"(<label x="0" y="0" size="1" xref="YES"/>)"), "A!B!",
                 "AB", points);
  // s = 1.4, w = 2·1.4·0.62 + 0.98 = 2.716 (marks take no room), h = 0.945.
  EXPECT_EQ(body,
            "<path data-net=\"AB\" d=\"M 0.000 0.000 L 0.945 -0.945 L 3.661 -0.945 L 3.661 0.945 "
            "L 0.945 0.945 Z\" fill=\"none\" stroke=\"#8a8f98\" stroke-width=\"0.18\"/>"
            "<text data-net=\"AB\" x=\"2.303\" y=\"0.000\" font-size=\"1.400\" fill=\"#141414\" "
            "text-anchor=\"middle\" dominant-baseline=\"central\">A<tspan "
            "text-decoration=\"overline\">B</tspan></text>");
  EXPECT_EQ(points.size(), 5u);
  body.clear();
  draw_net_label(body, parse_element(doc, R"(<label x="0" y="0" rot="R180" xref="yes"/>)"), "AB",
                 "AB", points);
  // At 180° the outline points left and the text is not turned upside down.
  EXPECT_NE(body.find("L -"), std::string::npos) << body;
  EXPECT_EQ(body.find("transform"), std::string::npos) << body;
  body.clear();
  draw_net_label(body, parse_element(doc, R"(<label x="0" y="0" rot="R90" xref="yes"/>)"), "AB",
                 "AB", points);
  EXPECT_NE(body.find("transform=\"rotate(90.00 "), std::string::npos) << body;
}

TEST(Overbars, MarksToggleAnOverline) {
  struct Case {
    const char* raw;
    const char* stripped;
    const char* drawn;
  };
  const char* over = "<tspan text-decoration=\"overline\">";
  const Case cases[] = {
      {"RESET", "RESET", "RESET"},
      {"!RESET", "RESET", "{RESET}"},
      {"!CS!/x", "CS/x", "{CS}/x"},
      {"A!B&!C", "AB&C", "A{B&amp;}C"},
      {"!!X", "X", "X"},
      {"Done!", "Done", "Done"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_overbars(c.raw), c.stripped) << c.raw;
    std::string want;
    for (const char* p = c.drawn; *p; ++p) {
      if (*p == '{') {
        want += over;
      } else if (*p == '}') {
        want += "</tspan>";
      } else {
        want += *p;
      }
    }
    std::string drawn;
    append_marked_text(drawn, c.raw);
    EXPECT_EQ(drawn, want) << c.raw;
  }
}

TEST(DrawText, LineBreaksStackLinesByAlignment) {
  // Size 2, default distance 50 %: lines 3 apart. Bottom-aligned blocks end
  // on the anchor; top-aligned ones hang from it (first baseline a capital
  // below), centred ones straddle it.
  struct Case {
    const char* align;
    double angle;
    const char* ys;  // the tspans' y, in order
  };
  const Case cases[] = {
      {"bottom-left", 0, "4.000 7.000 10.000"},
      {"top-left", 0, "12.000 15.000 18.000"},
      {"center", 0, "8.000 11.000 14.000"},
      // Turned 180° to read upright, bottom becomes top: the first line
      // still comes first.
      {"bottom-left", 180, "12.000 15.000 18.000"},
  };
  for (const auto& c : cases) {
    TextSpec spec;
    spec.text = "one\r\n!two!\nthree";
    spec.colour = "#444444";
    spec.x = 5;
    spec.y = 10;
    spec.size = 2;
    spec.angle = c.angle;
    spec.align = c.align;
    std::string body;
    draw_text(body, "", spec);
    std::string ys;
    for (size_t at = body.find("<tspan x=\"5.000\" y=\""); at != std::string::npos;
         at = body.find("<tspan x=\"5.000\" y=\"", at + 1)) {
      if (!ys.empty()) ys += ' ';
      ys += body.substr(at + 20, body.find('"', at + 20) - at - 20);
    }
    EXPECT_EQ(ys, c.ys) << c.align << " " << c.angle << "\n" << body;
    EXPECT_NE(body.find("<tspan text-decoration=\"overline\">two</tspan>"), std::string::npos);
    // The box covers three lines (2 + 2·3 high), five characters wide.
    PointList points;
    add_text_box(points, spec);
    const Extent e = extent_of(points);
    EXPECT_NEAR(e.max_y - e.min_y, 8, 1e-9) << c.align;
    EXPECT_NEAR(e.max_x - e.min_x, 5 * 2 * 1.4 * 0.55, 1e-9) << c.align;
  }
  // A wider line distance spreads the lines.
  TextSpec spec;
  spec.text = "a\nb";
  spec.colour = "#444444";
  spec.size = 2;
  spec.distance = 100;
  std::string body;
  draw_text(body, "", spec);
  EXPECT_NE(body.find("<tspan x=\"0.000\" y=\"-4.000\">a</tspan><tspan x=\"0.000\" "
                      "y=\"0.000\">b</tspan>"),
            std::string::npos)
      << body;
}

TEST(DrawPrimitive, FramePlaceholdersShowTheirValues) {
  struct Case {
    const char* text;
    const char* shown;  // empty: nothing drawn
  };
  const Case cases[] = {
      {"&gt;DRAWING_NAME", "board"}, {"&gt;sheet", "2/3"},      {"&gt;SHEETS", "3"},
      {"&gt;LAST_DATE_TIME", ""},    {"&gt;NAME", ""},          {"&gt;GATE", ""},
  };
  SheetFields fields;
  fields.drawing_name = "board";
  fields.sheet = 2;
  fields.sheets = 3;
  for (const auto& c : cases) {
    pugi::xml_document doc;
    std::string body;
    PointList points;
    const std::string xml = std::string("<text x=\"1\" y=\"1\">") + c.text + "</text>";
    draw_primitive(body, parse_element(doc, xml.c_str()), "#444444", "", {}, points, fields);
    if (*c.shown) {
      EXPECT_NE(body.find(std::string(">") + c.shown + "</text>"), std::string::npos) << body;
    } else {
      EXPECT_EQ(body, "") << c.text;
      EXPECT_TRUE(points.empty()) << c.text;
    }
  }
  fields.date = "4/30/17 3:59 AM";
  pugi::xml_document doc;
  std::string body;
  PointList points;
  draw_primitive(body, parse_element(doc, "<text>&gt;LAST_DATE_TIME</text>"), "#444444", "", {},
                 points, fields);
  EXPECT_NE(body.find(">4/30/17 3:59 AM</text>"), std::string::npos) << body;
}

}  // namespace
}  // namespace vexo::eagle_sch
