/*
 * Tests for draw_record. Each case builds one record from pipe-separated payload text and draws it
 * into a DrawTarget through the local draw helper. It then checks the exact SVG fragment written
 * to the body, together with the points reported to the sheet and, when the record has an owner,
 * to its component. Pins, plain shapes, wires, junctions, power ports and the text kinds are
 * covered. Expected coordinates use 0.254 mm per Altium unit with y negated.
 */
#include "altium_sch/draw.h"

#include <gtest/gtest.h>

#include "sheet/svg.h"

namespace vexo::altium_sch {
namespace {

// What one record drew: its fragment and the points it reported.
struct Drawn {
  // The SVG text draw_record appended; most cases compare it byte for byte.
  std::string body;
  // Points reported to the sheet's list and to the owning component's list. component stays empty
  // when the record is drawn without an owner, because no list is attached then.
  std::vector<sheet::Point> sheet, component;
};

// Draws one record given as payload text; `reference` set means the record
// has an owner with that reference ("" = an owner not yet named).
Drawn draw(const std::string& payload, std::optional<std::string> reference = "R1") {
  Drawn d;
  DrawTarget t;
  t.body = &d.body;
  t.sheet_points = &d.sheet;
  // Without a reference no component list is attached and no cref is set, so points can only reach
  // the sheet.
  if (reference) {
    t.component_points = &d.component;
    // An empty reference yields no data-cref attribute in the output, and "R&1" comes out escaped,
    // as the last text cases check.
    t.cref = cref_attribute(*reference);
  }
  // The payload goes through the same parse_record as real input, so these cases also exercise how
  // missing, empty or non-numeric fields parse.
  draw_record(parse_record(payload), t);
  return d;
}

// Renders points as "(x,y)" with three decimals, so a whole list compares as one string.
std::string points(const std::vector<sheet::Point>& ps) {
  std::string out;
  for (const auto& p : ps) out += "(" + sheet::fixed3(p.x) + "," + sheet::fixed3(p.y) + ")";
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching resumes one character past each match, so overlapping occurrences are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// 100 and 200 units times 0.254 mm give 25.4 and 50.8; the sheet negates y.
const std::string kAt = "|LOCATION.X=100|LOCATION.Y=200";  // sheet (25.400, -50.800)

// Names sit inside the body and numbers along the pin, both 7 units from the
// body end and reading away from it; pins on top and bottom edges turn their
// texts with them (reading upwards), names centred on the line, numbers
// standing on it.
TEST(DrawPin, TextsTurnWithThePinAndStandAsAltiumPrintsThem) {
  // flags is PINCONGLOMERATE. Its low two bits give the direction (0 right, 1 up, 2 left, 3 down),
  // and 24 sets both text bits, so values 24 to 27 show name and designator in each of the four
  // directions.
  struct Case { int flags; const char* end; const char* name; const char* designator; };
  const Case cases[] = {
      {24, R"(x2="27.940" y2="-50.800")",
       R"(<text data-cref="R1" x="23.622" y="-50.800" font-size="2.100" fill="#000000" text-anchor="end" dominant-baseline="central">A</text>)",
       R"(<text data-cref="R1" x="27.178" y="-51.283" font-size="2.100" fill="#000000">1</text>)"},
      {25, R"(x2="25.400" y2="-53.340")",
       R"x(<text data-cref="R1" x="25.400" y="-49.022" font-size="2.100" fill="#000000" text-anchor="end" dominant-baseline="central" transform="rotate(-90 25.400 -49.022)">A</text>)x",
       R"x(<text data-cref="R1" x="24.917" y="-52.578" font-size="2.100" fill="#000000" transform="rotate(-90 24.917 -52.578)">1</text>)x"},
      {26, R"(x2="22.860" y2="-50.800")",
       R"(<text data-cref="R1" x="27.178" y="-50.800" font-size="2.100" fill="#000000" dominant-baseline="central">A</text>)",
       R"(<text data-cref="R1" x="23.622" y="-51.283" font-size="2.100" fill="#000000" text-anchor="end">1</text>)"},
      {27, R"(x2="25.400" y2="-48.260")",
       R"x(<text data-cref="R1" x="25.400" y="-52.578" font-size="2.100" fill="#000000" dominant-baseline="central" transform="rotate(-90 25.400 -52.578)">A</text>)x",
       R"x(<text data-cref="R1" x="24.917" y="-49.022" font-size="2.100" fill="#000000" text-anchor="end" transform="rotate(-90 24.917 -49.022)">1</text>)x"},
  };
  for (const auto& c : cases) {
    // PINLENGTH 10 makes a 2.54 mm pin, so the tip lies at x 27.940 (right) or 22.860 (left), or
    // at y -53.340 (up) or -48.260 (down).
    const Drawn d = draw("|RECORD=2" + kAt + "|PINLENGTH=10|NAME=A|DESIGNATOR=1|PINCONGLOMERATE=" +
                         std::to_string(c.flags));
    const std::string line = std::string(R"(<line data-cref="R1" x1="25.400" y1="-50.800" )") +
                             c.end + R"( stroke="#000000" stroke-width="0.254"/>)";
    EXPECT_EQ(d.body, R"(<g data-cref="R1"><g data-pin="1" data-pin-name="A">)" + line + c.name +
                          c.designator + "</g></g>")
        << c.flags;
    EXPECT_EQ(d.sheet.size(), 2u);
    // Two pin ends, plus two corners for each of the two text boxes.
    EXPECT_EQ(d.component.size(), 6u) << "pin ends plus both text boxes";
  }
  // A pin of its own colour draws its line and texts in it.
  const Drawn red = draw("|RECORD=2" + kAt + "|PINLENGTH=10|NAME=A|PINCONGLOMERATE=8|COLOR=255");
  // COLOR 255 becomes #ff0000. With only bit 8 set, the count of 2 is the line's stroke plus one
  // text's fill.
  EXPECT_EQ(count(red.body, R"(#ff0000")"), 2u) << red.body;
}

TEST(DrawPin, FlagsAndEmptyTextsDecideWhatIsWritten) {
  struct Case { std::string extra; size_t texts; size_t component_points; };
  // Bits 8 and 16 each add one text, and bit 4 hides the whole pin, as in 28 and -1. A missing or
  // empty NAME or DESIGNATOR drops its text even when its bit is set. A non-numeric value reads as
  // no flags and leaves only the line. Component points are 2 for the line, 2 more per text box,
  // and 0 when the pin is hidden.
  const Case cases[] = {
      {"|PINCONGLOMERATE=0|NAME=A|DESIGNATOR=1", 0, 2},
      {"|PINCONGLOMERATE=16|NAME=A|DESIGNATOR=1", 1, 4},
      {"|PINCONGLOMERATE=8|NAME=A|DESIGNATOR=1", 1, 4},
      {"|PINCONGLOMERATE=24|DESIGNATOR=1", 1, 4},
      {"|PINCONGLOMERATE=24|NAME=|DESIGNATOR=", 0, 2},
      {"|PINCONGLOMERATE=-1|NAME=A|DESIGNATOR=1", 0, 0},  // all bits set: hidden
      {"|PINCONGLOMERATE=28|NAME=A|DESIGNATOR=1", 0, 0},  // hidden
      {"|PINCONGLOMERATE=x|NAME=A|DESIGNATOR=1", 0, 2},
  };
  for (const auto& c : cases) {
    const Drawn d = draw("|RECORD=2" + kAt + "|PINLENGTH=10" + c.extra);
    EXPECT_EQ(count(d.body, "<text"), c.texts) << c.extra;
    EXPECT_EQ(d.component.size(), c.component_points) << c.extra;
  }
  // PINLENGTH has no fractional companion; no owner means no cref.
  const Drawn d = draw("|RECORD=2|PINLENGTH=30|PINLENGTH_FRAC=99999|PINCONGLOMERATE=1", std::nullopt);
  // Orientation 1 points up, so the 30-unit length (7.620 mm) is taken off y. The 99999 fraction
  // changes nothing. With no DESIGNATOR, data-pin is empty.
  EXPECT_EQ(d.body, R"(<g data-pin=""><line x1="0.000" y1="-0.000" x2="0.000" y2="-7.620" stroke="#000000" stroke-width="0.254"/></g>)");
}

TEST(DrawShapes, PathsLinesRectanglesCircles) {
  // Kind 6 stays open and kind 7 closes with Z. Both need at least two vertices. Vertices stop at
  // the first missing Xi, so with LOCATIONCOUNT=5 the empty X2 and absent Y2 read as 0, and X4 is
  // never reached. CORNER.Y -40 with _FRAC -50000 is -40.5 units, 10.287 mm once negated.
  // Rectangles report LOCATION then CORNER but are drawn from the top-left. A radius of 0 or below
  // draws a 0.2 mm circle. SECONDARYRADIUS 20.5 units gives ry 5.207.
  struct Case { std::string payload; std::string want; std::string component; };
  const Case cases[] = {
      {"|RECORD=6|LOCATIONCOUNT=2|X1=10|Y1=20|X2=20|Y2=20",
       R"(<path data-cref="R1" d="M 2.540 -5.080 L 5.080 -5.080 " fill="none" stroke="#800000" stroke-width="0.150" stroke-linejoin="round"/>)",
       "(2.540,-5.080)(5.080,-5.080)"},
      {"|RECORD=7|LOCATIONCOUNT=3|X1=10|Y1=20|X2=20|Y2=20",
       R"(<path data-cref="R1" d="M 2.540 -5.080 L 5.080 -5.080 Z" fill="none" stroke="#800000" stroke-width="0.150"/>)",
       "(2.540,-5.080)(5.080,-5.080)"},
      {"|RECORD=7|LOCATIONCOUNT=5|X1=10|Y1=20|X2=|X4=1|Y4=1",
       R"(<path data-cref="R1" d="M 2.540 -5.080 L 0.000 -0.000 Z" fill="none" stroke="#800000" stroke-width="0.150"/>)",
       "(2.540,-5.080)(0.000,-0.000)"},
      {"|RECORD=6|LOCATIONCOUNT=1|X1=10|Y1=20|X2=20|Y2=20", "", ""},
      {"|RECORD=6|X1=10|Y1=20|X2=20|Y2=20", "", ""},
      {"|RECORD=13|LOCATION.X=10|LOCATION.Y=20|CORNER.X=30|CORNER.Y=-40|CORNER.Y_FRAC=-50000",
       R"(<line data-cref="R1" x1="2.540" y1="-5.080" x2="7.620" y2="10.287" stroke="#800000" stroke-width="0.150"/>)",
       "(2.540,-5.080)(7.620,10.287)"},
      {"|RECORD=14|LOCATION.X=20|LOCATION.Y=10|CORNER.X=10|CORNER.Y=30",
       R"(<rect data-cref="R1" x="2.540" y="-7.620" width="2.540" height="5.080" fill="none" stroke="#800000" stroke-width="0.150"/>)",
       "(5.080,-2.540)(2.540,-7.620)"},
      {"|RECORD=10|LOCATION.X=10|LOCATION.Y=10|CORNER.X=10|CORNER.Y=10",
       R"(<rect data-cref="R1" x="2.540" y="-2.540" width="0.000" height="0.000" rx="0.000" ry="0.000" fill="none" stroke="#800000" stroke-width="0.150"/>)",
       "(2.540,-2.540)(2.540,-2.540)"},
      {"|RECORD=12|LOCATION.X=10|LOCATION.Y=10|RADIUS=0",
       R"(<ellipse data-cref="R1" cx="2.540" cy="-2.540" rx="0.200" ry="0.200" fill="none" stroke="#800000" stroke-width="0.150"/>)",
       "(2.340,-2.740)(2.740,-2.340)"},
      {"|RECORD=8|LOCATION.X=10|LOCATION.Y=10|RADIUS=10|SECONDARYRADIUS=20|SECONDARYRADIUS_FRAC=50000",
       R"(<ellipse data-cref="R1" cx="2.540" cy="-2.540" rx="2.540" ry="5.207" fill="none" stroke="#800000" stroke-width="0.150"/>)",
       "(0.000,-7.747)(5.080,2.667)"},
      {"|RECORD=11|LOCATION.X=10|LOCATION.Y=10|RADIUS=-10",
       R"(<ellipse data-cref="R1" cx="2.540" cy="-2.540" rx="0.200" ry="0.200" fill="none" stroke="#800000" stroke-width="0.150"/>)",
       "(2.340,-2.740)(2.740,-2.340)"},
  };
  for (const auto& c : cases) {
    const Drawn d = draw(c.payload);
    EXPECT_EQ(d.body, c.want) << c.payload;
    EXPECT_EQ(points(d.component), c.component) << c.payload;
    // Owned shapes report the same points to the sheet as to the component.
    EXPECT_EQ(points(d.sheet), c.component) << c.payload;
  }
}

TEST(DrawShapes, WiresAndJunctionsNeverBelongToComponents) {
  // Even with an OWNERINDEX, a wire gets no cref and no component points; all three vertices go to
  // the sheet.
  const Drawn wire = draw("|RECORD=27|OWNERINDEX=0|LOCATIONCOUNT=3|X1=10|Y1=20|X2=20|Y2=20|X3=20|Y3=0");
  EXPECT_EQ(wire.body,
            R"(<path class="vexo-wire" d="M 2.540 -5.080 L 5.080 -5.080 L 5.080 -0.000 " fill="none" stroke="#0000c8" stroke-width="0.2" stroke-linecap="round"/>)");
  EXPECT_EQ(wire.sheet.size(), 3u);
  EXPECT_TRUE(wire.component.empty());
  const Drawn junction = draw("|RECORD=29" + kAt);
  EXPECT_EQ(junction.body, R"(<circle cx="25.400" cy="-50.800" r="0.4" fill="#0000c8"/>)");
  EXPECT_EQ(points(junction.sheet), "(25.400,-50.800)");
  EXPECT_TRUE(junction.component.empty());
  // Kinds that draw nothing, including an empty kind, also report no points, even with a TEXT
  // present.
  for (const char* kind : {"1", "45", "39", "99", ""}) {
    const Drawn d = draw(std::string("|RECORD=") + kind + kAt + "|TEXT=x");
    EXPECT_EQ(d.body, "") << kind;
    EXPECT_TRUE(d.sheet.empty()) << kind;
  }
}

TEST(DrawPowerPort, StylesAndDirections) {
  // The default style draws an open circle beyond the stem end. Styles 1 and 5 draw filled
  // triangles, style 4 the ground bars, and style 6 a bar crossed by three short strokes.
  // ORIENTATION 3 turns the stem downwards.
  struct Case { std::string extra; std::string symbol; };
  const Case cases[] = {
      {"", R"(<circle cx="27.400" cy="-50.800" r="0.6" fill="none" stroke="#0000c8" stroke-width="0.15"/>)"},
      {"|STYLE=1|ORIENTATION=3",
       R"(<path d="M 24.600 -48.800 L 26.200 -48.800 L 25.400 -47.800 Z" fill="#0000c8"/>)"},
      {"|STYLE=5", R"(<path d="M 27.400 -49.300 L 27.400 -52.300 L 29.000 -50.800 Z" fill="#0000c8"/>)"},
      // Power ground: a 10-unit stem, then four bars 3 units apart, 10, 7,
      // 4 and 1 units to either side, as Altium prints it.
      {"|STYLE=4",
       R"(<line x1="27.940" y1="-48.260" x2="27.940" y2="-53.340" stroke="#0000c8" stroke-width="0.254"/>)"
       R"(<line x1="28.702" y1="-49.022" x2="28.702" y2="-52.578" stroke="#0000c8" stroke-width="0.254"/>)"
       R"(<line x1="29.464" y1="-49.784" x2="29.464" y2="-51.816" stroke="#0000c8" stroke-width="0.254"/>)"
       R"(<line x1="30.226" y1="-50.546" x2="30.226" y2="-51.054" stroke="#0000c8" stroke-width="0.254"/>)"},
      {"|STYLE=6",
       R"(<line x1="27.400" y1="-49.200" x2="27.400" y2="-52.400" stroke="#0000c8" stroke-width="0.18"/>)"
       R"(<line x1="27.400" y1="-51.800" x2="28.300" y2="-52.400" stroke="#0000c8" stroke-width="0.15"/>)"
       R"(<line x1="27.400" y1="-50.800" x2="28.300" y2="-51.400" stroke="#0000c8" stroke-width="0.15"/>)"
       R"(<line x1="27.400" y1="-49.800" x2="28.300" y2="-50.400" stroke="#0000c8" stroke-width="0.15"/>)"},
  };
  for (const auto& c : cases) {
    const Drawn d = draw("|RECORD=17" + kAt + c.extra);
    const bool down = c.extra.find("ORIENTATION=3") != std::string::npos;
    const bool ground = c.extra == "|STYLE=4";
    // The stem is 2 mm long, except for power ground, whose stem ends 10 units (2.540 mm) out at x
    // 27.940.
    const std::string stem = down ? R"(<line x1="25.400" y1="-50.800" x2="25.400" y2="-48.800" stroke="#0000c8" stroke-width="0.15"/>)"
                             : ground ? R"(<line x1="25.400" y1="-50.800" x2="27.940" y2="-50.800" stroke="#0000c8" stroke-width="0.15"/>)"
                                      : R"(<line x1="25.400" y1="-50.800" x2="27.400" y2="-50.800" stroke="#0000c8" stroke-width="0.15"/>)";
    EXPECT_EQ(d.body, stem + c.symbol) << c.extra;
    EXPECT_TRUE(d.component.empty()) << "power ports never belong to a component";
    EXPECT_EQ(d.body.find("data-cref"), std::string::npos);
  }
  // The styles without a symbol of their own draw the single bar.
  for (const char* style : {"2", "3", "7", "12", "-4"}) {
    const Drawn d = draw(std::string("|RECORD=17") + kAt + "|STYLE=" + style);
    EXPECT_EQ(count(d.body, "stroke-width=\"0.18\""), 1u) << style;
    EXPECT_EQ(count(d.body, "<line"), 2u) << style;
  }
  // ORIENTATION 0 to 3 point the stem right, up, left and down; 4 and -1 give the same downward
  // stem as 3.
  struct Dir { const char* orientation; const char* stem_end; };
  const Dir dirs[] = {{"0", R"(x2="27.400" y2="-50.800")"}, {"1", R"(x2="25.400" y2="-52.800")"},
                      {"2", R"(x2="23.400" y2="-50.800")"}, {"3", R"(x2="25.400" y2="-48.800")"},
                      {"4", R"(x2="25.400" y2="-48.800")"}, {"-1", R"(x2="25.400" y2="-48.800")"}};
  for (const auto& dir : dirs) {
    const Drawn d = draw(std::string("|RECORD=17") + kAt + "|ORIENTATION=" + dir.orientation);
    EXPECT_NE(d.body.find(dir.stem_end), std::string::npos) << dir.orientation << " " << d.body;
  }
}

TEST(DrawPowerPort, NetNameOnlyWhenShownAndPointsAcrossTheStem) {
  // The name is escaped and centred 2.4 mm beyond the stem end at 27.400.
  const Drawn shown = draw("|RECORD=17" + kAt + "|TEXT=+3V3 & <A>|SHOWNETNAME=T");
  EXPECT_NE(shown.body.find(R"(<text x="29.800" y="-50.800" font-size="2.100" fill="#0000c8" text-anchor="middle" dominant-baseline="central">+3V3 &amp; &lt;A&gt;</text>)"),
            std::string::npos)
      << shown.body;
  // The sheet gets the location, both ends of the bar 2 mm either side of the stem end, and the
  // text's anchor.
  EXPECT_EQ(points(shown.sheet), "(25.400,-50.800)(27.400,-48.800)(27.400,-52.800)(29.800,-50.800)");
  // Only SHOWNETNAME exactly "T" together with a non-empty TEXT draws the name. Lowercase "t" does
  // not, and without a name the sheet gets only the three symbol points.
  for (const char* extra : {"|TEXT=GND|SHOWNETNAME=t", "|TEXT=GND", "|SHOWNETNAME=T"}) {
    const Drawn d = draw(std::string("|RECORD=17") + kAt + extra);
    EXPECT_EQ(d.body.find("<text"), std::string::npos) << extra;
    EXPECT_EQ(d.sheet.size(), 3u) << extra;
  }
}

TEST(DrawTexts, DesignatorsLabelsFreeTextsAndParameters) {
  struct Case { std::string payload; std::string want; size_t component_points; };
  // The baseline y of -51.283 is the anchor's -50.800 less the 0.23 descent of the 2.1 mm default
  // size (0.483). ISHIDDEN=T hides the text, while lowercase "t" does not. An empty TEXT or "*"
  // draws nothing and reports no points.
  const Case cases[] = {
      {"|RECORD=34|TEXT=R1",
       R"(<text data-cref="R1" x="25.400" y="-51.283" font-size="2.100" fill="#800000">R1</text>)", 2},
      {"|RECORD=34|TEXT=R1|ISHIDDEN=T", "", 0},
      {"|RECORD=25|TEXT=A<B",
       R"(<text data-cref="R1" x="25.400" y="-51.283" font-size="2.100" fill="#800000">A&lt;B</text>)", 2},
      {"|RECORD=4|TEXT=x\"y", R"(<text data-cref="R1" x="25.400" y="-51.283" font-size="2.100" fill="#0000c8">x&quot;y</text>)", 2},
      {"|RECORD=34|TEXT=", "", 0},
      {"|RECORD=41|NAME=Value|TEXT=10k",
       R"(<text data-cref="R1" x="25.400" y="-51.283" font-size="2.100" fill="#0000c8">10k</text>)", 2},
      {"|RECORD=41|NAME=Value|TEXT=10k|ISHIDDEN=t",
       R"(<text data-cref="R1" x="25.400" y="-51.283" font-size="2.100" fill="#0000c8">10k</text>)", 2},
      // Only drawn texts add points; "*" means unset; an "=NAME" without
      // such a parameter is drawn as written.
      {"|RECORD=41|TEXT=10k|ISHIDDEN=T", "", 0},
      {"|RECORD=41|TEXT==Value", R"(<text data-cref="R1" x="25.400" y="-51.283" font-size="2.100" fill="#0000c8">=Value</text>)", 2},
      {"|RECORD=41|TEXT=*", "", 0},
      {"|RECORD=4|TEXT=", "", 0},
      {"|RECORD=41|TEXT=", "", 0},
      {"|RECORD=41|TEXT=a=b", R"(<text data-cref="R1" x="25.400" y="-51.283" font-size="2.100" fill="#0000c8">a=b</text>)", 2},
  };
  for (const auto& c : cases) {
    const Drawn d = draw(c.payload + kAt);
    EXPECT_EQ(d.body, c.want) << c.payload;
    EXPECT_EQ(d.component.size(), c.component_points) << c.payload;
  }
  // Text extent: 0.55 font sizes per character (not per byte), one font
  // size up.
  const Drawn omega = draw("|RECORD=34|%UTF8%TEXT=\xCE\xA9" "1" + kAt);
  EXPECT_EQ(points(omega.component), "(25.400,-50.800)(27.710,-52.900)");
  EXPECT_EQ(points(omega.sheet), "(25.400,-50.800)(27.710,-52.900)");
  // A drawn parameter reports its text box to the sheet too.
  const Drawn param = draw("|RECORD=41|TEXT=abc" + kAt);
  EXPECT_EQ(points(param.sheet), "(25.400,-50.800)(28.865,-52.900)");
  EXPECT_EQ(points(param.component), "(25.400,-50.800)(28.865,-52.900)");
  // Unowned texts carry no cref; an owner without a reference neither.
  EXPECT_EQ(draw("|RECORD=25|TEXT=N" + kAt, std::nullopt).body.find("data-cref"), std::string::npos);
  // An owner whose reference is still empty writes no cref either.
  EXPECT_EQ(draw("|RECORD=25|TEXT=N" + kAt, "").body.find("data-cref"), std::string::npos);
  EXPECT_NE(draw("|RECORD=34|TEXT=N" + kAt, "R&1").body.find(R"(data-cref="R&amp;1")"), std::string::npos);
}

}  // namespace
}  // namespace vexo::altium_sch
