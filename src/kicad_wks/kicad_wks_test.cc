/*
 * Tests read_drawing_sheet on three kinds of input: a versioned kicad_wks text with one item of
 * each kind, an older page_layout text with %-codes and hexadecimal image data, and texts that
 * give no items. The first test checks setup values, corners, justification, page options and
 * outline filtering. The last test checks that repeat counts from the file are clamped into range.
 */
#include "kicad_wks/kicad_wks.h"

#include <gtest/gtest.h>

namespace vexo::kicad_wks {
namespace {

TEST(DrawingSheet, ReadsItemsAsKiCadWritesThem) {
  // The trailing frobnicate list has an unknown head, so the reader skips it and six items remain.
  const DrawingSheet sheet = read_drawing_sheet(R"((kicad_wks (version 20231118)
    (setup (textsize 1.2 1.4) (linewidth 0.2) (textlinewidth 0.1)
           (left_margin 5) (right_margin 6) (top_margin 7) (bottom_margin 8))
    (rect (name "") (start 0 0 ltcorner) (end 0 0) (repeat 2) (incrx 2) (incry 2))
    (line (name "") (start 50 2 lbcorner) (end 50 0 rtcorner) (linewidth 0.3) (option page1only))
    (tbtext "A" (name "") (pos 1 25 rtcorner) (font (size 1.3 1.5) bold italic)
            (justify center) (repeat 100) (incry 50) (incrlabel 2) (rotate 90) (maxlen 40))
    (tbtext "Id: ${#}/${##} 50%" (pos 24 4.1) (justify right top) (option notonpage1))
    (polygon (name "") (pos 134 18) (rotate 20) (linewidth 0.01)
             (pts (xy 0 0) (xy 1 0) (xy 1 1)) (pts (xy 2 2) (xy 3 3)) (pts (xy 9 9)))
    (bitmap (name "") (pos 30 20) (scale 0.5) (data "iVBORw0KGgo="))
    (frobnicate (pos 1 1))))");
  EXPECT_TRUE(sheet.read);
  EXPECT_EQ(sheet.setup.text_w, 1.2);
  EXPECT_EQ(sheet.setup.text_h, 1.4);
  EXPECT_EQ(sheet.setup.bottom, 8);
  ASSERT_EQ(sheet.items.size(), 6u) << "unknown items are skipped";

  const Item& rect = sheet.items[0];
  EXPECT_EQ(rect.kind, Item::Kind::kRect);
  EXPECT_EQ(rect.start.corner, Corner::kLeftTop);
  // The end list has no corner word after its coordinates, so position_of leaves the Position
  // default.
  EXPECT_EQ(rect.end.corner, Corner::kRightBottom) << "the default corner";
  EXPECT_EQ(rect.repeat, 2);
  EXPECT_EQ(rect.step.x, 2);

  const Item& line = sheet.items[1];
  EXPECT_EQ(line.start.corner, Corner::kLeftBottom);
  EXPECT_EQ(line.end.corner, Corner::kRightTop);
  EXPECT_EQ(line.line_width, 0.3);
  EXPECT_EQ(line.pages, Pages::kFirstOnly);

  const Item& label = sheet.items[2];
  EXPECT_EQ(label.text, "A");
  EXPECT_EQ(label.size_w, 1.3);
  EXPECT_EQ(label.size_h, 1.5);
  EXPECT_TRUE(label.bold && label.italic);
  EXPECT_EQ(label.h, kicad_doc::HJustify::kCenter);
  // A single "center" word sets both the horizontal and the vertical justification.
  EXPECT_EQ(label.v, kicad_doc::VJustify::kCenter);
  EXPECT_EQ(label.label_step, 2);
  EXPECT_EQ(label.angle, 90);
  EXPECT_EQ(label.max_len, 40);

  const Item& id = sheet.items[3];
  // The version child makes the file non-legacy, so the text is not passed through
  // legacy_codes_to_variables and is kept verbatim.
  EXPECT_EQ(id.text, "Id: ${#}/${##} 50%") << "a versioned file has no %-codes";
  EXPECT_EQ(id.h, kicad_doc::HJustify::kRight);
  EXPECT_EQ(id.v, kicad_doc::VJustify::kTop);
  EXPECT_EQ(id.pages, Pages::kNotFirst);

  const Item& poly = sheet.items[4];
  // The third pts list holds only one xy point, and read_item keeps only outlines of two points or
  // more.
  ASSERT_EQ(poly.outlines.size(), 2u) << "an outline of one point is dropped";
  EXPECT_EQ(poly.angle, 20);

  const Item& bitmap = sheet.items[5];
  // Without a pngdata list, the data string under the bitmap is decoded as base64.
  EXPECT_EQ(bitmap.png, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(bitmap.scale, 0.5);
}

TEST(DrawingSheet, OlderPageLayoutsSpeakInCodes) {
  const DrawingSheet sheet = read_drawing_sheet(R"((page_layout
    (tbtext "Id: %S/%N %C0 %C3 %T %% %Q" (pos 1 1))
    (bitmap (pos 1 1) (pngdata (data "89 50 4E 47") (data "0D 0A"))))");
  ASSERT_EQ(sheet.items.size(), 2u);
  // Traced: %S gives ${#}, %N gives ${##}, %C0 and %C3 add one to the digit, %T gives ${TITLE} and
  // %% gives %; %Q is unknown, so it stays as written.
  EXPECT_EQ(sheet.items[0].text, "Id: ${#}/${##} ${COMMENT1} ${COMMENT4} ${TITLE} % %Q");
  // The hexadecimal pairs of both data lists are joined in order before decoding.
  EXPECT_EQ(sheet.items[1].png, "\x89PNG\r\n");
}

TEST(DrawingSheet, NothingReadableIsAnEmptySheet) {
  // Of these texts, only the unclosed "(kicad_wks" still gives a top-level list with an accepted
  // head, so read is true only for it.
  for (const char* text : {"", "(kicad_sch (version 1))", "(kicad_wks", "((((", "\"(kicad_wks)\""}) {
    const DrawingSheet sheet = read_drawing_sheet(text);
    EXPECT_TRUE(sheet.items.empty()) << text;
    EXPECT_EQ(sheet.read, std::string_view(text) == "(kicad_wks") << text;
  }
  // Repeats are bounded whatever the file says.
  const DrawingSheet huge =
      read_drawing_sheet("(kicad_wks (line (start 0 0) (end 1 1) (repeat 1e12)) (line (repeat -5)))");
  ASSERT_EQ(huge.items.size(), 2u);
  // 1e12 is clamped down to kMaxRepeat, and -5 is clamped up to 1.
  EXPECT_EQ(huge.items[0].repeat, kMaxRepeat);
  EXPECT_EQ(huge.items[1].repeat, 1);
}

}  // namespace
}  // namespace vexo::kicad_wks
