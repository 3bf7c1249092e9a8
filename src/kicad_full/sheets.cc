// Child-sheet boxes: the box with its stroke and fill, the name and file
// fields, and the sheet pins with their shapes.

#include <cmath>

#include "kicad_full/draw.h"
#include "kicad_full/labels.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

void draw_sheet_pin(std::string& out, const kicad_doc::SheetPin& pin, Canvas& canvas) {
  // A pin on the right edge (angle 0) reads into the box, leftwards: the
  // shape and the text run opposite to the pin's angle.
  const LabelFrame f = label_frame(pin.at, pin.angle + 180);
  const double size = pin.effects.size_h;
  std::string net_attr;
  append_net(net_attr, pin.net);
  // Seen from inside the box, an input points in: the shape of an output.
  std::string_view shape = pin.shape;
  if (shape == "input")
    shape = "output";
  else if (shape == "output")
    shape = "input";
  append_outline(out, f, hier_shape(shape, size), colour::kSheetPin, net_attr);
  const std::string text = unescape_names(pin.name);
  frame_text(out, f, text, pin.effects, size + 0.15 * size,
             colour_of(pin.effects.color, colour::kSheetPin), net_attr);
  (void)canvas;
}

}  // namespace

void draw_child_sheets(Canvas& canvas) {
  std::string& out = canvas.out;
  for (const auto& s : canvas.doc->sheets) {
    if (canvas.full()) return;
    if (!s.has_at) continue;
    std::string fill = "none";
    if (s.fill.color.set && s.fill.color.a > 0) fill = colour_of(s.fill.color, "none");
    out += "<rect";
    sheet::append_number_attr(out, "x", s.at.x);
    sheet::append_number_attr(out, "y", s.at.y);
    sheet::append_number_attr(out, "width", std::fabs(s.size.x));
    sheet::append_number_attr(out, "height", std::fabs(s.size.y));
    out += " fill=\"" + fill + "\"";
    if (fill != "none" && s.fill.color.a < 1)
      out += " fill-opacity=\"" + sheet::fixed3(s.fill.color.a) + "\"";
    append_stroke(out, s.stroke, colour::kSheet, kLineWidth);
    out += "/>";
    for (const auto& f : s.fields) {
      if (f.effects.hide || !f.has_at) continue;
      const bool is_file = f.name == "Sheetfile" || f.name == "Sheet file" || f.id == 1;
      const bool is_name = f.name == "Sheetname" || f.name == "Sheet name" || f.id == 0;
      std::string text = unescape_names(f.value);
      if (text.empty()) continue;
      if (is_file)
        text = "File: " + text;
      else if (!is_name && f.show_name)
        text = f.name + ": " + text;
      const std::string colour = colour_of(f.effects.color, is_file   ? colour::kSheetFile
                                                            : is_name ? colour::kSheetName
                                                                      : colour::kField);
      TextSpec spec = text_spec(f.effects, f.at, std::fmod(std::fabs(f.angle), 180) > 45 ? 90 : 0);
      append_text(out, text, spec, colour);
    }
    for (const auto& pin : s.pins) {
      if (canvas.full()) return;
      draw_sheet_pin(out, pin, canvas);
    }
  }
}

}  // namespace vexo::kicad_full
