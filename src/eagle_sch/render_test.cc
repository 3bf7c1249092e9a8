#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "eagle_sch/eagle_sch.h"
#include "sheet/text.h"
#include "testing.h"

namespace vexo::eagle_sch {
namespace {

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// A schematic document around `inner`, which sits directly in <schematic>.
std::string schematic(const std::string& inner) {
  return "<?xml version=\"1.0\"?><eagle><drawing><schematic>" + inner +
         "</schematic></drawing></eagle>";
}

// One library "L" with symbol "S" (one pin, a >NAME slot) in deviceset "D"
// with gate "G" and device "" (package "PKG").
const char* kLibrary =
    "<libraries><library name=\"L\"><symbols><symbol name=\"S\">"
    "<pin name=\"1\" x=\"0\" y=\"0\" length=\"point\"/>"
    "<text x=\"4\" y=\"0\" size=\"2\" align=\"center-left\">&gt;name</text>"
    "</symbol></symbols><devicesets><deviceset name=\"D\"><description> Part\xE2\x80\x83</description>"
    "<gates><gate name=\"G\" symbol=\"S\"/><gate name=\"H\" symbol=\"ABSENT\"/></gates><devices><device name=\"\" package=\"PKG\"/>"
    "</devices></deviceset></devicesets></library></libraries>";

TEST(RenderEagle, EmptySchematicFramesTheDefaultBox) {
  auto r = render_eagle(schematic(""));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-5.000 -5.000 110.000 110.000\" "
            "preserveAspectRatio=\"xMidYMid meet\" font-family=\"ui-monospace,Menlo,monospace\">"
            "<rect class=\"vexo-sheet-bg\" x=\"-5.000\" y=\"-5.000\" width=\"110.000\" "
            "height=\"110.000\" fill=\"#fbfbf6\"/><g class=\"vexo-sheet\"></g>"
            "<g class=\"vexo-overlay\"></g></svg>");
  EXPECT_TRUE(r->meta.components.empty());
  EXPECT_TRUE(r->meta.sub_sheets.empty());
}

TEST(RenderEagle, Errors) {
  struct Case {
    std::string text;
    std::string prefix;
  };
  const Case cases[] = {
      {"<eagle><drawing><schematic>", "eagle .sch: "},
      {"<eagle><schematic", "eagle .sch: "},
      {"", "eagle .sch: "},
      {"<eagle><board/></eagle>", "eagle: no <schematic>"},
  };
  for (const auto& c : cases) {
    auto r = render_eagle(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
  }
  auto r = render_eagle("<eagle><drawing><schematic>");
  EXPECT_NE(r.error().find(" at offset "), std::string::npos) << r.error();
}

TEST(RenderEagle, NamespacedAndNestedElementsAreFound) {
  auto r = render_eagle(
      "<x:eagle xmlns:x=\"u\"><x:a><x:schematic><deep><x:net name=\"N\"><x:segment>"
      "<x:wire x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"/></x:segment></x:net></deep>"
      "</x:schematic></x:a></x:eagle>");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(count(r->svg, "class=\"vexo-wire\""), 1u);
}

TEST(RenderEagle, InstanceResolution) {
  const std::string parts =
      "<parts><part name=\"U1\" library=\"L\" deviceset=\"D\" device=\"\" value=\"V\"/>"
      "<part name=\"U2\" library=\"L\" deviceset=\"D\" device=\"X\" value=\"\"/></parts>";
  auto r = render_eagle(schematic(
      std::string(kLibrary) + parts +
      "<instances><instance part=\"NOPE\" gate=\"G\" x=\"0\" y=\"0\"/>"
      "<instance part=\"U1\" gate=\"G\" x=\"10\" y=\"25.4\"/>"
      "<instance part=\"U1\" gate=\"MISSING\" x=\"3\" y=\"0\"/>"
      "<instance part=\"U1\" gate=\"H\" x=\"0\" y=\"0\"/>"
      "<instance part=\"U2\" gate=\"G\" x=\"0\" y=\"0\">"
      "<attribute name=\"Name\" x=\"1\" y=\"2\" size=\"0\" rot=\"R90\" align=\"top-left\"/>"
      "</instance></instances>"));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& c = r->meta.components;
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(r->meta.comp_count, 4u);

  EXPECT_EQ(c[0].reference, "U1");
  EXPECT_EQ(c[0].value, "V");
  EXPECT_EQ(c[0].footprint, "PKG");
  EXPECT_EQ(c[0].description, "Part");
  EXPECT_EQ(c[0].pin_count, 1u);
  EXPECT_EQ(c[0].x, 10);
  EXPECT_EQ(c[0].y, -25.4);
  // The pin at (10, −25.4) and NAME at the >name slot, local (4, 0), size 2,
  // centred vertically: "U1G" (the device has two gates), three characters
  // of 1.54. The symbol has no >VALUE, so the value is not drawn and covers
  // nothing.
  EXPECT_DOUBLE_EQ(c[0].bbox.x0, 10);
  EXPECT_DOUBLE_EQ(c[0].bbox.x1, 14 + 3 * 2 * 1.4 * 0.55);
  EXPECT_DOUBLE_EQ(c[0].bbox.y0, -26.4);
  EXPECT_DOUBLE_EQ(c[0].bbox.y1, -24.4);

  // Unresolved gate, and a gate naming an undeclared symbol: nothing drawn,
  // no pins, a box at the placement point.
  for (size_t i : {1, 2}) {
    EXPECT_EQ(c[i].reference, "U1");
    EXPECT_EQ(c[i].pin_count, 0u);
    EXPECT_EQ(c[i].bbox.x0, c[i].bbox.x1);
    EXPECT_EQ(c[i].bbox.y0, c[i].bbox.y1);
  }
  EXPECT_EQ(c[1].bbox.x0, 3);

  // The instance's own NAME attribute wins over the slot; no VALUE text and
  // no package for device "X". Turned 90° (counter-clockwise) and hanging,
  // the name reads upwards from (1, −2), its capitals to the right.
  EXPECT_EQ(c[3].footprint, "");
  EXPECT_NE(r->svg.find("<text data-cref=\"U2\" x=\"1.000\" y=\"-0.222\" font-size=\"2.489\" "
                        "font-family=\"Helvetica,Arial,sans-serif\" "
                        "fill=\"#141414\" text-anchor=\"start\" "
                        "transform=\"rotate(-90.00 1.000 -2.000)\">U2G</text>"),
            std::string::npos)
      << r->svg;
  EXPECT_EQ(c[3].pin_count, 1u);
  // The box spans the pin at the origin, its name "1" (2.33 to its right,
  // 1.524 high, centred on it) and the part's name.
  EXPECT_EQ(c[3].bbox.x0, 0);
  EXPECT_NEAR(c[3].bbox.x1, 2.33 + 1.524 * 1.4 * 0.55, 1e-9);
  EXPECT_NEAR(c[3].bbox.y0, -2 - 3 * 1.778 * 1.4 * 0.55, 1e-9);  // "U2G"
  EXPECT_NEAR(c[3].bbox.y1, 0.762, 1e-9);
  EXPECT_EQ(count(r->svg, "fill=\"#7d828b\""), 0u);
  EXPECT_EQ(count(r->svg, ">U1G</text>"), 1u);
  EXPECT_EQ(count(r->svg, "class=\"vexo-comp\""), 4u);
}

TEST(RenderEagle, NamesAndValuesOnlyWhereEagleShowsThem) {
  // Symbol with both placeholders; the supply-like part shows its value only.
  const std::string library =
      "<libraries><library name=\"L\"><symbols><symbol name=\"S\">"
      "<wire x1=\"0\" y1=\"0\" x2=\"2\" y2=\"0\"/>"
      "<text x=\"0\" y=\"2\">&gt;NAME</text><text x=\"0\" y=\"-2\">&gt;VALUE</text></symbol>"
      "<symbol name=\"GND\"><wire x1=\"0\" y1=\"0\" x2=\"2\" y2=\"0\"/>"
      "<text x=\"0\" y=\"-2\">&gt;VALUE</text></symbol></symbols>"
      "<devicesets><deviceset name=\"D\"><gates><gate name=\"G\" symbol=\"S\"/></gates></deviceset>"
      "<deviceset name=\"GND\"><gates><gate name=\"1\" symbol=\"GND\"/></gates></deviceset>"
      "</devicesets></library></libraries>"
      "<parts><part name=\"R1\" library=\"L\" deviceset=\"D\" value=\"10k\"/>"
      "<part name=\"R2\" library=\"L\" deviceset=\"D\" value=\"22k\"/>"
      "<part name=\"GND7\" library=\"L\" deviceset=\"GND\"/></parts>";
  auto r = render_eagle(schematic(
      library +
      "<instances><instance part=\"R1\" gate=\"G\" x=\"0\" y=\"0\"/>"
      "<instance part=\"R2\" gate=\"G\" x=\"20\" y=\"0\">"
      "<attribute name=\"NAME\" x=\"20\" y=\"5\" display=\"off\"/>"
      "<attribute name=\"VALUE\" x=\"30\" y=\"5\" display=\"value\"/></instance>"
      "<instance part=\"GND7\" gate=\"1\" x=\"40\" y=\"0\"/></instances>"));
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string& svg = r->svg;
  EXPECT_NE(svg.find(">R1</text>"), std::string::npos);
  EXPECT_NE(svg.find(">10k</text>"), std::string::npos);
  // A NAME attribute shown "off" hides the name although the symbol has a
  // placeholder; the VALUE attribute puts the value at its own place.
  EXPECT_EQ(svg.find(">R2</text>"), std::string::npos);
  EXPECT_NE(svg.find("x=\"30.000\" y=\"-5.000\" font-size=\"2.489\""), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("fill=\"#7d828b\" text-anchor=\"start\">22k</text>"), std::string::npos)
      << svg;
  // No >NAME placeholder: no fallback name for the supply symbol. Without a
  // value attribute it shows its deviceset's name, as EAGLE does.
  EXPECT_EQ(svg.find(">GND7</text>"), std::string::npos);
  EXPECT_NE(svg.find(">GND</text>"), std::string::npos);
  EXPECT_EQ(r->meta.components[2].value, "");
  // Metadata keeps every reference and value.
  ASSERT_EQ(r->meta.components.size(), 3u);
  EXPECT_EQ(r->meta.components[1].reference, "R2");
  EXPECT_EQ(r->meta.components[1].value, "22k");
  EXPECT_EQ(r->meta.components[2].reference, "GND7");
  // The hidden name adds nothing to R2's box; the value at x 30 does.
  EXPECT_DOUBLE_EQ(r->meta.components[1].bbox.x0, 20);
  EXPECT_GT(r->meta.components[1].bbox.x1, 30);
}

TEST(RenderEagle, SmashedPartsShowOnlyTheirAttributes) {
  // R3 is smashed and its NAME text deleted: the symbol's >NAME placeholder
  // must not bring it back. Its VALUE and a part attribute are shown where
  // the instance puts them; a frame attribute shows the sheet number.
  const std::string library =
      "<libraries><library name=\"L\"><symbols><symbol name=\"S\">"
      "<text x=\"0\" y=\"2\">&gt;NAME</text><text x=\"0\" y=\"-2\">&gt;VALUE</text></symbol>"
      "</symbols><devicesets><deviceset name=\"D\"><gates><gate name=\"G\" symbol=\"S\"/>"
      "</gates></deviceset></devicesets></library></libraries>"
      "<parts><part name=\"R3\" library=\"L\" deviceset=\"D\" value=\"1k\">"
      "<attribute name=\"MPN\" value=\"RC0603\"/></part>"
      "<part name=\"R4\" library=\"L\" deviceset=\"D\" value=\"2k\"/></parts>";
  auto r = render_eagle(schematic(
      library +
      "<instances><instance part=\"R3\" gate=\"G\" x=\"0\" y=\"0\" smashed=\"yes\">"
      "<attribute name=\"VALUE\" x=\"5\" y=\"5\" size=\"2\" layer=\"96\"/>"
      "<attribute name=\"MPN\" x=\"5\" y=\"8\" layer=\"97\"/>"
      "<attribute name=\"SHEET\" x=\"5\" y=\"11\" font=\"vector\"/></instance>"
      "<instance part=\"R4\" gate=\"G\" x=\"20\" y=\"0\" smashed=\"yes\"/></instances>"));
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string& svg = r->svg;
  EXPECT_EQ(svg.find(">R3</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("x=\"5.000\" y=\"-5.000\" font-size=\"2.800\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("fill=\"#7d828b\" text-anchor=\"start\">1k</text>"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#8a8f98\" text-anchor=\"start\">RC0603</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1/1</text>"), std::string::npos);
  // A smashed part whose texts were all deleted shows none.
  EXPECT_EQ(svg.find(">R4</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">2k</text>"), std::string::npos);
  EXPECT_EQ(r->meta.components[1].reference, "R4");
  EXPECT_EQ(r->meta.components[1].value, "2k");
}

// Every page of `text` drawn, in page order: the SVGs one after another
// and the components of all pages, for checks over the whole file.
struct AllPages {
  std::vector<std::string> svgs;
  std::string svg;
  std::vector<sheet::Component> components;
};

AllPages render_all_pages(const std::string& text) {
  AllPages all;
  auto pages = eagle_pages(text);
  EXPECT_TRUE(pages.ok()) << pages.error();
  if (!pages.ok()) return all;
  for (size_t n = 1; n <= pages->size(); ++n) {
    EagleOptions options;
    options.page = n;
    auto r = render_eagle(text, options);
    EXPECT_TRUE(r.ok()) << "page " << n << ": " << r.error();
    if (!r.ok()) continue;
    all.svg += r->svg;
    all.svgs.push_back(r->svg);
    for (auto& c : r->meta.components) all.components.push_back(std::move(c));
  }
  return all;
}

TEST(RenderEagle, SheetsArePagesInTheirOwnCoordinates) {
  // Four sheets in one coordinate space: sheet 1 spans x 0..10, sheet 2
  // x -50..-40 with a part, sheet 3 is empty, sheet 4 x 5..6.
  const std::string text = schematic(
      "<parts><part name=\"P\" value=\"\"/></parts><sheets>"
      "<sheet><description>Power</description><nets><net name=\"A\"><segment>"
      "<wire x1=\"0\" y1=\"0\" x2=\"10\" y2=\"5\"/></segment></net></nets></sheet>"
      "<sheet><description>&lt;b&gt;long&lt;/b&gt; notes</description>"
      "<plain><wire x1=\"-50\" y1=\"0\" x2=\"-40\" y2=\"0\"/>"
      "<text x=\"-50\" y=\"10\" size=\"2\">&gt;SHEET</text></plain>"
      "<instances><instance part=\"P\" x=\"-45\" y=\"1\"/></instances></sheet>"
      "<sheet/>"
      "<sheet><plain><wire x1=\"5\" y1=\"0\" x2=\"6\" y2=\"0\"/></plain></sheet>"
      "</sheets>");
  auto pages = eagle_pages(text);
  ASSERT_TRUE(pages.ok()) << pages.error();
  // A short plain description names its page; markup is a note, not a name.
  EXPECT_EQ(*pages, (std::vector<std::string>{"Power", "", "", ""}));

  // Without a page, the first sheet alone.
  auto first = render_eagle(text);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_NE(first->svg.find("<line class=\"vexo-wire\" data-net=\"A\" x1=\"0.000\""),
            std::string::npos);
  EXPECT_EQ(first->svg.find("x1=\"-50.000\""), std::string::npos);
  EXPECT_TRUE(first->meta.components.empty());

  // Page 2 stays where the file puts it, part and all, with its own frame
  // field; nothing is translated.
  EagleOptions options;
  options.page = 2;
  auto second = render_eagle(text, options);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(count(second->svg, "translate("), 0u);
  EXPECT_NE(second->svg.find("<line x1=\"-50.000\""), std::string::npos) << second->svg;
  EXPECT_NE(second->svg.find(">2/4</text>"), std::string::npos) << second->svg;
  EXPECT_EQ(second->svg.find("data-net=\"A\""), std::string::npos);
  ASSERT_EQ(second->meta.components.size(), 1u);
  EXPECT_DOUBLE_EQ(second->meta.components[0].x, -45);
  EXPECT_EQ(second->meta.view_box.x, -55);

  // The empty sheet frames the default box.
  options.page = 3;
  auto empty = render_eagle(text, options);
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->meta.view_box.x, -5);
  EXPECT_EQ(empty->meta.view_box.w, 110);

  for (size_t missing : {size_t{0}, size_t{5}}) {
    options.page = missing;
    auto r = render_eagle(text, options);
    ASSERT_FALSE(r.ok()) << missing;
    EXPECT_EQ(r.error(), "eagle: no sheet " + std::to_string(missing) + " (the file has 4)");
  }
}

TEST(RenderEagle, AFileWithoutSheetsIsOnePage) {
  const std::string text = schematic("<parts/>");
  auto pages = eagle_pages(text);
  ASSERT_TRUE(pages.ok()) << pages.error();
  EXPECT_EQ(pages->size(), 1u);
  EXPECT_TRUE(render_eagle(text).ok());
  EXPECT_FALSE(eagle_pages("<eagle><drawing>").ok());
  EXPECT_EQ(eagle_pages("<eagle/>").error(), "eagle: no <schematic>");
}

TEST(RenderEagle, PartAttributesFillLcscAndDatasheet) {
  struct Case {
    std::string attributes;
    std::string lcsc, datasheet;
  };
  const Case cases[] = {
      {"<attribute name=\"lcsc#\" value=\"C1\"/>", "C1", ""},
      {"<attribute name=\"JLC_PART\" value=\"C2\"/><attribute name=\"LCSC\" value=\"C3\"/>", "C3", ""},
      {"<attribute name=\"LCSC\" value=\"C3\"/><attribute name=\"jlc\" value=\"\"/>", "", ""},
      {"<attribute name=\"Datasheet_URL\" value=\"d\"/>", "", "d"},
      {"<attribute name=\"lcsc_datasheet\" value=\"x\"/>", "x", ""},
      // ß upper-cases to SS only with full case mapping; "ﬂ" to "FL".
      {"<attribute name=\"datasheet\xC3\x9f\" value=\"u\"/>", "", "u"},
      {"<attribute name=\"jlc\xEF\xAC\x82\" value=\"w\"/>", "w", ""},
  };
  for (const auto& c : cases) {
    auto r = render_eagle(schematic("<parts><part name=\"P\" value=\"\">" + c.attributes +
                                    "</part></parts><instances><instance part=\"P\"/></instances>"));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->meta.components.size(), 1u);
    EXPECT_EQ(r->meta.components[0].lcsc, c.lcsc) << c.attributes;
    EXPECT_EQ(r->meta.components[0].datasheet, c.datasheet) << c.attributes;
  }
}

TEST(RenderEagle, HostileInputsDoNotCrash) {
  const int depth = 1000000;
  std::string nested = "<eagle><drawing><schematic>";
  nested.reserve(depth * 8);
  for (int i = 0; i < depth; ++i) nested += "<a>";
  nested += "<net name=\"N\"><segment><wire x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"/></segment></net>";
  for (int i = 0; i < depth; ++i) nested += "</a>";
  nested += "</schematic></drawing></eagle>";
  auto deep = render_eagle(nested);
  ASSERT_TRUE(deep.ok()) << deep.error();
  EXPECT_EQ(count(deep->svg, "vexo-wire"), 1u);

  std::string libraries = "<eagle><schematic>";
  for (int i = 0; i < 50000; ++i) libraries += "<library><deviceset>";
  for (int i = 0; i < 50000; ++i) libraries += "<symbol/><gate/><device/>";
  for (int i = 0; i < 50000; ++i) libraries += "</deviceset></library>";
  libraries += "</schematic></eagle>";
  EXPECT_TRUE(render_eagle(libraries).ok());

  const std::string weird_numbers = schematic(
      "<parts><part name=\"P\"/></parts><instances>"
      "<instance part=\"P\" x=\"nan\" y=\"1e400\" rot=\"MR-90.5.5\"/>"
      "<instance part=\"P\" x=\"+1.5\" y=\" 2\" rot=\"Rinf\"/></instances>"
      "<nets><net name=\"N\"><segment><wire x1=\"inf\" y1=\"-inf\" x2=\"NaN\" y2=\"1e-400\" "
      "width=\"nan\"/><label x=\"nan\" y=\"0\" size=\"inf\" rot=\"R1e400\" xref=\"yes\"/>"
      "</segment></net></nets>");
  auto numbers = render_eagle(weird_numbers);
  ASSERT_TRUE(numbers.ok()) << numbers.error();
  ASSERT_EQ(numbers->meta.components.size(), 2u);
  EXPECT_EQ(numbers->meta.components[1].x, 1.5);
  EXPECT_EQ(numbers->meta.components[1].y, -0.0);

  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE eagle [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<eagle><schematic><nets><net name=\"&c;&amp;\"><segment><wire/></segment></net></nets>"
      "</schematic></eagle>";
  auto entities = render_eagle(bomb);
  ASSERT_TRUE(entities.ok()) << entities.error();
  EXPECT_NE(entities->svg.find("data-net=\"&amp;c;&amp;\""), std::string::npos) << entities->svg;

  // A large symbol placed many times: the drawing is refused, not grown
  // until memory runs out.
  std::string big_symbol = "<libraries><library name=\"L\"><symbols><symbol name=\"S\">";
  for (int i = 0; i < 1000; ++i) big_symbol += "<wire x2=\"1\"/>";
  big_symbol += "</symbol></symbols><devicesets><deviceset name=\"D\"><gates>"
                "<gate name=\"G\" symbol=\"S\"/></gates></deviceset></devicesets></library>"
                "</libraries><parts><part name=\"P\" library=\"L\" deviceset=\"D\"/></parts>";
  for (int i = 0; i < 100; ++i) big_symbol += "<instance part=\"P\" gate=\"G\"/>";
  EXPECT_TRUE(render_eagle(schematic(big_symbol), 20 << 20).ok());
  auto amplified = render_eagle(schematic(big_symbol), 1 << 20);
  ASSERT_FALSE(amplified.ok());
  EXPECT_EQ(amplified.error(), "eagle: drawing larger than 1048576 bytes");

  // References to surrogates or past U+10FFFF come out as U+FFFD.
  auto refs = render_eagle(schematic(
      "<parts><part name=\"&#xD800;\" value=\"&#x110000;\"/></parts>"
      "<instances><instance part=\"&#xD800;\"/></instances>"));
  ASSERT_TRUE(refs.ok()) << refs.error();
  EXPECT_TRUE(sheet::is_valid_utf8(refs->svg));
  ASSERT_EQ(refs->meta.components.size(), 1u);
  EXPECT_TRUE(sheet::is_valid_utf8(refs->meta.components[0].reference));
  EXPECT_TRUE(sheet::is_valid_utf8(refs->meta.components[0].value));

  std::string garbage = "<eagle";
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  garbage += "<schematic>";
  EXPECT_FALSE(render_eagle(garbage).ok());
}

TEST(RenderEagle, FixtureEndToEnd) {
  const std::string text =
      testing::read_file(testing::source_dir() / "src/eagle_sch/testdata/two_sheets.sch");
  ASSERT_FALSE(text.empty());
  const AllPages r = render_all_pages(text);
  ASSERT_EQ(r.svgs.size(), 2u);
  const std::string& svg = r.svg;
  const auto& c = r.components;

  // Three instances of U1 on two sheets (GHOST dropped), one of R&1.
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].reference, "U1");
  EXPECT_EQ(c[1].reference, "U1");
  EXPECT_EQ(c[2].reference, "R&1");
  EXPECT_EQ(c[3].reference, "U1");
  EXPECT_EQ(c[0].pin_count, 3u);
  EXPECT_EQ(c[2].pin_count, 0u);
  EXPECT_EQ(c[3].pin_count, 1u);
  EXPECT_EQ(c[0].footprint, "SO14");
  EXPECT_EQ(c[0].lcsc, "C71035");
  EXPECT_EQ(c[0].datasheet, "https://example.com/lm324.pdf");
  EXPECT_EQ(c[0].description, "Quad <b>op-amp</b>");
  EXPECT_EQ(c[0].y, -25.4);

  EXPECT_NE(svg.find("data-net=\"A&amp;B&lt;1&gt;\""), std::string::npos);
  EXPECT_NE(svg.find("<g class=\"vexo-sym\" data-cref=\"R&amp;1\">"), std::string::npos);
  EXPECT_NE(svg.find("data-ref=\"R&amp;1\""), std::string::npos);
  EXPECT_EQ(count(svg, "<g class=\"vexo-sym\""), 4u);
  // Placeholders stay hidden; A>B is drawn.
  EXPECT_EQ(svg.find("&gt;PART"), std::string::npos);
  EXPECT_EQ(count(svg, ">A&gt;B</text>"), 2u);
  // Layer 92 keeps the symbol colour; the one-vertex polygon is dropped,
  // the others are filled.
  EXPECT_NE(svg.find("stroke=\"#b11313\" stroke-width=\"0.203\""), std::string::npos);
  EXPECT_EQ(count(svg, "stroke-linejoin=\"round\"/>"), 3u);
  // Plain drawings: layer 97 wire, a rotated layer-95 text, a layer-92 circle.
  EXPECT_NE(svg.find("<line x1=\"0.000\" y1=\"-0.000\" x2=\"50.000\" y2=\"-0.000\" "
                     "stroke=\"#8a8f98\" stroke-width=\"0.400\" stroke-linecap=\"round\"/>"),
            std::string::npos);
  EXPECT_NE(svg.find("fill=\"#141414\" text-anchor=\"start\" "
                     "transform=\"rotate(-90.00 5.000 -40.000)\">Sheet one</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("<circle cx=\"80.000\" cy=\"-10.000\" r=\"2.000\" fill=\"none\" "
                     "stroke=\"#444444\" stroke-width=\"0.300\"/>"),
            std::string::npos);
  // The mirrored gate turns its left-aligned texts to the right.
  EXPECT_NE(svg.find(">LM324</text>"), std::string::npos);
  EXPECT_EQ(count(svg, "<path data-net=\"OUT\" d=\"M 60.000 -40.000 L"), 1u);
  // Each sheet is a page of its own, drawn where the file puts it.
  EXPECT_EQ(count(svg, "<g transform=\"translate("), 0u);
  EXPECT_EQ(count(svg, "stroke=\"#8a8f98\" stroke-width=\"0.18\""), 1u);

  for (const std::string& page : r.svgs) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(page.c_str()));
  }
}

TEST(RenderEagle, NetsMarkWiresJunctionsLabelsAndPins) {
  const std::string text =
      testing::read_file(testing::source_dir() / "src/eagle_sch/testdata/nets.sch");
  ASSERT_FALSE(text.empty());
  const AllPages r = render_all_pages(text);
  ASSERT_EQ(r.svgs.size(), 2u);
  const std::string& svg = r.svg;
  // One net over two sheets, named without its overbar mark everywhere.
  EXPECT_EQ(count(svg, "<line class=\"vexo-wire\" data-net=\"RESET\""), 2u);
  EXPECT_EQ(count(svg, "<circle data-net=\"RESET\""), 1u);
  EXPECT_EQ(count(svg, "<text data-net=\"RESET\""), 2u);
  EXPECT_EQ(count(svg, "<path data-net=\"RESET\""), 1u);
  EXPECT_EQ(count(svg, "data-net=\"!RESET\""), 0u);
  // The labels and the pins of U1 and U2 draw the name overlined; the
  // cross-reference label on sheet 2 points back at sheet 1, its overline
  // ending with the name.
  EXPECT_EQ(count(svg, "<tspan text-decoration=\"overline\">RESET</tspan>"), 4u);
  EXPECT_EQ(count(svg, "<tspan text-decoration=\"overline\">RESET</tspan>/1</text>"), 1u);

  // Pins inside their part's group: pad numbers from the device, names
  // without marks or "@n", the net when a pinref names one.
  const size_t u1 = svg.find("<g class=\"vexo-sym\" data-cref=\"U1\">");
  const size_t u2 = svg.find("<g class=\"vexo-sym\" data-cref=\"U2\">");
  ASSERT_NE(u1, std::string::npos);
  ASSERT_NE(u2, std::string::npos);
  const std::string u1_group = svg.substr(u1, svg.find("</g><g class", u1) - u1);
  EXPECT_NE(u1_group.find("<g data-pin=\"3\" data-pin-name=\"RESET\" data-net=\"RESET\">"
                          "<line data-cref=\"U1\""),
            std::string::npos)
      << u1_group;
  EXPECT_NE(u1_group.find("<g data-pin=\"7 8\" data-pin-name=\"VCC\" data-net=\"VCC\">"),
            std::string::npos);
  EXPECT_NE(u1_group.find("<g data-pin=\"NC\" data-pin-name=\"NC\"><line"), std::string::npos);
  // Pin texts: the name without "@n", the pads as the device lists them;
  // a pin the device connects to no pad shows no number.
  EXPECT_NE(u1_group.find(">VCC</text>"), std::string::npos) << u1_group;
  EXPECT_NE(u1_group.find(">7 8</text>"), std::string::npos) << u1_group;
  EXPECT_NE(u1_group.find(">NC</text>"), std::string::npos) << u1_group;
  EXPECT_EQ(count(svg, "<text data-cref=\"U1\""), 6u) << svg;  // 3 names, 2 pads, the part's name
  EXPECT_NE(svg.find("<g data-pin=\"3\" data-pin-name=\"RESET\" data-net=\"RESET\">", u2),
            std::string::npos);

  // The value "!CS!/x" is listed without its marks.
  ASSERT_EQ(r.components.size(), 2u);
  EXPECT_EQ(r.components[0].value, "CS/x");
  EXPECT_EQ(r.components[0].pin_count, 3u);
}

TEST(RenderEagle, CorpusFilesRender) {
  const auto files = testing::corpus_files("eagle", ".sch");
  if (files.empty()) GTEST_SKIP() << "corpus not present";
  for (const auto& path : files) {
    const std::string text = testing::read_file(path);
    const AllPages r = render_all_pages(text);

    pugi::xml_document source;
    ASSERT_TRUE(source.load_string(text.c_str()));
    std::set<std::string> parts;
    for (auto p : source.select_nodes("//part")) parts.insert(p.node().attribute("name").value());
    size_t placed = 0;
    for (auto i : source.select_nodes("//instance"))
      placed += parts.count(i.node().attribute("part").value());
    EXPECT_EQ(r.components.size(), placed) << path;

    for (const std::string& page : r.svgs) {
      pugi::xml_document drawn;
      EXPECT_TRUE(drawn.load_string(page.c_str())) << path;
      EXPECT_EQ(std::string(drawn.document_element().name()), "svg") << path;
    }
  }
}

}  // namespace
}  // namespace vexo::eagle_sch
