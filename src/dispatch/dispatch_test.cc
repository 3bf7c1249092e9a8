#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dispatch/dispatch.h"
#include "kicad_annotate/kicad_annotate.h"
#include "kicad_doc/kicad_doc.h"
#include "kicad_plain/kicad_plain.h"
#include "kicad_sch/service_stand_in.h"
#include "sheet/svg.h"

namespace vexo::dispatch {
namespace {

using kicad_sch::testing::ServiceStandIn;
using Answer = ServiceStandIn::Answer;

// One resistor with library geometry, placed at (100, 50).
const std::string kOneResistor = R"((kicad_sch (version 20231120)
  (lib_symbols
    (symbol "Device:R"
      (symbol "R_0_1" (rectangle (start -1.016 -2.54) (end 1.016 2.54)))
      (symbol "R_1_1"
        (pin passive line (at 0 3.81 270) (length 1.27) (name "~") (number "1"))
        (pin passive line (at 0 -3.81 90) (length 1.27) (name "~") (number "2")))))
  (wire (pts (xy 100 46.19) (xy 100 40)))
  (symbol (lib_id "Device:R") (at 100 50 0) (unit 1)
    (property "Reference" "R1" (at 102 49 0))
    (property "Value" "10k" (at 102 51 0))
    (property "LCSC" "C25804" (at 100 50 0) (effects (hide yes)))))
)";

const std::string kEmptySheetSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-5.000 -5.000 110.000 110.000\" "
    "preserveAspectRatio=\"xMidYMid meet\"><rect class=\"vexo-sheet-bg\" x=\"-5.000\" "
    "y=\"-5.000\" width=\"110.000\" height=\"110.000\" fill=\"#fbfbf6\"/>"
    "<g class=\"vexo-sheet\"></g><g class=\"vexo-overlay\"></g></svg>";

// The plain drawing of a KiCad text.
std::string plain(std::string_view text) {
  return kicad_plain::plain_drawing(kicad_doc::build_document(text));
}

// A drawing in the service's style carrying `strokes` stroke declarations.
std::string service_drawing(int strokes) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 297 210\">";
  for (int i = 0; i < strokes; ++i)
    out += "<g style=\"fill:none; stroke:#840000; stroke-width:0.1524\"><path d=\"M95 50 L105 50\"/></g>";
  return out + "</svg>";
}

// The text between the sheet group's opening tag and the overlay group.
std::string body_of(const std::string& svg) {
  const std::string open = "<g class=\"vexo-sheet\">";
  const std::string close = "</g><g class=\"vexo-overlay\">";
  size_t from = svg.find(open);
  size_t to = svg.rfind(close);
  if (from == std::string::npos || to == std::string::npos || to < from) return "<no body>";
  return svg.substr(from + open.size(), to - from - open.size());
}

// Runs every test with the render service unset (the built-in default,
// refused at once) and restores the caller's setting afterwards.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("KICAD_SERVICE_API")) saved_ = old;
    unsetenv("KICAD_SERVICE_API");
  }
  void TearDown() override {
    if (saved_) setenv("KICAD_SERVICE_API", saved_->c_str(), 1);
    else unsetenv("KICAD_SERVICE_API");
  }
  // Renders and returns what the dispatch wrote to stderr.
  std::string stderr_of(std::string_view bytes) {
    ::testing::internal::CaptureStderr();
    sheet::RenderedSheet sheet = render_schematic_bytes(bytes, std::nullopt, Drawing::kPlain);
    EXPECT_EQ(sheet.meta.comp_count, sheet.meta.components.size());
    return ::testing::internal::GetCapturedStderr();
  }
  std::optional<std::string> saved_;
};

TEST_F(Dispatch, ReaderChoiceAndFallbackLines) {
  const std::string signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  const std::string broken_eagle = "<?xml version=\"1.0\"?><eagle><drawing><schematic></eagle>";
  const std::string padding(5000, ' ');

  // Eight bytes are too few for a Compound File: decoded as (empty) KiCad text.
  EXPECT_EQ(stderr_of(signature), "");
  std::string altium = stderr_of(signature + "\x01garbage");
  EXPECT_EQ(altium.rfind("[vexo-schematic] altium parse failed (", 0), 0u) << altium;
  EXPECT_TRUE(altium.ends_with(")\n")) << altium;
  EXPECT_EQ(altium.find('\n'), altium.size() - 1) << altium;

  std::string eagle = stderr_of(broken_eagle);
  EXPECT_EQ(eagle.rfind("[vexo-schematic] eagle/fusion parse failed (", 0), 0u) << eagle;
  EXPECT_TRUE(eagle.ends_with("); trying KiCad\n")) << eagle;
  EXPECT_EQ(eagle.find('\n'), eagle.size() - 1) << eagle;

  // "<eagle" past the first 4096 bytes, or "<schematic" missing: KiCad, quietly.
  EXPECT_EQ(stderr_of(padding + broken_eagle), "");
  EXPECT_EQ(stderr_of("<eagle version=\"9\"><drawing/></eagle>"), "");
}

TEST_F(Dispatch, EagleWindowEndsOnACharacterBoundary) {
  // "<eagle" ends exactly at byte 4096, then a character straddles the cut.
  std::string text = std::string(4090, ' ') + "<eagle" + "\xE2\x82\xAC<schematic>";
  ASSERT_EQ(text.find("<eagle") + 6, 4096u);
  EXPECT_NE(stderr_of(text).find("eagle/fusion parse failed"), std::string::npos);
  // Shifted by one byte the sniff no longer sees the whole word.
  EXPECT_EQ(stderr_of(" " + text), "");
  // A cut inside a multi-byte character does not break the sniff.
  std::string split = std::string(4095, ' ') + "\xE2\x82\xAC<eagle><schematic>";
  EXPECT_EQ(stderr_of(split), "");
}

TEST_F(Dispatch, TextThatIsNoFormatGivesTheEmptySheet) {
  for (std::string_view bytes : {std::string_view(""), std::string_view("\xff\xfe garbage"),
                                 std::string_view("((((((((((")}) {
    sheet::RenderedSheet sheet = render_schematic_bytes(bytes, std::nullopt, Drawing::kPlain);
    EXPECT_EQ(sheet.svg, kEmptySheetSvg);
    EXPECT_EQ(sheet.meta.comp_count, 0u);
  }
}

TEST_F(Dispatch, ServiceDrawingIsAnnotatedAndComposed) {
  ServiceStandIn service;
  const std::string drawing = service_drawing(60);
  service.set_answer(Answer(200, drawing));
  setenv("KICAD_SERVICE_API", (service.base() + "/").c_str(), 1);

  sheet::RenderedSheet sheet = render_schematic_text(kOneResistor, std::nullopt, Drawing::kPlain);
  EXPECT_EQ(service.body(), kOneResistor);
  ASSERT_EQ(sheet.meta.comp_count, 1u);
  const std::string body = kicad_annotate::annotate_drawing(drawing, kicad_doc::build_document(kOneResistor));
  EXPECT_EQ(sheet.svg, sheet::compose_sheet_svg(sheet::svg_start_tag(sheet.meta.view_box, ""),
                                                "#fbfbf6", sheet.meta.view_box, body,
                                                sheet.meta));

  // Handed-over bytes reach the service before the render lets them go.
  const sheet::RenderedSheet owned = render_schematic_bytes(std::string(kOneResistor), std::nullopt, Drawing::kPlain);
  EXPECT_EQ(service.body(), kOneResistor);
  EXPECT_EQ(owned.svg, sheet.svg);
}

TEST_F(Dispatch, FullDrawingTitleBlockNamesTheFile) {
  const sheet::RenderedSheet sheet =
      render_schematic_bytes(kOneResistor, std::nullopt, Drawing::kFull, nullptr, "/work/dir/board.kicad_sch");
  EXPECT_NE(sheet.svg.find(">File: board.kicad_sch<"), std::string::npos);
  EXPECT_EQ(sheet.svg.find("/work/dir"), std::string::npos);
  const sheet::RenderedSheet unnamed = render_schematic_bytes(kOneResistor, std::nullopt, Drawing::kFull);
  EXPECT_NE(unnamed.svg.find(">File: <"), std::string::npos);
}

// Bytes handed over render exactly as bytes lent: the text is let go only
// once nothing reads it (the sanitizer build sees any later read).
TEST_F(Dispatch, HandedOverBytesRenderAsLentOnes) {
  std::string invalid_utf8 = kOneResistor;
  invalid_utf8.insert(invalid_utf8.find("C25804"), "\xff\xc3");
  const std::string texts[] = {kOneResistor, invalid_utf8, "<eagle version=\"9\"><drawing/></eagle>",
                               "\xff\xfe garbage"};
  for (const std::string& text : texts) {
    for (Drawing drawing : {Drawing::kPlain, Drawing::kFull}) {
      const sheet::RenderedSheet lent = render_schematic_bytes(std::string_view(text), std::nullopt, drawing);
      const sheet::RenderedSheet owned = render_schematic_bytes(std::string(text), std::nullopt, drawing);
      EXPECT_EQ(owned.svg, lent.svg) << text;
      EXPECT_EQ(sheet::meta_json_compact(owned.meta), sheet::meta_json_compact(lent.meta)) << text;
    }
  }
}

TEST_F(Dispatch, BuiltInRendererDrawsOnlyWhenNothingWasSupplied) {
  const std::string builtin = plain(kOneResistor);
  ServiceStandIn service;
  setenv("KICAD_SERVICE_API", service.base().c_str(), 1);

  // A service drawing with too few strokes is replaced by the built-in one.
  service.set_answer(Answer(200, service_drawing(59)));
  EXPECT_EQ(body_of(render_schematic_text(kOneResistor, std::nullopt, Drawing::kPlain).svg), builtin);

  // A supplied drawing without "<path" or "<text" goes to the service; when
  // that fails the body stays empty although the sheet has a component.
  service.set_answer(Answer(500, service_drawing(200)));
  const int before = service.requests();
  EXPECT_EQ(body_of(render_schematic_text(kOneResistor, std::string("<svg><g/></svg>"), Drawing::kPlain).svg), "");
  EXPECT_EQ(service.requests(), before + 1);

  // A usable supplied drawing is not sent anywhere.
  const std::string supplied = "<svg><text x=\"1\">R1</text></svg>";
  sheet::RenderedSheet sheet = render_schematic_text(kOneResistor, supplied, Drawing::kPlain);
  EXPECT_EQ(service.requests(), before + 1);
  EXPECT_EQ(body_of(sheet.svg), kicad_annotate::annotate_drawing(supplied, kicad_doc::build_document(kOneResistor)));
}

TEST_F(Dispatch, UnreachableServiceFallsBackToTheBuiltInRenderer) {
  sheet::RenderedSheet sheet = render_schematic_bytes(kOneResistor, std::nullopt, Drawing::kPlain);
  ASSERT_EQ(sheet.meta.components.size(), 1u);
  EXPECT_EQ(sheet.meta.components[0].lcsc, "C25804");
  const std::string builtin = plain(kOneResistor);
  EXPECT_FALSE(builtin.empty());
  EXPECT_EQ(body_of(sheet.svg), builtin);
  EXPECT_NE(sheet.svg.find("data-ref=\"R1\""), std::string::npos);
}

TEST_F(Dispatch, ChildSheetFramesFollowTheBuiltInDrawing) {
  const std::string text = kOneResistor.substr(0, kOneResistor.rfind(')')) +
                           R"((sheet (at 20 20) (size 30 15)
                                 (property "Sheetname" "Power" (at 20 19 0))
                                 (property "Sheetfile" "power.kicad_sch" (at 20 36 0)))))";
  sheet::RenderedSheet sheet = render_schematic_bytes(text, std::nullopt, Drawing::kPlain);
  ASSERT_EQ(sheet.meta.sub_sheets.size(), 1u);
  EXPECT_EQ(body_of(sheet.svg),
            plain(text) + kicad_plain::sheet_frames(sheet.meta.sub_sheets));
  EXPECT_NE(sheet.svg.find("data-sheet=\"power.kicad_sch\" data-sheet-name=\"Power\""),
            std::string::npos);
}

}  // namespace
}  // namespace vexo::dispatch
