// Texts, shapes and colours drawn as Altium prints them: turns and
// justification, the font table, arcs by their angles, each record's own
// colour and fill (fills under outlines), line ends.
#include <gtest/gtest.h>

#include "altium_sch/altium_sch.h"
#include "altium_sch/cfb_writer_testing.h"
#include "altium_sch/draw.h"
#include "sheet/svg.h"

namespace vexo::altium_sch {
namespace {

std::string draw(const std::string& payload, const DrawTarget& base = {}) {
  std::string body;
  std::vector<sheet::Point> sheet_points, component_points;
  DrawTarget t = base;
  t.body = &body;
  t.sheet_points = &sheet_points;
  t.component_points = &component_points;
  draw_record(parse_record(payload), t);
  return body;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string kAt = "|LOCATION.X=100|LOCATION.Y=200";  // sheet (25.400, -50.800)

// A text turned 180° reads left to right, anchored at its right end; one
// turned 270° reads upwards like one turned 90°, its justification flipped.
TEST(DrawStyledText, TurnsAndJustificationAsAltiumPrintsThem) {
  struct Case { const char* extra; const char* attributes; };
  const Case cases[] = {
      {"", R"(fill="#0000c8">)"},
      {"|ORIENTATION=2", R"(fill="#0000c8" text-anchor="end" dominant-baseline="hanging">)"},
      // Bottom-justified texts stand their descent (0.23 font sizes) above
      // the anchor.
      {"|ORIENTATION=1", R"x(x="24.917" y="-50.800" font-size="2.100" fill="#0000c8" transform="rotate(-90 24.917 -50.800)">)x"},
      {"", R"(x="25.400" y="-51.283" font-size="2.100" fill="#0000c8">)"},
      {"|ORIENTATION=3", R"x(fill="#0000c8" text-anchor="end" dominant-baseline="hanging" transform="rotate(-90 25.400 -50.800)">)x"},
      {"|JUSTIFICATION=5", R"(fill="#0000c8" text-anchor="end" dominant-baseline="central">)"},
      {"|JUSTIFICATION=5|ORIENTATION=2", R"(fill="#0000c8" dominant-baseline="central">)"},
      {"|JUSTIFICATION=7", R"(fill="#0000c8" text-anchor="middle" dominant-baseline="hanging">)"},
      {"|JUSTIFICATION=99", R"(fill="#0000c8" text-anchor="end" dominant-baseline="hanging">)"},
  };
  for (const auto& c : cases) {
    const std::string body = draw("|RECORD=4|TEXT=Hi" + kAt + c.extra);
    EXPECT_TRUE(has(body, c.attributes)) << c.extra << "\n" << body;
  }
}

// Sizes and faces come from the sheet's font table; a sans text is held to
// the width Altium prints it at; colours from COLOR.
TEST(DrawStyledText, FontTableAndColour) {
  const SchRecord sheet = parse_record(
      "|RECORD=31|SYSTEMFONT=1|SIZE1=10|FONTNAME1=Times New Roman|SIZE2=24|FONTNAME2=Avenir LT 55 Roman");
  DrawTarget t;
  t.sheet = &sheet;
  t.sheet_family = font_family("Times New Roman");
  const std::string own = draw("|RECORD=25|TEXT=VCC|FONTID=2|COLOR=128" + kAt, t);
  EXPECT_TRUE(has(own, R"(font-size="5.136" fill="#800000" font-family="Avenir LT 55 Roman, sans-serif" textLength="10.370" lengthAdjust="spacingAndGlyphs">VCC</text>)"))
      << own;
  const std::string system = draw("|RECORD=4|TEXT=a|FONTID=1" + kAt, t);
  EXPECT_TRUE(has(system, R"(font-size="2.140" fill="#0000c8">a</text>)")) << system;
  EXPECT_EQ(font_family("Courier New"), "Courier New, monospace");
  EXPECT_EQ(font_family("Arial"), "Arial, sans-serif");
  EXPECT_EQ(font_family(""), "");
}

TEST(DrawShapes, ArcsByTheirAngles) {
  struct Case { std::string payload; std::string want; };
  const Case cases[] = {
      // A quarter arc from 0° to 90° anticlockwise: from the right to the top.
      {"|RECORD=12|RADIUS=10|STARTANGLE=0.000|ENDANGLE=90.000",
       R"(d="M 27.940 -50.800 A 2.540 2.540 0 0 0 25.400 -53.340")"},
      // Three quarters take the large arc; an arc across 0° wraps.
      {"|RECORD=12|RADIUS=10|STARTANGLE=90|ENDANGLE=0",
       R"(d="M 25.400 -53.340 A 2.540 2.540 0 1 0 27.940 -50.800")"},
      {"|RECORD=11|RADIUS=10|SECONDARYRADIUS=20|STARTANGLE=270|ENDANGLE=90",
       R"(d="M 25.400 -45.720 A 2.540 5.080 0 0 0 25.400 -55.880")"},
      // Equal angles, or none, draw the whole curve.
      {"|RECORD=12|RADIUS=10|ENDANGLE=360.000", R"(<ellipse cx="25.400" cy="-50.800" rx="2.540" ry="2.540")"},
      {"|RECORD=12|RADIUS=10", R"(<ellipse cx="25.400" cy="-50.800" rx="2.540" ry="2.540")"},
  };
  for (const auto& c : cases) {
    const std::string body = draw(c.payload + kAt);
    EXPECT_TRUE(has(body, c.want)) << c.payload << "\n" << body;
    EXPECT_FALSE(has(body, "<circle")) << c.payload;
  }
}

TEST(DrawShapes, OwnColourAndFillUnderOutlines) {
  std::string fills;
  DrawTarget t;
  t.fills = &fills;
  const std::string rect = draw("|RECORD=14" + kAt +
                                    "|CORNER.X=120|CORNER.Y=220|ISSOLID=T|AREACOLOR=11599871|COLOR=16711680|LINEWIDTH=1",
                                t);
  EXPECT_TRUE(has(fills, R"(fill="#ffffb0" stroke="none"/>)")) << fills;
  EXPECT_TRUE(has(rect, R"(fill="none" stroke="#0000ff" stroke-width="0.254"/>)")) << rect;
  fills.clear();
  const std::string hollow = draw("|RECORD=8|RADIUS=10|SECONDARYRADIUS=10|AREACOLOR=255" + kAt, t);
  EXPECT_TRUE(fills.empty()) << "not solid";
  EXPECT_TRUE(has(hollow, R"(fill="none")"));
  // A whole sheet: a body fill written after a pin still lies under it.
  const std::string svg =
      render_file_header(testing::record_stream({
                             "|HEADER=x",
                             "|RECORD=1|LOCATION.X=0|LOCATION.Y=0",
                             "|RECORD=2|OWNERINDEX=0|LOCATION.X=10|PINLENGTH=10|PINCONGLOMERATE=8|NAME=IN",
                             "|RECORD=14|OWNERINDEX=0|CORNER.X=10|CORNER.Y=10|ISSOLID=T|AREACOLOR=11599871",
                         }))
          ->svg;
  ASSERT_TRUE(has(svg, "#ffffb0")) << svg;
  EXPECT_LT(svg.find("#ffffb0"), svg.find(">IN</text>"));
}

TEST(DrawShapes, LineEndsOnPolylines) {
  const std::string line = "|RECORD=6|LOCATIONCOUNT=2|X1=100|Y1=200|X2=140|Y2=200|COLOR=255";
  struct Case { const char* extra; const char* want; };
  const Case cases[] = {
      {"|ENDLINESHAPE=2", R"(<path d="M 35.052 -50.546 L 35.560 -50.800 L 35.052 -51.054 Z" fill="#ff0000" stroke="none"/>)"},
      {"|ENDLINESHAPE=1", R"(<path d="M 35.052 -50.546 L 35.560 -50.800 L 35.052 -51.054" fill="none" stroke="#ff0000")"},
      {"|ENDLINESHAPE=3", R"(<path d="M 35.560 -50.546 L 35.052 -50.800 L 35.560 -51.054" fill="none")"},
      {"|STARTLINESHAPE=5", R"(<circle cx="25.400" cy="-50.800" r="0.254" fill="#ff0000"/>)"},
      {"|STARTLINESHAPE=6|LINESHAPESIZE=1", R"(<rect x="24.892" y="-51.308" width="1.016" height="1.016" fill="#ff0000"/>)"},
  };
  for (const auto& c : cases) {
    const std::string body = draw(line + c.extra, DrawTarget{});
    EXPECT_TRUE(has(body, c.want)) << c.extra << "\n" << body;
  }
  EXPECT_EQ(draw(line).find("<path", 1), std::string::npos) << "no shape, no extra path";
}

// The sheet's own colour and system font reach the document.
TEST(RenderAltium, SheetColourAndFont) {
  const std::string cream = render_file_header(testing::record_stream({"|HEADER=x", "|RECORD=31"}))->svg;
  EXPECT_TRUE(has(cream, R"(fill="#fffcf8"/>)")) << cream;
  const std::string own = render_file_header(testing::record_stream(
                                                 {"|HEADER=x", "|RECORD=31|AREACOLOR=16777215|SYSTEMFONT=2|FONTNAME2=Avenir"}))
                              ->svg;
  EXPECT_TRUE(has(own, R"(font-family="Avenir, sans-serif")")) << own;
  EXPECT_TRUE(has(own, R"(fill="#ffffff"/>)"));
}

}  // namespace
}  // namespace vexo::altium_sch

namespace vexo::altium_sch {
namespace {

// "=DocumentName" and the title block's File show the file's own name
// unless the sheet holds one ("*" holds none).
TEST(RenderAltium, FileNameFillsDocumentName) {
  const std::vector<std::string> records = {
      "|HEADER=x", "|RECORD=31|TITLEBLOCKON=T|SHEETSTYLE=10",
      "|RECORD=4|LOCATION.X=10|LOCATION.Y=10|TEXT==DocumentName"};
  const std::string svg = render_file_header(testing::record_stream(records), "/designs/a/Power.SchDoc")->svg;
  EXPECT_EQ(count_of(svg, ">Power.SchDoc</text>"), 2u) << svg;
  std::vector<std::string> unset = records;
  unset.push_back("|RECORD=41|NAME=DocumentName|TEXT=*|ISHIDDEN=T");
  EXPECT_EQ(count_of(render_file_header(testing::record_stream(unset), "Power.SchDoc")->svg, ">Power.SchDoc</text>"), 2u);
  std::vector<std::string> held = records;
  held.push_back("|RECORD=41|NAME=DocumentName|TEXT=Kept.SchDoc|ISHIDDEN=T");
  const std::string kept = render_file_header(testing::record_stream(held), "C:\\x\\Power.SchDoc")->svg;
  EXPECT_EQ(kept.find("Power.SchDoc"), std::string::npos);
  EXPECT_NE(kept.find(">Kept.SchDoc</text>"), std::string::npos);
  EXPECT_NE(render_file_header(testing::record_stream(records), "")->svg.find(">=DocumentName</text>"),
            std::string::npos);
}

}  // namespace
}  // namespace vexo::altium_sch
