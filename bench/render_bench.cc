// Render throughput on synthetic KiCad sheets of 1×, 4× and 16× size.
//
// Each sheet carries a realistic library of twenty symbols (passives,
// semiconductors, connectors, regulators, logic and microcontrollers) and
// places them on a grid with wires, junctions, net labels, power symbols and
// child sheets, in the multi-line layout of KiCad 8. No render service is
// named, so the built-in renderer draws every sheet. Printed per size: the
// wall time of a render as the render command does it (read the file,
// render, write the SVG) and of the render call alone, MB/s, the peak
// resident set of a process that did only that, and the ratio to reading and
// writing the same bytes.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "main/paths.h"

namespace {

// ---- KiCad text writer ------------------------------------------------------

// Appends KiCad-style S-expressions: one field per line, tab indentation.
class SexprWriter {
 public:
  // Writes "(" and the head on their own line at the current depth, then indents everything after
  // by one more tab until the matching close.
  void open(const std::string& head) {
    line("(" + head);
    ++depth_;
  }
  // Each close must pair with an earlier open. The parenthesis goes on its own line at the
  // parent's depth.
  void close() {
    --depth_;
    line(")");
  }
  // All output passes through here as depth_ tabs, the text and a newline. Opens and closes must
  // stay balanced so that depth_ never drops below zero before a call.
  void line(const std::string& text) {
    out_.append(depth_, '\t');
    out_ += text;
    out_ += '\n';
  }
  // Returns the buffer by reference so synthetic_sheet can move it out without copying.
  std::string& text() { return out_; }

 private:
  std::string out_;
  int depth_ = 0;
};

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // Values that round to negative zero print as 0, so no coordinate carries a signed zero.
  return s == "-0" ? "0" : s;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Every text gets a 1.27 font. The justify and hide lines are written only when asked for, which
// keeps default texts to the font block alone.
void effects(SexprWriter& w, bool hide, const char* justify = nullptr) {
  w.open("effects");
  w.open("font");
  w.line("(size 1.27 1.27)");
  w.close();
  if (justify) w.line(std::string("(justify ") + justify + ")");
  if (hide) w.line("(hide yes)");
  w.close();
}

// A property holds its position at angle 0 and an effects block. hide marks the text hidden while
// still writing its value.
void property(SexprWriter& w, const std::string& name, const std::string& value, double x,
              double y, bool hide, const char* justify = nullptr) {
  w.open("property " + quoted(name) + " " + quoted(value));
  w.line("(at " + num(x) + " " + num(y) + " 0)");
  effects(w, hide, justify);
  w.close();
}

// All symbol graphics share a 0.254 stroke. write_shape passes "background" as the fill for
// rectangles and "none" for every other shape.
void stroke_fill(SexprWriter& w, const char* fill) {
  w.open("stroke");
  w.line("(width 0.254)");
  w.line("(type default)");
  w.close();
  w.open("fill");
  w.line(std::string("(type ") + fill + ")");
  w.close();
}

// ---- The symbol library -----------------------------------------------------

struct PinDef {
  double x, y;
  // Angle in degrees; the pins here use 0, 90, 180 or 270.
  int angle;
  double length;
  const char* name;
  const char* number;  // nullptr: numbered by position
};

enum class Shape { kRect, kPolyline, kCircle, kArc };
struct ShapeDef {
  Shape kind;
  std::vector<double> v;  // rect: x0 y0 x1 y1; polyline: x y pairs; circle: cx cy r; arc: 6
};

// power marks the two power symbols appended last. They write (power), stay out of the BOM and
// hide their reference, both in the library and when placed.
struct SymbolDef {
  std::string name;       // library:symbol
  std::string prefix;     // reference prefix
  std::string value;
  std::string footprint;
  std::string lcsc;
  std::vector<ShapeDef> shapes;
  std::vector<PinDef> pins;
  bool power = false;
};

// Pins on both sides of a box of half width `half_w`; numbered by position.
std::vector<PinDef> box_pins(double half_w, int per_side) {
  // Names cycle through sixteen entries, so sixteen pins (eight per side) use each name exactly
  // once.
  static const char* const kNames[] = {"IN", "OUT", "EN", "CLK", "DATA", "SCL", "SDA", "TX",
                                       "RX", "CS", "MISO", "MOSI", "RST", "INT", "VREF", "NC"};
  std::vector<PinDef> pins;
  for (int i = 0; i < per_side * 2; ++i) {
    const bool left = i < per_side;
    // y counts down from the top. With per_side 4, pins 0 to 3 sit at 5.08, 2.54, 0 and -2.54, and
    // the right side repeats them from i = 4. With 8 per side they run from 10.16 to -7.62.
    const double y = 2.54 * (per_side / 2 - (i % per_side));
    // Left pins start 2.54 outside the box and point right (angle 0); right pins mirror them at
    // 180. Each is 2.54 long, so its inner end lands on the box edge at x = ±half_w.
    pins.push_back({left ? -half_w - 2.54 : half_w + 2.54, y, left ? 0 : 180, 2.54,
                    kNames[i % 16], nullptr});
  }
  return pins;
}

std::vector<SymbolDef> symbol_library() {
  // r and h are the Device:R body's half-width and half-height.
  const double r = 1.016, h = 2.54;
  // Twenty ordinary parts in fixed order, indices 0 to 19. The last three are listed with empty
  // pin lists and get their pins below by index. synthetic_sheet depends on this order through
  // those indices and through treating the final two entries as power symbols.
  std::vector<SymbolDef> lib = {
      {"Device:R", "R", "10k", "Resistor_SMD:R_0402_1005Metric", "C25744",
       {{Shape::kRect, {-r, -h, r, h}}},
       {{0, 3.81, 270, 1.27, "~", "1"}, {0, -3.81, 90, 1.27, "~", "2"}}},
      {"Device:R_Small", "R", "4k7", "Resistor_SMD:R_0603_1608Metric", "C23162",
       {{Shape::kRect, {-0.762, -1.778, 0.762, 1.778}}},
       {{0, 2.54, 270, 0.762, "~", "1"}, {0, -2.54, 90, 0.762, "~", "2"}}},
      {"Device:C", "C", "100nF", "Capacitor_SMD:C_0402_1005Metric", "C1525",
       {{Shape::kPolyline, {-2.032, -0.762, 2.032, -0.762}},
        {Shape::kPolyline, {-2.032, 0.762, 2.032, 0.762}}},
       {{0, 3.81, 270, 2.794, "~", "1"}, {0, -3.81, 90, 2.794, "~", "2"}}},
      {"Device:C_Polarized", "C", "47uF", "Capacitor_SMD:CP_Elec_6.3x5.4", "C134722",
       {{Shape::kRect, {-2.286, 0.508, 2.286, 1.016}},
        {Shape::kPolyline, {-1.778, 2.286, -0.762, 2.286}},
        {Shape::kPolyline, {-1.27, 2.794, -1.27, 1.778}},
        {Shape::kRect, {2.286, -0.508, -2.286, -1.016}}},
       {{0, 3.81, 270, 2.794, "~", "1"}, {0, -3.81, 90, 2.794, "~", "2"}}},
      {"Device:L", "L", "4.7uH", "Inductor_SMD:L_1210_3225Metric", "C86083",
       {{Shape::kArc, {0, -2.54, 0.635, -1.905, 0, -1.27}},
        {Shape::kArc, {0, -1.27, 0.635, -0.635, 0, 0}},
        {Shape::kArc, {0, 0, 0.635, 0.635, 0, 1.27}},
        {Shape::kArc, {0, 1.27, 0.635, 1.905, 0, 2.54}}},
       {{0, 3.81, 270, 1.27, "1", "1"}, {0, -3.81, 90, 1.27, "2", "2"}}},
      {"Device:LED", "D", "red", "LED_SMD:LED_0603_1608Metric", "C2286",
       {{Shape::kPolyline, {-1.27, -1.27, -1.27, 1.27}},
        {Shape::kPolyline, {1.27, -1.27, 1.27, 1.27, -1.27, 0, 1.27, -1.27}},
        {Shape::kPolyline, {-3.048, -0.762, -4.572, -2.286, -3.81, -2.286}}},
       {{-3.81, 0, 0, 2.54, "K", "1"}, {3.81, 0, 180, 2.54, "A", "2"}}},
      {"Device:D", "D", "1N4148W", "Diode_SMD:D_SOD-123", "C81598",
       {{Shape::kPolyline, {-1.27, 1.27, -1.27, -1.27}},
        {Shape::kPolyline, {1.27, 1.27, -1.27, 0, 1.27, -1.27, 1.27, 1.27}}},
       {{-3.81, 0, 0, 2.54, "K", "1"}, {3.81, 0, 180, 2.54, "A", "2"}}},
      {"Device:D_Schottky", "D", "SS34", "Diode_SMD:D_SMA", "C8678",
       {{Shape::kPolyline, {1.905, 0.635, 1.905, 1.27, 1.27, 1.27, 1.27, -1.27, 0.635, -1.27}},
        {Shape::kPolyline, {1.27, 1.27, -1.27, 0, 1.27, -1.27, 1.27, 1.27}}},
       {{-3.81, 0, 0, 2.54, "K", "1"}, {3.81, 0, 180, 2.54, "A", "2"}}},
      {"Device:Fuse", "F", "500mA", "Fuse:Fuse_1206_3216Metric", "C70069",
       {{Shape::kRect, {-0.762, -2.032, 0.762, 2.032}}, {Shape::kPolyline, {0, 2.032, 0, -2.032}}},
       {{0, 3.81, 270, 1.778, "~", "1"}, {0, -3.81, 90, 1.778, "~", "2"}}},
      {"Device:Crystal", "Y", "16MHz", "Crystal:Crystal_SMD_3225-4Pin_3.2x2.5mm", "C13738",
       {{Shape::kRect, {-1.143, 2.54, 1.143, -2.54}},
        {Shape::kPolyline, {-2.54, -1.27, -2.54, 1.27}},
        {Shape::kPolyline, {2.54, -1.27, 2.54, 1.27}}},
       {{-3.81, 0, 0, 1.27, "1", "1"}, {3.81, 0, 180, 1.27, "2", "2"}}},
      {"Device:Q_NPN_BEC", "Q", "MMBT3904", "Package_TO_SOT_SMD:SOT-23", "C20526",
       {{Shape::kCircle, {1.27, 0, 2.8194}},
        {Shape::kPolyline, {0.635, 0.635, 2.54, 2.54}},
        {Shape::kPolyline, {0.635, -0.635, 2.54, -2.54, 2.54, -2.54}},
        {Shape::kPolyline, {0.635, 1.905, 0.635, -1.905, 0.635, -1.905}}},
       {{-5.08, 0, 0, 5.715, "B", "1"}, {2.54, -5.08, 90, 2.54, "E", "2"},
        {2.54, 5.08, 270, 2.54, "C", "3"}}},
      {"Device:Q_NMOS_GSD", "Q", "AO3400A", "Package_TO_SOT_SMD:SOT-23", "C20917",
       {{Shape::kCircle, {1.651, 0, 2.794}},
        {Shape::kPolyline, {0.254, 0, -2.54, 0}},
        {Shape::kPolyline, {0.254, 1.905, 0.254, -1.905}},
        {Shape::kPolyline, {0.762, -1.27, 0.762, -2.286}},
        {Shape::kPolyline, {0.762, 0.508, 0.762, -0.508}},
        {Shape::kPolyline, {0.762, 2.286, 0.762, 1.27}}},
       {{-5.08, 0, 0, 2.54, "G", "1"}, {2.54, -5.08, 90, 2.54, "S", "2"},
        {2.54, 5.08, 270, 2.54, "D", "3"}}},
      {"Connector_Generic:Conn_01x02", "J", "Conn_01x02",
       "Connector_JST:JST_PH_B2B-PH-K_1x02_P2.00mm_Vertical", "C158012",
       {{Shape::kRect, {-1.27, 1.27, 1.27, -3.81}}},
       {{-5.08, 0, 0, 3.81, "Pin_1", "1"}, {-5.08, -2.54, 0, 3.81, "Pin_2", "2"}}},
      {"Connector_Generic:Conn_01x04", "J", "Conn_01x04",
       "Connector_PinHeader_2.54mm:PinHeader_1x04_P2.54mm_Vertical", "C124378",
       {{Shape::kRect, {-1.27, 3.81, 1.27, -6.35}}},
       {{-5.08, 2.54, 0, 3.81, "Pin_1", "1"}, {-5.08, 0, 0, 3.81, "Pin_2", "2"},
        {-5.08, -2.54, 0, 3.81, "Pin_3", "3"}, {-5.08, -5.08, 0, 3.81, "Pin_4", "4"}}},
      {"Regulator_Linear:AMS1117-3.3", "U", "AMS1117-3.3", "Package_TO_SOT_SMD:SOT-223-3_TabPin2",
       "C6186", {{Shape::kRect, {-5.08, -5.08, 5.08, 1.905}}},
       {{0, -7.62, 90, 2.54, "GND", "1"}, {7.62, 0, 180, 2.54, "VO", "2"},
        {-7.62, 0, 0, 2.54, "VI", "3"}}},
      {"MCU_Microchip_ATtiny:ATtiny85-20S", "U", "ATtiny85-20S",
       "Package_SO:SOIC-8_5.275x5.275mm_P1.27mm", "C89852",
       {{Shape::kRect, {-12.7, 12.7, 12.7, -12.7}}},
       {{0, 15.24, 270, 2.54, "VCC", "8"}, {0, -15.24, 90, 2.54, "GND", "4"},
        {15.24, 5.08, 180, 2.54, "PB0", "5"}, {15.24, 2.54, 180, 2.54, "PB1", "6"},
        {15.24, 0, 180, 2.54, "PB2", "7"}, {15.24, -2.54, 180, 2.54, "PB3", "2"},
        {15.24, -5.08, 180, 2.54, "PB4", "3"}, {15.24, -7.62, 180, 2.54, "~{RESET}", "1"}}},
      {"Amplifier_Operational:LM358", "U", "LM358", "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm",
       "C7950",
       {{Shape::kPolyline, {-5.08, 5.08, 5.08, 0, -5.08, -5.08, -5.08, 5.08}}},
       {{-7.62, 2.54, 0, 2.54, "+", "3"}, {-7.62, -2.54, 0, 2.54, "-", "2"},
        {7.62, 0, 180, 2.54, "~", "1"}, {-2.54, 7.62, 270, 3.81, "V+", "8"},
        {-2.54, -7.62, 90, 3.81, "V-", "4"}}},
      {"Timer:NE555P", "U", "NE555P", "Package_DIP:DIP-8_W7.62mm", "C46749",
       {{Shape::kRect, {-8.89, -10.16, 8.89, 10.16}}}, {}},
      {"74xx:74HC595", "U", "74HC595", "Package_SO:SOIC-16_3.9x9.9mm_P1.27mm", "C5947",
       {{Shape::kRect, {-7.62, 12.7, 7.62, -12.7}}}, {}},
      {"Interface_CAN_LIN:MCP2551-I-SN", "U", "MCP2551-I/SN", "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm",
       "C7376", {{Shape::kRect, {-10.16, 7.62, 10.16, -7.62}}}, {}},
  };
  // Indices 17 to 19 are the NE555P, 74HC595 and MCP2551 entries, and each half-width matches that
  // entry's rectangle. Reordering the list above would move these pins onto other symbols.
  lib[17].pins = box_pins(8.89, 4);
  lib[18].pins = box_pins(7.62, 8);
  lib[19].pins = box_pins(10.16, 4);
  // The power symbols are appended after the twenty parts so they stay the last two entries. Each
  // has a single zero-length pin at its origin.
  lib.push_back({"power:GND", "#PWR", "GND", "", "",
                 {{Shape::kPolyline, {0, 0, 0, -1.27, 1.27, -1.27, 0, -2.54, -1.27, -1.27, 0, -1.27}}},
                 {{0, 0, 270, 0, "GND", "1"}}, true});
  lib.push_back({"power:+3V3", "#PWR", "+3V3", "", "",
                 {{Shape::kPolyline, {-0.762, 1.27, 0, 2.54, 0.762, 1.27}},
                  {Shape::kPolyline, {0, 0, 0, 2.54}}},
                 {{0, 0, 90, 0, "+3V3", "1"}}, true});
  return lib;
}

// Reads v by position for each kind with no size check, so a ShapeDef must carry at least the
// counts listed on ShapeDef::v.
void write_shape(SexprWriter& w, const ShapeDef& s) {
  const auto& v = s.v;
  switch (s.kind) {
    case Shape::kRect:
      w.open("rectangle");
      w.line("(start " + num(v[0]) + " " + num(v[1]) + ")");
      w.line("(end " + num(v[2]) + " " + num(v[3]) + ")");
      stroke_fill(w, "background");
      break;
    case Shape::kPolyline: {
      w.open("polyline");
      w.open("pts");
      std::string pts;
      // Coordinate pairs are joined on one line, e.g. {0, 1, 2, 3} writes (xy 0 1) (xy 2 3). The i
      // + 1 < size test drops a trailing odd value.
      for (size_t i = 0; i + 1 < v.size(); i += 2)
        pts += (i ? " " : "") + std::string("(xy ") + num(v[i]) + " " + num(v[i + 1]) + ")";
      w.line(pts);
      w.close();
      stroke_fill(w, "none");
      break;
    }
    case Shape::kCircle:
      w.open("circle");
      w.line("(center " + num(v[0]) + " " + num(v[1]) + ")");
      w.line("(radius " + num(v[2]) + ")");
      stroke_fill(w, "none");
      break;
    case Shape::kArc:
      w.open("arc");
      w.line("(start " + num(v[0]) + " " + num(v[1]) + ")");
      w.line("(mid " + num(v[2]) + " " + num(v[3]) + ")");
      w.line("(end " + num(v[4]) + " " + num(v[5]) + ")");
      stroke_fill(w, "none");
      break;
  }
  // Closes the shape opened by whichever case ran. The polyline case closes its inner pts block
  // itself.
  w.close();
}

// An explicit number wins. box_pins leaves number null, so those pins are numbered 1, 2, … by
// index.
std::string pin_number(const SymbolDef& def, size_t i) {
  return def.pins[i].number ? def.pins[i].number : std::to_string(i + 1);
}

// The _0_1 child holds the graphics and the _1_1 child the pins. If the name has no colon, find
// returns npos, npos + 1 wraps to 0, and short_name is the whole name.
void write_library_symbol(SexprWriter& w, const SymbolDef& def) {
  const std::string short_name = def.name.substr(def.name.find(':') + 1);
  w.open("symbol " + quoted(def.name));
  if (def.power) w.line("(power)");
  w.line("(exclude_from_sim no)");
  w.line(def.power ? "(in_bom no)" : "(in_bom yes)");
  w.line("(on_board yes)");
  // Power symbols hide their reference here, as place_symbol also does.
  property(w, "Reference", def.prefix, 2.032, 0, def.power);
  property(w, "Value", def.value, 0, 0, false);
  property(w, "Footprint", def.footprint, 0, 0, true);
  property(w, "Datasheet", "~", 0, 0, true);
  property(w, "Description", def.value + " " + short_name, 0, 0, true);
  w.open("symbol " + quoted(short_name + "_0_1"));
  for (const auto& s : def.shapes) write_shape(w, s);
  w.close();
  w.open("symbol " + quoted(short_name + "_1_1"));
  for (size_t i = 0; i < def.pins.size(); ++i) {
    const PinDef& p = def.pins[i];
    w.open("pin passive line");
    w.line("(at " + num(p.x) + " " + num(p.y) + " " + std::to_string(p.angle) + ")");
    w.line("(length " + num(p.length) + ")");
    w.open("name " + quoted(p.name));
    effects(w, false);
    w.close();
    w.open("number " + quoted(pin_number(def, i)));
    effects(w, false);
    w.close();
    w.close();
  }
  w.close();
  w.close();
}

// ---- The sheet --------------------------------------------------------------

std::string uuid_for(uint64_t n) {
  // Puts n >> 32 in the first group and n itself in the last 12-digit group, so every n below 2^48
  // gives a distinct string. For example, 1001 gives 00000000-0000-4000-8000-0000000003e9.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-0000-4000-8000-%012llx",
                static_cast<unsigned long long>(n >> 32), static_cast<unsigned long long>(n));
  return buf;
}

void place_symbol(SexprWriter& w, const SymbolDef& def, const std::string& ref, double x,
                  double y, int angle, uint64_t id) {
  w.open("symbol");
  w.line("(lib_id " + quoted(def.name) + ")");
  w.line("(at " + num(x) + " " + num(y) + " " + std::to_string(angle) + ")");
  // Ids with id % 7 == 3 are mirrored, which spreads mirrored parts through the sheet.
  if (id % 7 == 3) w.line("(mirror x)");
  w.line("(unit 1)");
  w.line("(exclude_from_sim no)");
  w.line(def.power ? "(in_bom no)" : "(in_bom yes)");
  w.line("(on_board yes)");
  w.line("(dnp no)");
  w.line("(uuid " + quoted(uuid_for(id)) + ")");
  property(w, "Reference", ref, x + 2.54, y - 1.27, def.power, "left");
  property(w, "Value", def.value, x + 2.54, y + 1.27, false, "left");
  property(w, "Footprint", def.footprint, x, y, true);
  property(w, "Datasheet", "~", x, y, true);
  property(w, "Description", def.value, x, y, true);
  if (!def.lcsc.empty()) property(w, "LCSC", def.lcsc, x, y, true);
  // Pin uuids use id * 64 + i. Pins of one symbol therefore stay clear of the next symbol's pins
  // while a symbol has fewer than 64 pins; the largest here has 16.
  for (size_t i = 0; i < def.pins.size(); ++i) {
    w.open("pin " + quoted(pin_number(def, i)));
    w.line("(uuid " + quoted(uuid_for(id * 64 + i)) + ")");
    w.close();
  }
  // The instance path repeats the sheet uuid that synthetic_sheet writes at the top.
  w.open("instances");
  w.open("project \"bench\"");
  w.open("path \"/00000000-0000-4000-8000-000000000001\"");
  w.line("(reference " + quoted(ref) + ")");
  w.line("(unit 1)");
  w.close();
  w.close();
  w.close();
  // These four closes end path, project, instances and the symbol, in that order.
  w.close();
}

void wire(SexprWriter& w, double x0, double y0, double x1, double y1, uint64_t id) {
  w.open("wire");
  w.open("pts");
  w.line("(xy " + num(x0) + " " + num(y0) + ") (xy " + num(x1) + " " + num(y1) + ")");
  w.close();
  w.open("stroke");
  w.line("(width 0)");
  w.line("(type default)");
  w.close();
  w.line("(uuid " + quoted(uuid_for(id)) + ")");
  w.close();
}

// kind is compared as text: "label" gets no shape line, and global or hierarchical labels get
// (shape input).
void net_label(SexprWriter& w, const char* kind, const std::string& name, double x, double y,
               uint64_t id) {
  w.open(std::string(kind) + " " + quoted(name));
  if (std::string(kind) != "label") w.line("(shape input)");
  w.line("(at " + num(x) + " " + num(y) + " 0)");
  w.line("(fields_autoplaced yes)");
  effects(w, false, "left bottom");
  w.line("(uuid " + quoted(uuid_for(id)) + ")");
  w.close();
}

// Each child sheet is a 30.48 by 20.32 box. Its name sits just above the top edge and its file
// name just below the bottom (y + 20.9). Uuids start at 900000000 + index, far above the running
// ids.
void child_sheet(SexprWriter& w, int index, double x, double y) {
  w.open("sheet");
  w.line("(at " + num(x) + " " + num(y) + ")");
  w.line("(size 30.48 20.32)");
  w.line("(fields_autoplaced yes)");
  w.open("stroke");
  w.line("(width 0.1524)");
  w.line("(type solid)");
  w.close();
  w.line("(uuid " + quoted(uuid_for(900000000 + index)) + ")");
  const std::string n = std::to_string(index);
  property(w, "Sheetname", "Block " + n, x, y - 0.71, false, "left bottom");
  property(w, "Sheetfile", "block_" + n + ".kicad_sch", x, y + 20.9, false, "left top");
  w.close();
}

// A sheet with `cells` placed parts, each with its wires, labels and power.
std::string synthetic_sheet(int cells) {
  const std::vector<SymbolDef> lib = symbol_library();
  SexprWriter w;
  w.open("kicad_sch");
  w.line("(version 20231120)");
  w.line("(generator \"eeschema\")");
  w.line("(generator_version \"8.0\")");
  w.line("(uuid \"00000000-0000-4000-8000-000000000001\")");
  w.line("(paper \"A0\")");
  w.open("lib_symbols");
  for (const auto& def : lib) write_library_symbol(w, def);
  w.close();
  // Excludes the two trailing power symbols, so parts is 20 and cells cycle through lib[0] to
  // lib[19].
  const size_t parts = lib.size() - 2;
  const int columns = 40;
  uint64_t id = 1000;
  // Cell i sits at column i % 40 and row i / 40 on a 38.1 pitch. For example, i = 41 is at (63.5,
  // 63.5), uses lib[41 % 20] = lib[1] and is rotated (41 % 4) * 90 = 90.
  for (int i = 0; i < cells; ++i) {
    const SymbolDef& def = lib[i % parts];
    const double x = 25.4 + 38.1 * (i % columns);
    const double y = 25.4 + 38.1 * (i / columns);
    // id is incremented before each use, so every element gets a distinct id in creation order,
    // starting at 1001.
    place_symbol(w, def, def.prefix + std::to_string(i + 1), x, y, (i % 4) * 90, ++id);
    // Three wires form a bracket: up from above the part, right by 12.7, then down past the part.
    // The junction marks the corner at (x, y - 15.24).
    wire(w, x, y - 10.16, x, y - 15.24, ++id);
    wire(w, x, y - 15.24, x + 12.7, y - 15.24, ++id);
    wire(w, x + 12.7, y - 15.24, x + 12.7, y + 10.16, ++id);
    w.open("junction");
    w.line("(at " + num(x) + " " + num(y - 15.24) + ")");
    w.line("(diameter 0)");
    w.line("(color 0 0 0 0)");
    w.line("(uuid " + quoted(uuid_for(++id)) + ")");
    w.close();
    net_label(w, "label", "NET_" + std::to_string(i), x + 1.27, y - 15.24, ++id);
    // Every fifth cell adds a global label and every ninth a hierarchical one. BUS_ and IO_ names
    // repeat across cells, so many cells share those nets.
    if (i % 5 == 0) net_label(w, "global_label", "BUS_" + std::to_string(i % 40), x + 12.7, y + 10.16, ++id);
    if (i % 9 == 0) net_label(w, "hierarchical_label", "IO_" + std::to_string(i % 16), x, y + 12.7, ++id);
    // Alternates GND and +3V3 by cell parity, taken from the two trailing library entries.
    const SymbolDef& power = lib[parts + (i % 2)];
    place_symbol(w, power, "#PWR" + std::to_string(i + 1), x + 12.7, y + 12.7, 0, ++id);
  }
  // Adds one child sheet per hundred cells, with at least one. They are laid out 30 per row at
  // negative y, above the grid of parts.
  for (int s = 0; s < std::max(1, cells / 100); ++s)
    child_sheet(w, s + 1, 25.4 + 45.72 * (s % 30), -60.96 - 30.48 * (s / 30));
  w.line("(sheet_instances (path \"/\" (page \"1\")))");
  w.close();
  // Moves the buffer out so a 20 MB sheet is not copied on return.
  return std::move(w.text());
}

// ---- Measurement ------------------------------------------------------------

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The render command's own whole-file reading and writing.
std::string read_whole(const std::filesystem::path& path) {
  // A failed read yields an empty string, so the benchmark carries on with empty input instead of
  // stopping.
  vexo::Result<std::string> bytes = vexo::cli::read_whole_file(path.string());
  return bytes.ok() ? std::move(bytes).value() : std::string();
}

void write_whole(const std::filesystem::path& path, const std::string& bytes) {
  vexo::Status written = vexo::cli::write_whole_file(path.string(), bytes);
  // A write failure is only reported on stderr, and timing continues.
  if (!written.ok()) std::fprintf(stderr, "write %s: %s\n", path.c_str(), written.error().c_str());
}

// Peak resident set of this process in MiB (VmHWM).
double peak_rss_mib() {
  // Reads VmHWM, the process's resident-set high-water mark in kB, and converts it to MiB. Returns
  // 0 if the line is absent.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// Sent raw through a pipe by measure_in_child, so it must stay a plain struct of doubles with no
// pointers or owning members.
struct Figures {
  double render_s = 0;     // read, render, write the SVG
  double core_s = 0;       // the render call alone
  double io_s = 0;         // read and write the same bytes
  double peak_rss_mib = 0;
  double svg_mib = 0;
  double components = 0;
};

// The fastest of `runs` repetitions of `job`.
template <class Job>
double best_of(int runs, Job job) {
  // 1e300 exceeds any real timing, so the first run always replaces it. With runs of 0 it comes
  // back unchanged.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    job();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

Figures measure(const std::filesystem::path& input, const std::filesystem::path& output, int runs) {
  Figures f;
  // The same read and write without a render. It is the baseline for the printed ratio.
  f.io_s = best_of(runs, [&] { write_whole(output, read_whole(input)); });
  // core_s is minimised inside the render job, because best_of times the whole job, including the
  // read and the write.
  f.core_s = 1e300;
  f.render_s = best_of(runs, [&] {
    const std::string bytes = read_whole(input);
    auto start = std::chrono::steady_clock::now();
    // Only this call is timed into core_s. render_s also covers the read before it and the SVG
    // write after it.
    vexo::sheet::RenderedSheet sheet = vexo::dispatch::render_schematic_bytes(bytes, std::nullopt, vexo::dispatch::Drawing::kPlain);
    f.core_s = std::min(f.core_s, seconds_since(start));
    write_whole(output, sheet.svg);
    // The SVG size and component count come from the last run; every run renders the same bytes.
    f.svg_mib = static_cast<double>(sheet.svg.size()) / (1 << 20);
    f.components = static_cast<double>(sheet.meta.comp_count);
  });
  // Read once after all runs, so this is the peak of the whole process so far. That is why each
  // size runs in a fresh child.
  f.peak_rss_mib = peak_rss_mib();
  return f;
}

// Measures in a child process so that each size reports its own peak RSS.
bool measure_in_child(const std::filesystem::path& input, const std::filesystem::path& output,
                      int runs, Figures* figures) {
  // The child measures and writes Figures to the pipe as raw bytes. The parent reads them and
  // reaps the child, and succeeds only if a whole struct arrived and the child exited with 0.
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    Figures f = measure(input, output, runs);
    ssize_t written = write(fds[1], &f, sizeof f);
    // _exit skips exit handlers and stdio flushing in the child, so output buffered before the
    // fork is not written twice.
    _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  // The parent closes its write end first, so read sees end-of-file if the child exits without
  // writing.
  close(fds[1]);
  // A short or failed read makes the size check below fail.
  ssize_t got = read(fds[0], figures, sizeof *figures);
  close(fds[0]);
  int status = 0;
  // Reaps the child on every path after a successful fork, including when the read failed.
  waitpid(pid, &status, 0);
  return got == static_cast<ssize_t>(sizeof *figures) && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  unsetenv("KICAD_SERVICE_API");  // the built-in renderer draws
  const char* out_env = std::getenv("VEXO_BENCH_OUT");
  std::filesystem::path out_dir = out_env && *out_env ? out_env : "/tmp";
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);

  const int base_cells = 380;  // 1x ≈ 1.3 MB, 16x ≈ 20 MB
  std::printf("%-5s %9s %6s %10s %8s %8s %8s %10s %8s %7s\n", "size", "input_MB", "parts",
              "render_ms", "core_ms", "MB/s", "svg_MB", "peak_RSS", "io_ms", "ratio");
  double first_s_per_mb = 0;
  for (int scale : {1, 4, 16}) {
    // The scales give 380, 1520 and 6080 cells.
    const std::string text = synthetic_sheet(base_cells * scale);
    const auto input = out_dir / ("render_bench_" + std::to_string(scale) + "x.kicad_sch");
    const auto output = out_dir / ("render_bench_" + std::to_string(scale) + "x.svg");
    // The sheet is written to disk first, so the child times real file reading, as the render
    // command does.
    write_whole(input, text);
    Figures f;
    // A failed child skips this size, and the continue also skips the removal of its input and
    // output files below.
    if (!measure_in_child(input, output, 3, &f)) {
      std::printf("%-5s measurement failed\n", (std::to_string(scale) + "x").c_str());
      continue;
    }
    const double mb = static_cast<double>(text.size()) / 1e6;
    // Core seconds per MB at 1x is the baseline for linearity. Later sizes print their own figure
    // over it, where 1.00 means time grows in proportion to size.
    if (scale == 1) first_s_per_mb = f.core_s / mb;
    std::printf("%-5s %9.2f %6.0f %10.1f %8.1f %8.2f %8.2f %7.1fMiB %8.1f %6.1fx\n",
                (std::to_string(scale) + "x").c_str(), mb, f.components, f.render_s * 1e3,
                f.core_s * 1e3, mb / f.render_s, f.svg_mib, f.peak_rss_mib, f.io_s * 1e3,
                f.render_s / f.io_s);
    // Skipped when the 1x measurement failed and left the baseline at 0.
    if (scale > 1 && first_s_per_mb > 0)
      std::printf("      render time per MB relative to 1x: %.2f\n",
                  (f.core_s / mb) / first_s_per_mb);
    // Removal errors are collected in ec and otherwise ignored.
    std::filesystem::remove(input, ec);
    std::filesystem::remove(output, ec);
  }
  return 0;
}
