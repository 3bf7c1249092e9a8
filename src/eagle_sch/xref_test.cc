#include "eagle_sch/xref.h"

#include <gtest/gtest.h>

namespace vexo::eagle_sch {
namespace {

// Net A on sheets 1 and 2, B on sheet 1 only. Sheet 2 has a 100 × 80 frame
// of 4 columns and 4 rows; A's label there sits in column 3, row B.
std::string drawing(const std::string& settings) {
  return "<drawing><settings>" + settings +
         "</settings><schematic><sheets>"
         "<sheet><nets><net name=\"A\"><segment><wire x1=\"1\" y1=\"1\" x2=\"2\" y2=\"1\"/>"
         "</segment></net><net name=\"B\"><segment><wire x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"/>"
         "</segment></net></nets></sheet>"
         "<sheet><plain><frame x1=\"0\" y1=\"0\" x2=\"100\" y2=\"80\" columns=\"4\" rows=\"4\"/>"
         "</plain><nets><net name=\"A\"><segment><wire x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"/>"
         "<label x=\"60\" y=\"50\" xref=\"yes\"/></segment></net></nets></sheet>"
         "</sheets></schematic></drawing>";
}

TEST(Xref, NamesTheNextSheetAndZoneOfTheNet) {
  struct Case {
    const char* settings;
    const char* net;
    size_t sheet;
    const char* want;
  };
  const Case cases[] = {
      // The default form; the label on sheet 1 points at A's label on sheet 2.
      {"", "A", 1, "A/2.3B"},
      // From the last sheet it wraps round to sheet 1, which has no frame:
      // no zone, nor its separator.
      {"", "A", 2, "A/1"},
      // A net on one sheet only has nowhere else to point.
      {"", "B", 1, "B"},
      {"", "GONE", 1, "GONE"},
      // The file's own form, %F (the flag) drawn by the outline instead.
      {"<setting xreflabel=\"%F%N (%S %C%R) %%\"/>", "A", 1, "A (2 3B) %"},
  };
  for (const auto& c : cases) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(drawing(c.settings).c_str()));
    const pugi::xml_node root = doc.document_element();
    auto index = index_schematic(root.child("schematic"));
    ASSERT_TRUE(index.ok()) << index.error();
    const XrefTable table = index_xrefs(root, *index);
    EXPECT_EQ(xref_text(table, c.net, c.sheet), c.want) << c.settings << " " << c.net;
  }
}

}  // namespace
}  // namespace vexo::eagle_sch
