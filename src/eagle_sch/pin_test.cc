#include "eagle_sch/pin.h"

#include <gtest/gtest.h>

namespace vexo::eagle_sch {
namespace {

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// One pin of gate "G" drawn through `placement`; the device connects pin
// "EN" to pad "5".
std::string draw_one(const char* pin_xml, const Placement& placement = {}) {
  pugi::xml_document doc;
  doc.load_string(
      "<r><device><connects><connect gate=\"G\" pin=\"EN\" pad=\"5\"/></connects></device>"
      "</r>");
  pugi::xml_document pin_doc;
  pin_doc.load_string(pin_xml);
  SchematicIndex index;
  PadTable pads;
  const PinContext context{index, pads, "U1", "G", doc.child("r").child("device"), "",
                           placement};
  std::string body;
  PointList points;
  draw_pin(body, pin_doc.document_element(), context, points);
  EXPECT_GE(points.size(), 2u);
  return body;
}

TEST(DrawPin, VisibleChoosesNameAndPad) {
  struct Case {
    const char* visible;
    bool name, pad;
  };
  const Case cases[] = {
      {"", true, true}, {"both", true, true}, {"pin", true, false},
      {"pad", false, true}, {"off", false, false},
  };
  for (const auto& c : cases) {
    const std::string xml = std::string("<pin name=\"EN\" x=\"0\" y=\"0\" length=\"short\"") +
                            (*c.visible ? std::string(" visible=\"") + c.visible + "\"" : "") +
                            "/>";
    const std::string body = draw_one(xml.c_str());
    EXPECT_EQ(count(body, ">EN</text>"), c.name ? 1u : 0u) << c.visible;
    EXPECT_EQ(count(body, ">5</text>"), c.pad ? 1u : 0u) << c.visible;
    EXPECT_EQ(count(body, "<line"), 1u) << c.visible;
    EXPECT_EQ(body.find("<circle"), std::string::npos) << "no mark at the connection point";
  }
}

TEST(DrawPin, TextsReadLeftToRightOrUpwardsOnTheirSide) {
  // A short pin at the origin. The name starts 2.33 past the inner end,
  // centred on the line; the pad number stands 0.36 above the line, ending
  // (or starting, on a pin pointing left or down) 2.18 from the connection.
  struct Case {
    const char* rot;
    Placement placement;
    const char* name;  // the name's <text> position
    const char* pad;
    bool forward;   // pointing right or up: the name starts, the pad ends at its place
    bool vertical;  // read bottom to top
  };
  const Case cases[] = {
      {"R0", {}, "x=\"4.870\" y=\"0.762\"", "x=\"2.180\" y=\"-0.360\"", true, false},
      {"R180", {}, "x=\"-4.870\" y=\"0.762\"", "x=\"-2.180\" y=\"-0.360\"", false, false},
      // Vertical pins read bottom to top; their "above" is the left. The
      // baseline offset lies along the turned text's own vertical.
      {"R90", {}, "x=\"0.000\" y=\"-4.108\"", "x=\"-0.360\" y=\"-2.180\"", true, true},
      {"R270", {}, "x=\"-0.000\" y=\"5.632\"", "x=\"-0.360\" y=\"2.180\"", false, true},
      // A mirrored part turns an R0 pin to point left.
      {"R0", {true, 0, 0, 0}, "x=\"-4.870\" y=\"0.762\"", "x=\"-2.180\" y=\"-0.360\"",
       false, false},
  };
  for (const auto& c : cases) {
    const std::string xml =
        std::string("<pin name=\"EN\" x=\"0\" y=\"0\" length=\"short\" rot=\"") + c.rot + "\"/>";
    const std::string body = draw_one(xml.c_str(), c.placement);
    const size_t name = body.find(c.name);
    const size_t pad = body.find(c.pad);
    ASSERT_NE(name, std::string::npos) << c.rot << "\n" << body;
    ASSERT_NE(pad, std::string::npos) << c.rot << "\n" << body;
    const bool forward = c.forward;
    const std::string name_text = body.substr(name, body.find("</text>", name) - name);
    const std::string pad_text = body.substr(pad, body.find("</text>", pad) - pad);
    EXPECT_NE(name_text.find(forward ? "text-anchor=\"start\"" : "text-anchor=\"end\""),
              std::string::npos)
        << c.rot << " " << name_text;
    EXPECT_NE(pad_text.find(forward ? "text-anchor=\"end\"" : "text-anchor=\"start\""),
              std::string::npos)
        << c.rot << " " << pad_text;
    EXPECT_EQ(name_text.find("rotate(-90.00") != std::string::npos, c.vertical) << name_text;
  }
}

TEST(DrawPin, DotFunctionEndsInACircle) {
  const std::string body =
      draw_one("<pin name=\"EN\" x=\"0\" y=\"0\" length=\"middle\" function=\"dot\"/>");
  // The line stops short of the dot, which touches the pin's inner end.
  EXPECT_NE(body.find("x1=\"0.000\" y1=\"-0.000\" x2=\"3.100\" y2=\"-0.000\""), std::string::npos)
      << body;
  EXPECT_NE(body.find("<circle cx=\"4.090\" cy=\"-0.000\" r=\"0.990\" fill=\"none\""),
            std::string::npos)
      << body;
}

}  // namespace
}  // namespace vexo::eagle_sch
