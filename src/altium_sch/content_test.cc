// What an Altium sheet shows and reports: drawn records only in the extents,
// the placed part and display mode of multi-part components, text decoding,
// overbars, "=NAME" indirection and sheet symbols as child sheets.
#include <gtest/gtest.h>

#include "altium_sch/altium_sch.h"
#include "altium_sch/cfb_writer_testing.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::altium_sch {
namespace {

using testing::record_stream;

const char* kHeader = "|HEADER=Protel for Windows - Schematic Capture Binary File Version 5.0";

sheet::RenderedSheet render(std::vector<std::string> payloads) {
  // The header record goes first, so OWNERINDEX counts from the first record given here, matching
  // the owner + 1 lookup of belongs_to_hidden_owner.
  payloads.insert(payloads.begin(), kHeader);
  // record_stream frames each payload with a 4-byte little-endian length. A failed render is
  // reported and yields an empty sheet, so the checks that follow fail instead of dereferencing an
  // error.
  Result<sheet::RenderedSheet> r = render_file_header(record_stream(payloads));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : sheet::RenderedSheet{};
}

// x, y, width and height to three decimals, compared as strings.
std::string view_box(const sheet::RenderedSheet& s) {
  const sheet::ViewBox& v = s.meta.view_box;
  return sheet::fixed3(v.x) + " " + sheet::fixed3(v.y) + " " + sheet::fixed3(v.w) + " " +
         sheet::fixed3(v.h);
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// A component at (1000, 1000) units whose only drawing is a 10-unit line:
// R1's box is that line, and the sheet is framed around it alone.
const std::vector<std::string> kLonelyPart = {
    "|RECORD=1|LOCATION.X=1000|LOCATION.Y=1000",
    "|RECORD=13|OWNERINDEX=0|LOCATION.X=1000|LOCATION.Y=1000|CORNER.X=1010|CORNER.Y=1000",
    "|RECORD=34|OWNERINDEX=0|TEXT=R1|ISHIDDEN=T",
};

TEST(AltiumExtents, TextsThatAreNotDrawnAddNothing) {
  const std::string baseline = view_box(render(kLonelyPart));
  // Coordinates scale by 0.254: the line from x 1000 to 1010 covers 254 to 256.54, and the frame
  // adds 5 on each side, so x = 249 and width 2.54 + 10 = 12.54; the flat line at y 1000 (-254)
  // gives y = -259 and height 10.
  EXPECT_EQ(baseline, "249.000 -259.000 12.540 10.000");
  const char* undrawn[] = {
      "|RECORD=41|NAME=CurrentDate|TEXT=*|ISHIDDEN=T",          // document parameter
      "|RECORD=41|NAME=Author|TEXT=Me|ISHIDDEN=T",
      "|RECORD=41|NAME=Empty",
      "|RECORD=41|OWNERINDEX=0|NAME=Hidden|TEXT=x|ISHIDDEN=T",  // owned, hidden
      "|RECORD=41|OWNERINDEX=0|NAME=Unset|TEXT=*",
      "|RECORD=4|TEXT=",                                        // empty free text
      "|RECORD=4|TEXT==CurrentDate",                            // resolves to unset
      "|RECORD=25|TEXT=",
  };
  // Every case also adds a CurrentDate parameter with text "*", which the "=CurrentDate" case
  // resolves to and which counts as unset; no case may move the view box or R1's box.
  for (const char* extra : undrawn) {
    std::vector<std::string> records = kLonelyPart;
    records.push_back("|RECORD=41|NAME=CurrentDate|TEXT=*|ISHIDDEN=T");
    records.push_back(extra);
    const sheet::RenderedSheet s = render(records);
    EXPECT_EQ(view_box(s), baseline) << extra;
    ASSERT_EQ(s.meta.components.size(), 1u);
    EXPECT_EQ(sheet::fixed3(s.meta.components[0].bbox.x0), "254.000") << extra;
    EXPECT_EQ(sheet::fixed3(s.meta.components[0].bbox.x1), "256.540") << extra;
  }
  // Parameters of a pin or a simulation model are never drawn.
  std::vector<std::string> owned = kLonelyPart;
  // The pin becomes record 3 and record 48 becomes record 4 (kLonelyPart holds records 0 to 2), so
  // OWNERINDEX 3 and 4 name them; a parameter is drawn only when its owner is a component or a
  // sheet symbol.
  owned.push_back("|RECORD=2|OWNERINDEX=0|LOCATION.X=1000|LOCATION.Y=1000");
  owned.push_back("|RECORD=48|OWNERINDEX=0");
  owned.push_back("|RECORD=41|OWNERINDEX=3|NAME=PinInfo|TEXT=x");
  owned.push_back("|RECORD=41|OWNERINDEX=4|NAME=Created|TEXT=1/08/1993");
  const sheet::RenderedSheet with_owned = render(owned);
  EXPECT_EQ(view_box(with_owned), baseline);
  EXPECT_FALSE(has(with_owned.svg, "1/08/1993"));
  EXPECT_FALSE(has(with_owned.svg, ">x<"));
  // An "=NAME" with no such parameter is drawn as written, and so counts.
  std::vector<std::string> records = kLonelyPart;
  records.push_back("|RECORD=4|TEXT==Nowhere");
  const sheet::RenderedSheet s = render(records);
  EXPECT_TRUE(has(s.svg, ">=Nowhere</text>"));
  EXPECT_NE(view_box(s), baseline);
}

// U4 placed as parts 1 and 2 of a three-part device (PARTCOUNT is parts + 1):
// each placement draws only its own part's pins, in the shown display mode.
std::vector<std::string> two_parts_of_u4() {
  std::vector<std::string> r;
  for (int part : {1, 2}) {
    // owner is the index the component record is about to take: 0 for part 1, then 7 for part 2,
    // since each placement adds seven records.
    const std::string owner = "|OWNERINDEX=" + std::to_string(r.size());
    const std::string x = std::to_string(part * 100);
    r.push_back("|RECORD=1|PARTCOUNT=4|DISPLAYMODE=0|CURRENTPARTID=" + std::to_string(part) +
                "|LOCATION.X=" + x + "|LOCATION.Y=100");
    // Pins of parts 1 to 3 at y 101 to 103, then a pin of every part (OWNERPARTID -1) and one in
    // display mode 1 at x 900.
    for (int pin_part : {1, 2, 3}) {
      r.push_back("|RECORD=2" + owner + "|OWNERPARTID=" + std::to_string(pin_part) +
                  "|PINLENGTH=10|LOCATION.X=" + x + "|LOCATION.Y=" + std::to_string(100 + pin_part) +
                  "|DESIGNATOR=" + std::to_string(pin_part));
    }
    r.push_back("|RECORD=2" + owner + "|OWNERPARTID=-1|PINLENGTH=10|DESIGNATOR=9|LOCATION.X=" + x +
                "|LOCATION.Y=90");
    r.push_back("|RECORD=2" + owner + "|OWNERPARTID=" + std::to_string(part) +
                "|OWNERPARTDISPLAYMODE=1|PINLENGTH=10|DESIGNATOR=8|LOCATION.X=900");
    r.push_back("|RECORD=34" + owner + "|OWNERPARTID=-1|TEXT=U4|LOCATION.X=" + x + "|LOCATION.Y=120");
  }
  return r;
}

TEST(AltiumParts, OnlyTheShownPartAndModeAreDrawnAndCounted) {
  const sheet::RenderedSheet s = render(two_parts_of_u4());
  // Each placement counts its own part's pin and the shared pin, gets part letter A or B on its
  // drawn designator, and is boxed from its own LOCATION.X times 0.254.
  ASSERT_EQ(s.meta.components.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const sheet::Component& c = s.meta.components[i];
    EXPECT_EQ(c.reference, "U4") << "the metadata keeps the plain reference";
    EXPECT_EQ(c.pin_count, 2u) << "own part's pin and the shared one";
    EXPECT_LT(c.bbox.x1, 200.0) << "the other display mode's pin at x=900 adds nothing";
  }
  EXPECT_TRUE(has(s.svg, ">U4A</text>"));
  EXPECT_TRUE(has(s.svg, ">U4B</text>"));
  EXPECT_FALSE(has(s.svg, R"(data-pin="3")")) << "part 3 is not placed";
  EXPECT_FALSE(has(s.svg, R"(data-pin="8")"));
  EXPECT_EQ(s.meta.components[0].bbox.x0, 100 * 0.254);
  EXPECT_EQ(s.meta.components[1].bbox.x0, 200 * 0.254);
  // Two parts out of two (PARTCOUNT 2 is a single part): no letter.
  const sheet::RenderedSheet single = render(
      {"|RECORD=1|PARTCOUNT=2|CURRENTPARTID=1", "|RECORD=34|OWNERINDEX=0|TEXT=R7"});
  EXPECT_TRUE(has(single.svg, ">R7</text>"));
}

TEST(AltiumText, CodePageUtf8TwinsOverbarsAndIndirection) {
  // Expected: a backslash puts an overbar on the character before it when drawn and is dropped
  // from metadata ("Shutdown"); "=part number" finds "Part Number" regardless of case; byte 0xB5
  // from the code page becomes UTF-8 C2 B5; the %UTF8% twin wins over TEXT; PINCONGLOMERATE 8 sets
  // only the 0x08 flag, so the pin's name is drawn and its number is not.
  const sheet::RenderedSheet s = render({
      "|RECORD=1|COMPONENTDESCRIPTION=Shut\\d\\own",
      "|RECORD=34|OWNERINDEX=0|TEXT=U1\\",
      "|RECORD=41|OWNERINDEX=0|NAME=Comment|TEXT==part number|LOCATION.X=10",
      "|RECORD=41|OWNERINDEX=0|NAME=Part Number|TEXT=22 \xB5" "F|ISHIDDEN=T",
      "|RECORD=41|OWNERINDEX=0|NAME=Note|%UTF8%TEXT=\xE2\x84\xA6 ok|TEXT=? ok|LOCATION.X=20",
      "|RECORD=2|OWNERINDEX=0|NAME=S\\H\\D\\N\\|PINCONGLOMERATE=8|DESIGNATOR=3|PINLENGTH=10",
      "|RECORD=41|NAME=Title|TEXT=Power stage|ISHIDDEN=T",
      "|RECORD=41|NAME=Revision|TEXT=*|ISHIDDEN=T",
      "|RECORD=4|TEXT==title|LOCATION.X=50",
      "|RECORD=4|TEXT==Revision|LOCATION.X=60",
      "|RECORD=4|TEXT==Missing|LOCATION.X=70",
  });
  EXPECT_TRUE(sheet::is_valid_utf8(s.svg));
  ASSERT_EQ(s.meta.components.size(), 1u);
  const sheet::Component& c = s.meta.components[0];
  EXPECT_EQ(c.value, "22 \xC2\xB5" "F") << "indirect, decoded from the code page";
  EXPECT_EQ(c.reference, "U1");
  EXPECT_EQ(c.description, "Shutdown");
  EXPECT_TRUE(has(s.svg, ">22 \xC2\xB5" "F</text>"));
  EXPECT_TRUE(has(s.svg, ">\xE2\x84\xA6 ok</text>"));
  EXPECT_TRUE(has(s.svg, R"(<tspan text-decoration="overline">SHDN</tspan></text>)"));
  EXPECT_TRUE(has(s.svg, R"(data-pin-name="SHDN")"));
  EXPECT_TRUE(has(s.svg, R"(>U<tspan text-decoration="overline">1</tspan></text>)"));
  EXPECT_TRUE(has(s.svg, ">Power stage</text>")) << "sheet text shows the document parameter";
  EXPECT_FALSE(has(s.svg, "=Revision")) << "an unset parameter shows nothing";
  EXPECT_TRUE(has(s.svg, ">=Missing</text>"));
}

// A top sheet with one sheet symbol: box, name, file name and two entries.
std::vector<std::string> top_sheet() {
  // The symbol spans XSIZE 100 right and YSIZE 50 down from its LOCATION; AREACOLOR 8454016 is
  // 0x80FF80, so "#80ff80" reads the same in either byte order. The wire starts at x 200, the
  // symbol's right edge, at y 480.
  return {
      "|RECORD=15|LOCATION.X=100|LOCATION.Y=500|XSIZE=100|YSIZE=50|ISSOLID=T|AREACOLOR=8454016",
      "|RECORD=32|OWNERINDEX=0|LOCATION.X=100|LOCATION.Y=510|TEXT=PWR",
      "|RECORD=33|OWNERINDEX=0|LOCATION.X=100|LOCATION.Y=500|TEXT=Power & Co.SchDoc",
      "|RECORD=16|OWNERINDEX=0|SIDE=1|DISTANCEFROMTOP=2|IOTYPE=1|NAME=VOUT",
      "|RECORD=16|OWNERINDEX=0|DISTANCEFROMTOP=3|IOTYPE=2|NAME=EN",
      "|RECORD=27|LOCATIONCOUNT=2|X1=200|Y1=480|X2=260|Y2=480",
  };
}

TEST(AltiumHierarchy, SheetSymbolsBecomeChildSheets) {
  const sheet::RenderedSheet top = render(top_sheet());
  ASSERT_EQ(top.meta.sub_sheets.size(), 1u);
  const sheet::SubSheet& sub = top.meta.sub_sheets[0];
  EXPECT_EQ(sub.name, "PWR");
  EXPECT_EQ(sub.file, "Power & Co.SchDoc");
  // Worked: x 100 to 200 times 0.254 gives 25.4 to 50.8, and y 500 down to 450 gives -127 to
  // -114.3 once flipped.
  EXPECT_EQ(sheet::fixed3(sub.bbox.x0), "25.400");
  EXPECT_EQ(sheet::fixed3(sub.bbox.y0), "-127.000");
  EXPECT_EQ(sheet::fixed3(sub.bbox.x1), "50.800");
  EXPECT_EQ(sheet::fixed3(sub.bbox.y1), "-114.300");
  // The "&" of the file name is escaped in the attribute.
  EXPECT_TRUE(has(top.svg, R"(data-sheet="Power &amp; Co.SchDoc" data-sheet-name="PWR")"));
  EXPECT_TRUE(has(top.svg, R"(fill="#80ff80")"));
  EXPECT_TRUE(has(top.svg, ">VOUT</text>"));
  EXPECT_TRUE(has(top.svg, ">EN</text>"));
  EXPECT_TRUE(has(top.svg, R"(<g data-net="VOUT">)")) << "the entry names the wire at its edge";
  // The child's port of the same name carries the same net name.
  const sheet::RenderedSheet child = render({
      "|RECORD=18|LOCATION.X=100|LOCATION.Y=100|WIDTH=50|IOTYPE=1|NAME=VOUT",
      "|RECORD=27|LOCATIONCOUNT=2|X1=150|Y1=100|X2=200|Y2=100",
  });
  // The port spans x 100 to 150 (WIDTH 50), where the wire starts; a port adds no sub-sheet.
  EXPECT_TRUE(child.meta.sub_sheets.empty());
  EXPECT_TRUE(has(child.svg, R"(<path class="vexo-wire" data-net="VOUT")"));
  // The bundled container renders the same.
  Result<sheet::RenderedSheet> bytes = render_altium(
      testing::write_cfb({{"FileHeader", record_stream({kHeader, top_sheet()[0], top_sheet()[2]})}}).bytes);
  // The container's FileHeader holds the header, the symbol and its file-name record; OWNERINDEX 0
  // still names the symbol because the header precedes both, and the small stream lands in the
  // mini stream.
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  ASSERT_EQ(bytes->meta.sub_sheets.size(), 1u);
  EXPECT_EQ(bytes->meta.sub_sheets[0].file, "Power & Co.SchDoc");
}

}  // namespace
}  // namespace vexo::altium_sch
