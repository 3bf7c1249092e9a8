#include "eagle_sch/eagle_sch.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "eagle_sch/drawing.h"
#include "eagle_sch/geometry.h"
#include "eagle_sch/instance.h"
#include "eagle_sch/tables.h"
#include "eagle_sch/xml_view.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::eagle_sch {

namespace {

// Default flags on purpose: the DOCTYPE is skipped and no declared entity is
// ever expanded, so entity bombs stay inert text.
// The parsed document, or "eagle .sch: " + the reader's complaint and where.
Result<std::unique_ptr<pugi::xml_document>> parse_xml(std::string_view text) {
  auto doc = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result parsed =
      doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    return Error("eagle .sch: " + std::string(parsed.description()) + " at offset " +
                 std::to_string(parsed.offset));
  }
  return doc;
}

// Per net segment: its wires, then its junctions, then its labels.
void draw_nets(std::string& body, const SchematicIndex& index, PointList& points) {
  for (pugi::xml_node net : index.nets) {
    const std::string_view name = attr_text(net, "name");
    for (pugi::xml_node seg = first_element_child(net); seg; seg = next_element_sibling(seg)) {
      if (local_name(seg) != "segment") continue;
      for (pugi::xml_node e = first_element_child(seg); e; e = next_element_sibling(e))
        if (local_name(e) == "wire") draw_net_wire(body, e, name, points);
      for (pugi::xml_node e = first_element_child(seg); e; e = next_element_sibling(e))
        if (local_name(e) == "junction") draw_junction(body, e);
      for (pugi::xml_node e = first_element_child(seg); e; e = next_element_sibling(e))
        if (local_name(e) == "label") draw_net_label(body, e, name, points);
    }
  }
}

// Free drawings, unplaced and untagged.
void draw_plains(std::string& body, const SchematicIndex& index, PointList& points) {
  const Placement identity;
  for (pugi::xml_node plain : index.plains) {
    for (pugi::xml_node e = first_element_child(plain); e; e = next_element_sibling(e))
      draw_primitive(body, e, kPlainColour, "", identity, points);
  }
}

// One component per instance of a declared part, in document order; an
// error once the drawing passes `max_bytes`.
Result<std::vector<sheet::Component>> draw_instances(std::string& body,
                                                     const SchematicIndex& index,
                                                     PointList& points, size_t max_bytes) {
  std::vector<sheet::Component> components;
  for (pugi::xml_node instance : index.instances) {
    auto part = index.parts.find(std::string(attr_text(instance, "part")));
    if (part == index.parts.end()) continue;
    const pugi::xml_node symbol = resolve_symbol(index, part->second, instance);
    components.push_back(draw_instance(body, instance, part->second, symbol, index, points));
    if (body.size() > max_bytes)
      return Error("eagle: drawing larger than " + std::to_string(max_bytes) + " bytes");
  }
  return components;
}

// The extent of everything drawn plus a 5 mm margin; a blank sheet frames
// (0, 0)-(100, 100).
sheet::ViewBox frame_view_box(PointList& points) {
  if (points.empty()) {
    points.push_back({0, 0});
    points.push_back({100, 100});
  }
  Extent e;
  e.add_all(points);
  const double x0 = e.min_x - 5, y0 = e.min_y - 5;
  return {x0, y0, (e.max_x + 5) - x0, (e.max_y + 5) - y0};
}

// The XML reader turns character references to surrogates or beyond U+10FFFF
// into byte sequences that are not UTF-8; they become U+FFFD here so that the
// SVG and the metadata JSON stay well-formed.
void make_valid_utf8(std::string& text) {
  if (!sheet::is_valid_utf8(text)) text = sheet::decode_utf8_lossy(text);
}

void make_valid_utf8(sheet::Component& c) {
  for (std::string* field :
       {&c.reference, &c.value, &c.footprint, &c.lcsc, &c.description, &c.datasheet})
    make_valid_utf8(*field);
}

}  // namespace

Result<sheet::RenderedSheet> render_eagle(std::string_view text) {
  return render_eagle(text, kMaxDrawingBytes);
}

Result<sheet::RenderedSheet> render_eagle(std::string_view text, size_t max_drawing_bytes) {
  auto doc = parse_xml(text);
  if (!doc.ok()) return Error(doc.error());
  const pugi::xml_node schematic = find_first_named((*doc)->document_element(), "schematic");
  if (!schematic) return Error("eagle: no <schematic>");

  const auto indexed = index_schematic(schematic);
  if (!indexed.ok()) return Error(indexed.error());
  const SchematicIndex& index = *indexed;
  std::string body;
  PointList points;
  draw_nets(body, index, points);
  draw_plains(body, index, points);
  auto drawn = draw_instances(body, index, points, max_drawing_bytes);
  if (!drawn.ok()) return Error(drawn.error());
  std::vector<sheet::Component> components = std::move(drawn).value();
  make_valid_utf8(body);
  for (auto& c : components) make_valid_utf8(c);

  const sheet::ViewBox view_box = frame_view_box(points);
  sheet::SheetMeta meta = sheet::make_meta(view_box, std::move(components), {});
  const std::string start_tag =
      sheet::svg_start_tag(view_box, " font-family=\"ui-monospace,Menlo,monospace\"");
  std::string svg =
      sheet::compose_sheet_svg(start_tag, kBackgroundColour, view_box, body, meta);
  return sheet::RenderedSheet{std::move(svg), std::move(meta)};
}

}  // namespace vexo::eagle_sch
