// The drawers of ports, sheet furniture, buses, no-ERC marks and beziers.
#include <gtest/gtest.h>

#include "altium_sch/draw.h"
#include "sheet/svg.h"

namespace vexo::altium_sch {
namespace {

// Drawn holds what one draw call wrote: the SVG body and the sheet points. The component vector is
// never wired into the target by draw below, so it stays empty.
struct Drawn {
  std::string body;
  std::vector<sheet::Point> sheet, component;
};

// The target starts as a copy of base, so a test's port_connected, net, sheet or params reach the
// drawer. Body and sheet_points are then pointed at this Drawn's own fresh buffers, so each call
// starts from empty output.
Drawn draw(const std::string& payload, const DrawTarget& base = {}) {
  Drawn d;
  DrawTarget t = base;
  t.body = &d.body;
  t.sheet_points = &d.sheet;
  draw_record(parse_record(payload), t);
  return d;
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Each search restarts one character past the last match's start, so overlapping occurrences are
// counted too.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DrawPort, ShapeFollowsDirectionAndConnection) {
  // A 50-unit port from (25.4, -25.4) to (38.1, -25.4), half-height 1.27.
  const std::string port = "|RECORD=18|LOCATION.X=100|LOCATION.Y=100|WIDTH=50|NAME=SDA";
  // With no pointed end the outline has only the four rectangle corners, so the sheet-point check
  // below expects 4 rather than 5.
  const std::string flat = R"(<path d="M 25.400 -26.670 L 25.400 -24.130 L 38.100 -24.130 L 38.100 -26.670 Z")";
  // The tip is min(half, length / 2) = min(1.27, 6.35) = 1.27. Pointing end a therefore insets its
  // corners to 25.4 + 1.27 = 26.67, with the tip vertex at the end itself, (25.4, -25.4).
  const std::string left = R"(<path d="M 26.670 -26.670 L 25.400 -25.400 L 26.670 -24.130 L 38.100 -24.130 L 38.100 -26.670 Z")";
  const std::string right = R"(<path d="M 25.400 -26.670 L 25.400 -24.130 L 36.830 -24.130 L 38.100 -25.400 L 36.830 -26.670 Z")";
  // Per port_points, bit 2 of connected marks the far end as connected and bit 1 the near end. A
  // value of 0 is treated like bit 2, which is why the input with nothing connected matches the
  // input with bit 2 set.
  struct Case { std::string extra; uint8_t connected; std::string outline; };
  const Case cases[] = {
      {"", 2, flat},                      // unspecified
      {"|IOTYPE=1", 2, left},             // output: away from the wire at the far end
      {"|IOTYPE=1", 1, right},
      {"|IOTYPE=2", 2, right},            // input: towards the wire
      {"|IOTYPE=2", 0, right},            // nothing connected: as if at the far end
      {"|IOTYPE=1|STYLE=2", 2, right},    // an explicit style wins
  };
  for (const auto& c : cases) {
    DrawTarget t;
    t.port_connected = c.connected;
    const Drawn d = draw(port + c.extra, t);
    EXPECT_TRUE(has(d.body, c.outline)) << c.extra << " " << int(c.connected) << "\n" << d.body;
    EXPECT_TRUE(has(d.body, R"(fill="#ffff80" stroke="#800000")")) << c.extra;
    // Each pointed end adds one tip vertex, and every outline vertex becomes a sheet point.
    EXPECT_EQ(d.sheet.size(), c.outline == flat ? 4u : 5u) << c.extra;
  }
  DrawTarget t;
  t.net = "SDA";
  // ALIGNMENT=1 places the name at a.x + half + 0.5 = 25.4 + 1.27 + 0.5 = 27.17, anchored at its
  // start. The colour integers read low byte as red, so 255 gives #ff0000 and 16711680 gives
  // #0000ff.
  const Drawn named = draw(port + "|ALIGNMENT=1|AREACOLOR=255|TEXTCOLOR=16711680", t);
  EXPECT_TRUE(has(named.body, R"(<g data-net="SDA"><path)"));
  EXPECT_TRUE(has(named.body, R"(fill="#ff0000")"));
  EXPECT_TRUE(has(named.body, R"(<text x="27.170" y="-25.400" font-size="2.1" fill="#0000ff" text-anchor="start" dominant-baseline="middle">SDA</text></g>)"));
}

TEST(DrawTextFrame, WrapsToTheFrameInItsFontSize) {
  // 100 × 50 units; font 1 is 10 (2.14 mm printed), so 25.4 − 2·1.27 mm
  // holds 10.7 ems of the printed face a line.
  const SchRecord sheet = parse_record("|RECORD=31|SIZE1=10");
  DrawTarget t;
  t.sheet = &sheet;
  const std::string frame = "|LOCATION.X=100|LOCATION.Y=100|CORNER.X=200|CORNER.Y=150|FONTID=1|ALIGNMENT=1";
  const Drawn d = draw("|RECORD=28" + frame + "|WORDWRAP=T|TEXT=aaaa bbbb cccc dddd eeee~1~1ffff", t);
  EXPECT_EQ(count(d.body, "<text"), 3u) << d.body;
  EXPECT_TRUE(has(d.body, R"(y="-34.198" font-size="2.140" fill="#000000" text-anchor="start">aaaa bbbb cccc dddd</text>)")) << d.body;
  EXPECT_TRUE(has(d.body, ">eeee</text>"));
  EXPECT_FALSE(has(d.body, "<rect")) << "neither solid nor bordered";
  EXPECT_EQ(d.sheet.size(), 5u) << "frame corners and each drawn line";
  // Fill and border are drawn apart (the fill under everything); clipping
  // keeps lines inside; no wrap keeps a line.
  std::string fills;
  // The copy keeps the sheet's font table and adds a separate fills buffer. The solid fill goes
  // there instead of into the body, as the check below on the body confirms.
  DrawTarget layered = t;
  layered.fills = &fills;
  const Drawn boxed = draw("|RECORD=28" + frame + "|ISSOLID=T|SHOWBORDER=T|AREACOLOR=16777215|CLIPTORECT=T|TEXT=" +
                           std::string(200, 'x') + "~1b~1c~1d~1e~1f~1g~1h~1i~1j", layered);
  EXPECT_TRUE(has(fills, R"(fill="#ffffff" stroke="none")")) << fills;
  EXPECT_TRUE(has(boxed.body, R"(fill="none" stroke="#000000")"));
  EXPECT_FALSE(has(boxed.body, R"(fill="#ffffff")"));
  // The text asks for ten lines: the long run of x plus b through j. With clipping, only the lines
  // that fit the 12.7 mm tall frame are drawn.
  EXPECT_LT(count(boxed.body, "<text"), 10u);
  EXPECT_TRUE(has(boxed.body, ">" + std::string(200, 'x') + "</text>"));
  // With clipping on, only the two frame corners are recorded and no per-line points.
  EXPECT_EQ(boxed.sheet.size(), 2u);
  // Notes are left out of the printed sheet.
  const Drawn note = draw("|RECORD=209" + frame + "|SHOWBORDER=T|TEXT=Note", t);
  EXPECT_EQ(note.body, "");
  EXPECT_TRUE(note.sheet.empty());
}

TEST(DrawSheetFrame, BorderZonesAndTitleBlock) {
  // numbers is the highest zone number along the top and bottom edges, and letters is how many
  // zone letters run down the sides. Each label is expected twice, once on each opposite edge.
  struct Case { std::string sheet; std::string corner; size_t numbers, letters; };
  // Custom sizes are in units of 0.254 mm: CUSTOMX=2600 gives 660.4 mm wide and CUSTOMY=1550 gives
  // 393.7 mm high. Orientation 1 swaps Letter's width and height.
  const Case cases[] = {
      {"|SHEETSTYLE=10", R"(width="279.400" height="215.900")", 4, 4},          // Letter
      {"|SHEETSTYLE=12", R"(width="431.800" height="279.400")", 6, 4},          // Tabloid
      {"", R"(width="292.100" height="193.040")", 4, 4},                        // A4
      {"|SHEETSTYLE=10|WORKSPACEORIENTATION=1", R"(width="215.900" height="279.400")", 4, 4},
      {"|SHEETSTYLE=1|USECUSTOMSHEET=T|CUSTOMX=2600|CUSTOMY=1550|CUSTOMXZONES=6|CUSTOMYZONES=3",
       R"(width="660.400" height="393.700")", 6, 3},
  };
  for (const auto& c : cases) {
    const Drawn d = draw("|RECORD=31|BORDERON=T" + c.sheet);
    // The frame rectangle starts at x 0 with a negative y, because sheet y is negated when drawn.
    EXPECT_TRUE(has(d.body, R"(<rect x="0.000" y="-)" ) && has(d.body, c.corner)) << c.sheet << d.body;
    EXPECT_EQ(count(d.body, ">" + std::to_string(c.numbers) + "</text>"), 2u) << c.sheet;
    EXPECT_EQ(count(d.body, ">" + std::to_string(c.numbers + 1) + "</text>"), 0u) << c.sheet;
    // Zone letters start at A, so 4 letters make the last one 'D'.
    const std::string last_letter(1, static_cast<char>('A' + c.letters - 1));
    EXPECT_EQ(count(d.body, ">" + last_letter + "</text>"), 2u) << c.sheet;
    EXPECT_EQ(d.sheet.size(), 2u);
  }
  EXPECT_EQ(draw("|RECORD=31|SHEETSTYLE=10").body, "") << "border off, no title block";
  ParamMap params;
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"Title", "Motor driver"}, {"DocumentNumber", "MD-7"}, {"Revision", "C"},
           {"Date", "*"}, {"SheetNumber", "2"}, {"SheetTotal", "5"}, {"DrawnBy", "A&B"},
           {"DocumentName", "Drive.SchDoc"}}) {
    add_param(params, k, v);
  }
  DrawTarget t;
  t.params = &params;
  // The title block reads its fields through t.params. "Letter" comes from the sheet style, "2 of
  // 5" joins SheetNumber and SheetTotal, and the & in DrawnBy must come out escaped.
  const Drawn title = draw("|RECORD=31|TITLEBLOCKON=T|SHEETSTYLE=10", t);
  for (const char* want : {">Motor driver<", ">Letter<", ">MD-7<", ">C<", ">2 of 5<", ">A&amp;B<",
                           ">Drive.SchDoc<", ">Title<", ">Drawn By:<"}) {
    EXPECT_TRUE(has(title.body, want)) << want;
  }
  EXPECT_FALSE(has(title.body, ">*<")) << "an unset date shows nothing";
}

TEST(DrawConnectivityExtras, BusesEntriesNoErcAndBeziers) {
  // Coordinates convert at 0.254 mm a unit with y negated, so (10, 20) becomes (2.540, -5.080).
  // The bus path writes a space after every point, including the last.
  const Drawn bus = draw("|RECORD=26|LOCATIONCOUNT=2|X1=10|Y1=20|X2=20|Y2=20");
  EXPECT_EQ(bus.body, R"(<path d="M 2.540 -5.080 L 5.080 -5.080 " fill="none" stroke="#0000c8" stroke-width="0.6" stroke-linecap="round"/>)");
  const Drawn entry = draw("|RECORD=37|LOCATION.X=10|LOCATION.Y=20|CORNER.X=20|CORNER.Y=30");
  EXPECT_EQ(entry.body, R"(<line x1="2.540" y1="-5.080" x2="5.080" y2="-7.620" stroke="#0000c8" stroke-width="0.2"/>)");
  // A no-ERC mark is two crossing strokes in its own COLOR (65280 gives #00ff00). Its two sheet
  // points are the corners of the cross's box.
  const Drawn no_erc = draw("|RECORD=22|LOCATION.X=10|LOCATION.Y=20|COLOR=65280");
  EXPECT_EQ(count(no_erc.body, R"(stroke="#00ff00")"), 2u);
  EXPECT_EQ(no_erc.sheet.size(), 2u);
  // Four points make exactly one cubic segment: a move to the first point, then C through the
  // other three.
  const Drawn curve = draw("|RECORD=5|LOCATIONCOUNT=4|X1=0|Y1=0|X2=10|Y2=10|X3=20|Y3=10|X4=30|Y4=0");
  EXPECT_TRUE(has(curve.body, R"(d="M 0.000 -0.000 C 2.540 -2.540 5.080 -2.540 7.620 -0.000 ")"));
  // Fewer than four points fall back to straight segments.
  const Drawn short_curve = draw("|RECORD=5|LOCATIONCOUNT=2|X1=0|Y1=0|X2=10|Y2=10");
  EXPECT_TRUE(has(short_curve.body, R"(d="M 0.000 -0.000 L 2.540 -2.540 ")"));
  // Every drawer that wrote output here must also have recorded sheet points.
  for (const Drawn* d : {&bus, &entry, &curve}) EXPECT_FALSE(d->sheet.empty());
}

}  // namespace
}  // namespace vexo::altium_sch
