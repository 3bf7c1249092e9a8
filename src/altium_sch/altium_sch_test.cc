/*
 * Checks the .SchDoc reader end to end. Bare record streams built by the testing helpers go
 * through render_file_header, and whole containers go through render_altium. Results are compared
 * as exact SVG text or through the metadata. Cases cover coordinate scaling and the view-box
 * margin, which owned records fill which component fields, components without a designator, key
 * case, error prefixes, and the marks on unread child sheets. A corpus pass, skipped when no files
 * are found, checks that real documents parse as XML with one hotspot per component and one link
 * per sheet symbol.
 */
#include "altium_sch/altium_sch.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "altium_sch/cfb_writer_testing.h"
#include "altium_sch/sample_schdoc_testing.h"
#include "sheet/svg.h"
#include "testing.h"

namespace vexo::altium_sch {
namespace {

using testing::CfbFile;
using testing::record_stream;
using testing::write_cfb;

// The header record that opens a FileHeader stream; tests put it first so the following records
// sit where they would in a file.
const char* kHeader = "|HEADER=Protel for Windows - Schematic Capture Binary File Version 5.0";

// Uses EXPECT rather than ASSERT, so a failed render is reported and an empty sheet comes back,
// letting the calling test continue.
sheet::RenderedSheet render(const std::vector<std::string>& payloads) {
  Result<sheet::RenderedSheet> r = render_file_header(record_stream(payloads));
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : sheet::RenderedSheet{};
}

// Wraps a FileHeader stream in a minimal container, for cases that must go through render_altium's
// container layer.
std::string container(const std::string& file_header) {
  return write_cfb({{"FileHeader", file_header}}).bytes;
}

TEST(RenderAltium, WholeDocument) {
  const sheet::RenderedSheet s =
      render({kHeader, "|RECORD=1|LOCATION.X=10|LOCATION.Y=10",
              "|RECORD=34|OWNERINDEX=0|LOCATION.X=10|LOCATION.Y=20|TEXT=R1"});
  // The view box is the drawn extent plus a 5-unit margin. The designator's hotspot spans x 2.540
  // to 4.850 and y -7.180 to -5.080, so x0 = 2.540 - 5 = -2.460, width = 2.310 + 10 = 12.310, y0 =
  // -7.180 - 5 = -12.180 and height = 2.100 + 10 = 12.100.
  EXPECT_EQ(s.svg,
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-2.460 -12.180 12.310 12.100" preserveAspectRatio="xMidYMid meet" font-family="Times New Roman, Times, serif">)"
            R"(<rect class="vexo-sheet-bg" x="-2.460" y="-12.180" width="12.310" height="12.100" fill="#fffcf8"/>)"
            R"(<g class="vexo-sheet"><text data-cref="R1" x="2.540" y="-5.563" font-size="2.100" fill="#800000">R1</text></g>)"
            R"(<g class="vexo-overlay"><rect class="vexo-comp" x="2.540" y="-7.180" width="2.310" height="2.100" data-ref="R1" fill="transparent"/></g></svg>)");
  ASSERT_EQ(s.meta.components.size(), 1u);
  EXPECT_EQ(s.meta.comp_count, 1u);
  const sheet::Component& c = s.meta.components[0];
  // One file unit is 0.254 drawing units and y is negated, so LOCATION 10,10 lands at 2.54, -2.54.
  EXPECT_EQ(c.x, 10 * 0.254);
  EXPECT_EQ(c.y, -(10 * 0.254));
  // bbox.x1 is the designator hotspot's right edge: 2.540 + 2.310.
  EXPECT_EQ(sheet::fixed3(c.bbox.x1), "4.850");
  EXPECT_TRUE(s.meta.sub_sheets.empty());
}

TEST(RenderAltium, SampleThroughBothContainerVersions) {
  Result<sheet::RenderedSheet> v3 = render_altium(testing::sample_schdoc(3));
  Result<sheet::RenderedSheet> v4 = render_altium(testing::sample_schdoc(4));
  ASSERT_TRUE(v3.ok()) << v3.error();
  ASSERT_TRUE(v4.ok()) << v4.error();
  // The same records in a version 3 and a version 4 container must draw identically.
  EXPECT_EQ(v3->svg, v4->svg);
  ASSERT_EQ(v3->meta.components.size(), 1u);
  const sheet::Component& r1 = v3->meta.components[0];
  EXPECT_EQ(r1.reference, "R1");
  EXPECT_EQ(r1.value, "10k");
  EXPECT_EQ(r1.lcsc, "C25804");
  EXPECT_EQ(r1.datasheet, "https://example.com/r.pdf");
  EXPECT_EQ(r1.footprint, "R0603");
  EXPECT_EQ(r1.description, "Chip resistor");
  EXPECT_EQ(r1.pin_count, 2u);
  EXPECT_NE(v3->svg.find(">A&lt;B</text>"), std::string::npos);
  EXPECT_NE(v3->svg.find(">Note &amp; more</text>"), std::string::npos);
  // The LCSC value comes from a hidden parameter, so it reaches the metadata but not the SVG.
  EXPECT_EQ(v3->svg.find("C25804"), std::string::npos) << "hidden parameter drawn";
  ASSERT_EQ(v3->meta.sub_sheets.size(), 1u);
  EXPECT_EQ(v3->meta.sub_sheets[0].file, "Child.SchDoc");
}

TEST(RenderAltium, SheetSymbolsListTheirChildrenAndUnreadOnesAreMarked) {
  const std::string bytes = testing::sample_schdoc();
  Result<std::vector<SheetSymbol>> symbols = sheet_symbols(bytes);
  ASSERT_TRUE(symbols.ok()) << symbols.error();
  ASSERT_EQ(symbols->size(), 1u);
  EXPECT_EQ((*symbols)[0].name, "CHILD");
  EXPECT_EQ((*symbols)[0].file, "Child.SchDoc");
  EXPECT_EQ((*symbols)[0].unique_id, "");
  // Bytes that are not a container fail here just as they do in render_altium.
  EXPECT_FALSE(sheet_symbols("not a compound file").ok());

  Result<sheet::RenderedSheet> plain = render_altium(bytes);
  // One reason per sheet symbol, in record order; a non-empty reason draws the unread mark.
  Result<sheet::RenderedSheet> marked = render_altium(bytes, {}, {"file missing"});
  ASSERT_TRUE(plain.ok() && marked.ok());
  EXPECT_EQ(plain->svg.find("vexo-unread-sheet"), std::string::npos);
  const size_t mark = marked->svg.find("<g class=\"vexo-unread-sheet\"");
  ASSERT_NE(mark, std::string::npos);
  EXPECT_NE(marked->svg.find(">file missing</text></g>", mark), std::string::npos);
  // The mark lies on the drawing, under the overlay, and nothing else moves.
  EXPECT_LT(mark, marked->svg.find("class=\"vexo-overlay\""));
  EXPECT_EQ(marked->meta.sub_sheets.size(), 1u);
  // An empty reason marks nothing, so the SVG matches the unmarked one byte for byte.
  EXPECT_EQ(render_altium(bytes, {}, {""})->svg, plain->svg);
}

TEST(RenderAltium, FieldsFromOwnedRecords) {
  struct Case {
    std::vector<std::string> records;  // after header, component and designator
    std::string sheet::Component::*field;
    std::string want;
  };
  const auto value = &sheet::Component::value;
  const auto lcsc = &sheet::Component::lcsc;
  const auto datasheet = &sheet::Component::datasheet;
  const auto footprint = &sheet::Component::footprint;
  const auto reference = &sheet::Component::reference;
  const std::string p = "|RECORD=41|OWNERINDEX=0";
  // Each case checks one field. Comment beats Value, and an empty Comment lets a Value spelled in
  // any case through. An unmatched "=Value" stays literal. A later Supplier LCSC beats jlc#, and a
  // later empty LCSC clears the value. DatasheetURL beats HelpURL. Datasheet Link fills neither
  // field, but Datasheet LCSC counts as LCSC.
  const Case cases[] = {
      {{p + "|NAME=Comment|TEXT=10k", p + "|NAME=Value|TEXT=22k"}, value, "10k"},
      {{p + "|NAME=Comment|TEXT=", p + "|NAME=value|TEXT=22k"}, value, "22k"},
      {{p + "|NAME=Comment|TEXT==Value"}, value, "=Value"},
      {{p + "|NAME=LCSC Part|TEXT=C1"}, lcsc, "C1"},
      {{p + "|NAME=jlc#|TEXT=C2", p + "|NAME=Supplier LCSC|TEXT=C3"}, lcsc, "C3"},
      {{p + "|NAME=LCSC|TEXT=C2", p + "|NAME=LCSC|TEXT="}, lcsc, ""},
      {{p + "|NAME=Datasheet|TEXT=d1"}, datasheet, "d1"},
      {{p + "|NAME=HelpURL|TEXT=h", p + "|NAME=DatasheetURL|TEXT=u"}, datasheet, "u"},
      {{p + "|NAME=Datasheet Link|TEXT=x"}, datasheet, ""},
      {{p + "|NAME=Datasheet Link|TEXT=x"}, lcsc, ""},
      {{p + "|NAME=Datasheet LCSC|TEXT=x"}, lcsc, "x"},
      {{"|RECORD=45|OWNERINDEX=0|MODELNAME=A", "|RECORD=45|OWNERINDEX=0|MODELNAME=B"}, footprint, "A"},
      {{"|RECORD=45|OWNERINDEX=0|MODELNAME=", "|RECORD=45|OWNERINDEX=0|MODELNAME=B"}, footprint, "B"},
      {{"|RECORD=34|OWNERINDEX=+0|TEXT=R9"}, reference, "R9"},
      {{"|RECORD=34|OWNERINDEX=-0|TEXT=R9"}, reference, "R1"},
      {{"|RECORD=34|OWNERINDEX=1|TEXT=R9"}, reference, "R1"},
      {{p + "|NAME=Comment|TEXT=10k|OWNERINDEX=3"}, value, ""},
  };
  for (const auto& c : cases) {
    // Each case's records follow a header, a component, and its designator R1 owned through
    // OWNERINDEX=0.
    std::vector<std::string> records = {kHeader, "|RECORD=1", "|RECORD=34|OWNERINDEX=0|TEXT=R1"};
    records.insert(records.end(), c.records.begin(), c.records.end());
    const sheet::RenderedSheet s = render(records);
    ASSERT_EQ(s.meta.components.size(), 1u) << c.records[0];
    EXPECT_EQ(s.meta.components[0].*c.field, c.want) << c.records[0];
  }
}

TEST(RenderAltium, UnnamedComponentsAreDroppedButStayDrawn) {
  const sheet::RenderedSheet s = render({
      kHeader,
      "|RECORD=1|LOCATION.X=10|LOCATION.Y=10",                        // 1: unnamed
      "|RECORD=14|OWNERINDEX=0|CORNER.X=10|CORNER.Y=10",
      "|RECORD=2|OWNERINDEX=0|PINLENGTH=10",
      "|RECORD=1|LOCATION.X=100|LOCATION.Y=100",                      // 4: U2, draws nothing
      "|RECORD=34|OWNERINDEX=3|TEXT=U2|ISHIDDEN=T|LOCATION.X=100",
      "|RECORD=2|OWNERINDEX=3|PINLENGTH=10|LOCATION.X=900",
      "|RECORD=2|OWNERINDEX=3|PINLENGTH=10|LOCATION.X=900",
      "|RECORD=2|OWNERINDEX=7|PINLENGTH=10",                          // owner unknown
  });
  // Only U2 has a designator, so it alone is listed. The pin owned by index 7 belongs to no
  // component and is not counted.
  ASSERT_EQ(s.meta.components.size(), 1u);
  EXPECT_EQ(s.meta.components[0].reference, "U2");
  EXPECT_EQ(s.meta.components[0].pin_count, 2u);
  EXPECT_NE(s.svg.find(R"(<rect x="0.000" y="-2.540" width="2.540" height="2.540")"), std::string::npos)
      << "the unnamed component's body is drawn without data-cref";
  // Both U2 pins sit at x 900, and 900 * 0.254 = 228.600. The hidden designator at x 100 would
  // have pulled x0 down to 25.400.
  EXPECT_EQ(sheet::fixed3(s.meta.components[0].bbox.x0), "228.600") << "hidden designator adds nothing";
  EXPECT_EQ(s.svg.find("data-cref=\"\""), std::string::npos);
}

// Nothing drawn: the frame falls back to (0, 0)-(100, 100) plus the margin.
TEST(RenderAltium, EmptySheetFrame) {
  const sheet::RenderedSheet s = render(
      {kHeader, "|RECORD=1|LOCATION.X=100|LOCATION.Y=100", "|RECORD=45|OWNERINDEX=0|MODELNAME=F"});
  EXPECT_TRUE(s.meta.components.empty());
  // With nothing drawn the extent is 0..100 on both axes; the 5-unit margin turns that into -5 and
  // a size of 110.
  EXPECT_NE(s.svg.find(R"(viewBox="-5.000 -5.000 110.000 110.000")"), std::string::npos);
  EXPECT_NE(s.svg.find(R"(<g class="vexo-sheet"></g><g class="vexo-overlay"></g></svg>)"),
            std::string::npos);
}

TEST(RenderAltium, KeyCaseAndComponentAtIndexZero) {
  // Keys match in any case. With no header record, OWNERINDEX=0 names the first record, which is
  // the component.
  const sheet::RenderedSheet s =
      render({"|record=1|Location.X=10|", "|Record=34|OwnerIndex=0|Text=R1|LOCATION.X=10"});
  ASSERT_EQ(s.meta.components.size(), 1u);
  EXPECT_EQ(s.meta.components[0].x, 2.54);
  EXPECT_EQ(s.meta.components[0].reference, "R1");
}

TEST(RenderAltium, ErrorsCarryTheirPrefixes) {
  // A 5000-byte stream lands in regular sectors, as the cyclic sector chain message confirms.
  // Setting its first sector's FAT entry to that same sector makes the chain loop.
  CfbFile broken = write_cfb({{"FileHeader", std::string(5000, 'x')}});
  broken.put32(broken.fat_entry_offset(broken.stream_start[0]), broken.stream_start[0]);
  struct Case { std::string bytes; std::string message; };
  // Container errors keep the container layer's own text after the prefix. Streams that yield no
  // record all fail with the same message, whether they are empty, preceded by stray bytes,
  // otherwise unreadable, or cut short.
  const Case cases[] = {
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "garbage",
       "altium .SchDoc: not a compound file (file shorter than its header)"},
      {write_cfb({{"Storage", "x"}}).bytes, "altium .SchDoc: no FileHeader (no entry named FileHeader)"},
      {broken.bytes, "altium .SchDoc: cyclic sector chain"},
      {container(""), "altium .SchDoc: no records"},
      {container(std::string(4, '\0') + record_stream({"|RECORD=1"})), "altium .SchDoc: no records"},
      {container(std::string("\x05\x00\x00\x80", 4) + "|A=1|"), "altium .SchDoc: no records"},
      {container("\x01\x00"), "altium .SchDoc: no records"},
  };
  for (const auto& c : cases) {
    Result<sheet::RenderedSheet> r = render_altium(c.bytes);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  // A header record alone is a document: an empty sheet.
  EXPECT_TRUE(render_altium(container(record_stream({kHeader}))).ok());
}

TEST(RenderAltium, CorpusDocumentsRenderAsWellFormedSvg) {
  const auto files = vexo::testing::corpus_files("altium", "");
  size_t documents = 0;
  for (const auto& path : files) {
    std::string ext = path.extension().string();
    // Extensions are lower-cased before comparing, so .SchDoc and .SCHDOC both count.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext != ".schdoc") continue;
    ++documents;
    Result<sheet::RenderedSheet> r = render_altium(vexo::testing::read_file(path));
    ASSERT_TRUE(r.ok()) << path << ": " << r.error();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r->svg.c_str())) << path;
    // Hotspots and sheet links are counted only inside the overlay group.
    const auto hotspots = doc.select_nodes("/svg/g[@class='vexo-overlay']/rect[@class='vexo-comp']");
    const auto links = doc.select_nodes("/svg/g[@class='vexo-overlay']/rect[@class='vexo-sheet-link']");
    EXPECT_EQ(hotspots.size(), r->meta.comp_count) << path;
    EXPECT_EQ(links.size(), r->meta.sub_sheets.size()) << path;
    EXPECT_GT(r->meta.comp_count + r->meta.sub_sheets.size(), 0u) << path;
    for (const auto& c : r->meta.components) {
      EXPECT_LE(c.bbox.x0, c.bbox.x1) << path << " " << c.reference;
      EXPECT_LE(c.bbox.y0, c.bbox.y1) << path << " " << c.reference;
    }
  }
  // The skip comes after the loop, so a corpus that exists but holds no .SchDoc file also skips.
  if (documents == 0) GTEST_SKIP() << "no Altium corpus on this machine";
}

}  // namespace
}  // namespace vexo::altium_sch
