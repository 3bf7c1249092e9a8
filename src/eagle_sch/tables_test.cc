#include "eagle_sch/tables.h"

#include <gtest/gtest.h>

namespace vexo::eagle_sch {
namespace {

// The `id` attribute of the symbol stored under `key`, or "-" when absent.
std::string symbol_id(const SchematicIndex& index, const std::string& key) {
  auto it = index.symbols.find(key);
  return it == index.symbols.end() ? "-" : it->second.attribute("id").value();
}

TEST(IndexSchematic, LaterDeclarationsWin) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<schematic>"
      "<library name=\"L\"><symbol name=\"S\" id=\"first\"/>"
      "<deviceset name=\"D\"><description>one</description>"
      "<gate name=\"G\" symbol=\"S\"/><device name=\"\" package=\"P1\"/></deviceset></library>"
      "<library name=\"L\"><symbol name=\"S\" id=\"second\"/>"
      "<deviceset name=\"D\"><gate name=\"G\" symbol=\"T\"/></deviceset></library>"
      // Nested libraries: the inner one is declared later than the outer.
      "<library name=\"A\"><library name=\"A\"><symbol name=\"S\" id=\"inner\"/></library>"
      "<symbol name=\"S\" id=\"outer\"/></library>"
      "<library name=\"X\"><library name=\"Y\"><symbol name=\"S\" id=\"deep\"/></library></library>"
      "<symbol name=\"S\" id=\"orphan\"/>"
      "<part name=\"R1\" value=\"1k\"/><part name=\"R1\" value=\"2k\"/>"
      "</schematic>"));
  const auto indexed = index_schematic(doc.document_element());
  ASSERT_TRUE(indexed.ok()) << indexed.error();
  const SchematicIndex& index = *indexed;
  EXPECT_EQ(symbol_id(index, "L:S"), "second");
  EXPECT_EQ(symbol_id(index, "A:S"), "inner");
  EXPECT_EQ(symbol_id(index, "X:S"), "deep");
  EXPECT_EQ(symbol_id(index, "Y:S"), "deep");
  EXPECT_EQ(symbol_id(index, ":S"), "-");
  // The second deviceset D has no description: the first one's stays.
  EXPECT_EQ(index.descriptions.at("L:D"), "one");
  EXPECT_EQ(index.gate_symbols.at("L:D:G"), "L:T");
  EXPECT_EQ(index.device_packages.at("L:D:"), "P1");
  EXPECT_EQ(index.parts.at("R1").value, "2k");
}

TEST(IndexSchematic, CollectsDrawablesPerSheetInDocumentOrder) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(
      "<schematic><sheet><net name=\"a\"/><plain id=\"1\"/><instance part=\"1\"/></sheet>"
      "<plain id=\"loose\"/>"
      "<sheet><x:net name=\"b\" xmlns:x=\"u\"><segment><pinref part=\"U1\" gate=\"A\" pin=\"3\"/>"
      "</segment></x:net><instance part=\"2\"><instance part=\"3\"/></instance></sheet>"
      "<net name=\"!b\"/><net name=\"!c\"/>"
      "<attributes><attribute name=\"last_date_time\" value=\"today\"/></attributes>"
      "</schematic>"));
  const auto indexed = index_schematic(doc.document_element());
  ASSERT_TRUE(indexed.ok()) << indexed.error();
  const SchematicIndex& index = *indexed;
  // What lies outside every sheet forms a sheet where it is first met.
  ASSERT_EQ(index.sheets.size(), 3u);
  EXPECT_EQ(index.sheets[0].nets.size(), 1u);
  EXPECT_EQ(index.sheets[0].instances.size(), 1u);
  ASSERT_EQ(index.sheets[1].plains.size(), 1u);
  EXPECT_STREQ(index.sheets[1].plains[0].attribute("id").value(), "loose");
  EXPECT_EQ(index.sheets[1].nets.size(), 2u);
  ASSERT_EQ(index.sheets[2].nets.size(), 1u);
  EXPECT_STREQ(index.sheets[2].nets[0].attribute("name").value(), "b");
  ASSERT_EQ(index.sheets[2].instances.size(), 2u);
  EXPECT_STREQ(index.sheets[2].instances[1].attribute("part").value(), "3");
  EXPECT_EQ(index.pin_nets.at(pin_key("U1", "A", "3")), "b");
  EXPECT_EQ(index.date, "today");
  // Marks are dropped from net names unless two nets would then share one.
  EXPECT_EQ(net_id(index, "!c"), "c");
  EXPECT_EQ(net_id(index, "!b"), "!b");
  EXPECT_EQ(net_id(index, "b"), "b");
}

TEST(IndexSchematic, BoundsEntriesOfNestedLibraries) {
  // Twenty distinctly named libraries inside one another, ten symbols at the
  // bottom: 200 entries, each symbol under every enclosing library.
  std::string text = "<schematic>";
  for (int i = 0; i < 20; ++i) text += "<library name=\"L" + std::to_string(i) + "\">";
  for (int i = 0; i < 10; ++i) text += "<symbol name=\"S" + std::to_string(i) + "\"/>";
  for (int i = 0; i < 20; ++i) text += "</library>";
  text += "</schematic>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  auto all = index_schematic(doc.document_element(), 200);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all->symbols.size(), 200u);
  auto bounded = index_schematic(doc.document_element(), 199);
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error(), "eagle: libraries nested too deeply to index");
}

}  // namespace
}  // namespace vexo::eagle_sch
