// plain_drawing: the plain drawing of a KiCad sheet, and the child-sheet
// frames appended after it.
//
// Every element is written in one fixed form (template, palette, numbers
// with three decimals), so the same sheet always gives the same text.

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "kicad_doc/placement.h"
#include "kicad_plain/kicad_plain.h"
#include "sheet/big_buffer.h"
#include "sheet/svg.h"

namespace vexo::kicad_plain {

namespace {

using namespace kicad_doc;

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

void draw_wires(const Document& doc, std::string& out) {
  for (const Line& w : doc.wires) {
    if (w.points.size() < 2) continue;
    append_line(out, w.points[0], w.points[1], kWireColour);
    out += " stroke-linecap=\"round\"/>";
  }
}

void draw_junctions(const Document& doc, std::string& out) {
  for (const Junction& j : doc.junctions) {
    if (!j.has_at) continue;
    out += "<circle";
    sheet::append_number_attr(out, "cx", j.at.x);
    sheet::append_number_attr(out, "cy", j.at.y);
    out += " r=\"0.4\" fill=\"#008484\"/>";
  }
}

// Local, then global, then hierarchical labels, each kind in file order.
void draw_labels(const Document& doc, std::string& out) {
  for (LabelKind kind : {LabelKind::kLocal, LabelKind::kGlobal, LabelKind::kHierarchical}) {
    for (const Label& l : doc.labels) {
      if (l.kind != kind || !l.has_at || l.text.empty()) continue;
      out += "<text";
      sheet::append_number_attr(out, "x", l.at.x + 0.5);
      sheet::append_number_attr(out, "y", l.at.y);
      out += " font-size=\"1.4\" fill=\"#840000\" font-family=\"monospace\" "
             "dominant-baseline=\"middle\">";
      sheet::append_xml_escaped(out, l.text);
      out += "</text>";
    }
  }
}

void draw_primitive(const SymbolPrimitive& prim, const Transform& transform,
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

// What the drawing of the placed symbols shares: the library, each library
// symbol's primitives and outline (computed once), the boxes of placed
// outlines, and the limit on the size of the drawing.
struct SymbolDrawing {
  explicit SymbolDrawing(const Document& doc)
      : library(doc.lib_symbols),
        boxes(kPointBudgetPerByte * doc.source_bytes + kPointBudgetBase),
        output_limit(kOutputLimitPerByte * doc.source_bytes + kOutputLimitBase) {}

  struct Shape {
    std::vector<SymbolPrimitive> primitives;
    std::vector<Point> outline;  // every point of the primitives, in order
  };
  const Shape& shape(const LibSymbol* symbol) {
    auto [it, added] = shapes.try_emplace(symbol);
    if (added) {
      it->second.primitives = symbol_primitives(*symbol, false);
      for (const auto& prim : it->second.primitives)
        it->second.outline.insert(it->second.outline.end(), prim.points.begin(), prim.points.end());
    }
    return it->second;
  }

  Library library;
  PlacedBoxCache boxes;
  std::unordered_map<const LibSymbol*, Shape> shapes;
  size_t output_limit;
};

void draw_symbol(const PlacedSymbol& placed, SymbolDrawing& drawing, std::string& out) {
  if (placed.lib_id.empty() || !placed.has_at) return;
  std::string_view reference, value;
  for (const Field& f : placed.fields) {
    if (f.name == "Reference") reference = f.value;
    else if (f.name == "Value") value = f.value;
  }
  const bool power = placed.lib_id.starts_with("power:");
  const Placement& at = placed.placement;

  std::string content;
  std::optional<sheet::BBox> box;
  if (const LibSymbol* symbol = drawing.library.find(placed)) {
    const auto& shape = drawing.shape(symbol);
    box = drawing.boxes.box(symbol, shape.outline, at);
    const Transform transform(at);
    for (const auto& prim : shape.primitives) {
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

std::string plain_drawing(const Document& doc) {
  SymbolDrawing drawing(doc);
  std::string out;
  // The drawing of a real sheet stays below the size of its text; capacity
  // never written costs no memory, and no growth copies the drawing.
  sheet::reserve_big(out, doc.source_bytes + 4096);
  draw_wires(doc, out);
  draw_junctions(doc, out);
  draw_labels(doc, out);
  for (const PlacedSymbol& placed : doc.symbols) draw_symbol(placed, drawing, out);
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

}  // namespace vexo::kicad_plain
