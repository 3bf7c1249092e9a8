// self_render: the built-in drawing of a KiCad sheet, and the child-sheet
// frames appended after it.
//
// Every element is written in one fixed form (template, palette, numbers
// with three decimals), so the same sheet always gives the same text.

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "kicad_self/kicad_self.h"
#include "sch_parse/sch_parse.h"
#include "sexpr/sexpr.h"
#include "sheet/svg.h"

namespace vexo::kicad_self {

namespace {

constexpr std::string_view kWireColour = "#008484";
constexpr std::string_view kSymbolColour = "#840000";

// Budgets of the symbol drawing, per byte of schematic text plus a base: the
// library points transformed for symbol boxes, and the bytes of drawing
// after which primitives are no longer drawn. Real sheets stay far below
// both (their drawing is smaller than their text).
constexpr uint64_t kPointBudgetPerByte = 2;
constexpr uint64_t kPointBudgetBase = uint64_t{1} << 22;
constexpr uint64_t kOutputLimitPerByte = 4;
constexpr uint64_t kOutputLimitBase = uint64_t{1} << 24;

double number(const sexpr::Groups& g, size_t i) {
  return i < g.size() ? sexpr::read_number(g[i]) : 0;
}

void append_line(std::string& out, sheet::Point a, sheet::Point b, std::string_view colour) {
  out += "<line";
  sheet::append_number_attr(out, "x1", a.x);
  sheet::append_number_attr(out, "y1", a.y);
  sheet::append_number_attr(out, "x2", b.x);
  sheet::append_number_attr(out, "y2", b.y);
  out += " stroke=\"";
  out += colour;
  out += "\" stroke-width=\"0.15\"";
}

// The first two (xy x y) points of a block, when it has two.
bool first_two_points(std::string_view block, sheet::Point& p0, sheet::Point& p1) {
  const RE2& xy = sexpr::field_patterns().xy;
  auto first = sexpr::first_match(xy, block);
  if (!first) return false;
  const auto& whole = *(*first)[0];
  const size_t end = static_cast<size_t>(whole.data() - block.data()) + whole.size();
  auto second = sexpr::first_match(xy, block.substr(end));
  if (!second) return false;
  p0 = {number(*first, 1), number(*first, 2)};
  p1 = {number(*second, 1), number(*second, 2)};
  return true;
}

void draw_wires(std::string_view t, std::string& out) {
  for (std::string_view w : sexpr::find_blocks(t, "wire")) {
    sheet::Point p0, p1;
    if (!first_two_points(w, p0, p1)) continue;
    append_line(out, p0, p1, kWireColour);
    out += " stroke-linecap=\"round\"/>";
  }
}

void draw_junctions(std::string_view t, std::string& out) {
  for (std::string_view j : sexpr::find_blocks(t, "junction")) {
    auto at = sexpr::first_match(sexpr::field_patterns().at, j);
    if (!at) continue;
    out += "<circle";
    sheet::append_number_attr(out, "cx", number(*at, 1));
    sheet::append_number_attr(out, "cy", number(*at, 2));
    out += " r=\"0.4\" fill=\"#008484\"/>";
  }
}

void draw_labels(std::string_view t, std::string& out) {
  for (std::string_view tag : {"label", "global_label", "hierarchical_label"}) {
    for (std::string_view l : sexpr::find_blocks(t, tag)) {
      auto at = sexpr::first_match(sexpr::field_patterns().at, l);
      const auto name = sexpr::first_quoted(l);
      if (!at || !name || name->empty()) continue;
      out += "<text";
      sheet::append_number_attr(out, "x", number(*at, 1) + 0.5);
      sheet::append_number_attr(out, "y", number(*at, 2));
      out += " font-size=\"1.4\" fill=\"#840000\" font-family=\"monospace\" "
             "dominant-baseline=\"middle\">";
      sheet::append_xml_escaped(out, *name);
      out += "</text>";
    }
  }
}

void draw_primitive(const SymbolPrimitive& prim, const sch_parse::Transform& transform,
                    std::string& out) {
  std::vector<sheet::Point> q;
  q.reserve(prim.points.size());
  for (const auto& p : prim.points) q.push_back(transform.apply(p));
  switch (prim.kind) {
    case SymbolPrimitive::Kind::kPin:
      if (q.size() < 2) return;
      append_line(out, q[0], q[1], kSymbolColour);
      out += "/>";
      return;
    case SymbolPrimitive::Kind::kCircle:
      if (q.empty()) return;
      out += "<circle";
      sheet::append_number_attr(out, "cx", q[0].x);
      sheet::append_number_attr(out, "cy", q[0].y);
      sheet::append_number_attr(out, "r", prim.radius);
      out += " fill=\"none\" stroke=\"#840000\" stroke-width=\"0.15\"/>";
      return;
    case SymbolPrimitive::Kind::kPolyline:
      if (q.empty()) return;
      out += "<path d=\"";
      for (size_t i = 0; i < q.size(); ++i) {
        out += i == 0 ? 'M' : 'L';
        sheet::append_fixed3(out, q[i].x);
        out += ' ';
        sheet::append_fixed3(out, q[i].y);
        out += ' ';
      }
      out += "\" fill=\"none\" stroke=\"#840000\" stroke-width=\"0.15\"/>";
      return;
  }
}

void append_text(std::string& out, double x, double y, std::string_view size,
                 std::string_view colour, std::string_view extra, std::string_view body) {
  out += "<text";
  sheet::append_number_attr(out, "x", x);
  sheet::append_number_attr(out, "y", y);
  out += " font-size=\"";
  out += size;
  out += "\" fill=\"";
  out += colour;
  out += "\" font-family=\"monospace\"";
  out += extra;
  out += '>';
  sheet::append_xml_escaped(out, body);
  out += "</text>";
}

// What the drawing of the placed symbols shares: the library, the boxes of
// placed outlines, and the limit on the size of the drawing.
struct SymbolDrawing {
  explicit SymbolDrawing(std::string_view text)
      : lib(collect_symbol_library(text, false)),
        boxes(kPointBudgetPerByte * text.size() + kPointBudgetBase),
        output_limit(kOutputLimitPerByte * text.size() + kOutputLimitBase) {}

  // Every point of a library symbol's primitives, in order.
  const std::vector<sheet::Point>& outline(const std::vector<SymbolPrimitive>* prims) {
    auto [it, inserted] = outlines.try_emplace(prims);
    if (inserted)
      for (const auto& prim : *prims) it->second.insert(it->second.end(), prim.points.begin(), prim.points.end());
    return it->second;
  }

  SymbolLibrary lib;
  sch_parse::PlacedBoxCache boxes;
  std::unordered_map<const std::vector<SymbolPrimitive>*, std::vector<sheet::Point>> outlines;
  size_t output_limit;
};

void draw_symbol(std::string_view block, SymbolDrawing& drawing, std::string& out) {
  auto placed = sch_parse::read_placed_symbol(block);
  if (!placed) return;
  std::string reference, value;
  sexpr::for_each_match(sexpr::field_patterns().property, block, [&](const sexpr::Groups& g) {
    if (!g[1] || !g[2]) return;
    if (*g[1] == "Reference") reference.assign(*g[2]);
    else if (*g[1] == "Value") value.assign(*g[2]);
  });
  const bool power = placed->lib_id.starts_with("power:");
  const auto& at = placed->placement;

  std::string content;
  std::optional<sheet::BBox> box;
  if (const auto* prims = drawing.lib.find(placed->lib_id)) {
    box = drawing.boxes.box(prims, drawing.outline(prims), at);
    const sch_parse::Transform transform(at);
    for (const auto& prim : *prims) {
      // A huge symbol placed many times could blow the drawing up far beyond
      // the size of the sheet; past the limit only the texts are drawn.
      if (out.size() + content.size() > drawing.output_limit) break;
      draw_primitive(prim, transform, content);
    }
  }
  if (!box) box = sheet::BBox{at.x - 1.27, at.y - 1.27, at.x + 1.27, at.y + 1.27};
  if (!power && !reference.empty()) {
    append_text(content, box->x1 + 0.4, box->y0 + 1.2, "1.3", kSymbolColour, "", reference);
    if (!value.empty())
      append_text(content, box->x1 + 0.4, box->y0 + 2.7, "1.1", kWireColour, "", value);
  } else if (power && !value.empty()) {
    append_text(content, at.x, box->y1 + 1.6, "1.4", kSymbolColour, " text-anchor=\"middle\"", value);
  }
  out += "<g data-cref=\"";
  sheet::append_xml_escaped(out, reference);
  out += "\">";
  out += content;
  out += "</g>";
}

}  // namespace

std::string self_render(std::string_view text) {
  SymbolDrawing drawing(text);
  const std::string t = sexpr::strip_lib_symbols(text);
  std::string out;
  draw_wires(t, out);
  draw_junctions(t, out);
  draw_labels(t, out);
  for (std::string_view b : sexpr::find_symbol_blocks(t)) draw_symbol(b, drawing, out);
  return out;
}

std::string sheet_frames(const std::vector<sheet::SubSheet>& sub_sheets) {
  std::string out;
  for (const auto& s : sub_sheets) {
    const auto& b = s.bbox;
    out += "<rect";
    sheet::append_number_attr(out, "x", b.x0);
    sheet::append_number_attr(out, "y", b.y0);
    sheet::append_number_attr(out, "width", std::fmax(b.x1 - b.x0, 2.0));
    sheet::append_number_attr(out, "height", std::fmax(b.y1 - b.y0, 2.0));
    out += " fill=\"none\" stroke=\"#843c39\" stroke-width=\"0.15\"/>";
    append_text(out, b.x0, b.y0 - 0.8, "2.0", "#843c39", "", s.name);
    append_text(out, b.x0, b.y1 + 2.0, "1.5", "#0d6d6d", "", "File: " + s.file);
  }
  return out;
}

}  // namespace vexo::kicad_self
