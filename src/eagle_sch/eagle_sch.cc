#include "eagle_sch/eagle_sch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "eagle_sch/drawing.h"
#include "eagle_sch/geometry.h"
#include "eagle_sch/instance.h"
#include "eagle_sch/tables.h"
#include "eagle_sch/xml_view.h"
#include "eagle_sch/xref.h"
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

// Per net segment: its wires, then its junctions, then its labels; a
// cross-reference label names where else its net goes.
void draw_nets(std::string& body, const SheetItems& sheet, const SchematicIndex& index,
               const SheetFields& fields, const XrefTable& xrefs, PointList& points) {
  for (pugi::xml_node net : sheet.nets) {
    const std::string_view name = attr_text(net, "name");
    const std::string_view id = net_id(index, name);
    std::optional<std::string> xref;
    for (pugi::xml_node seg = first_element_child(net); seg; seg = next_element_sibling(seg)) {
      if (local_name(seg) != "segment") continue;
      for (pugi::xml_node e = first_element_child(seg); e; e = next_element_sibling(e))
        if (local_name(e) == "wire") draw_net_wire(body, e, id, points);
      for (pugi::xml_node e = first_element_child(seg); e; e = next_element_sibling(e))
        if (local_name(e) == "junction") draw_junction(body, e, id);
      for (pugi::xml_node e = first_element_child(seg); e; e = next_element_sibling(e)) {
        if (local_name(e) != "label") continue;
        const bool is_xref = equals_ascii_nocase(attr_text(e, "xref"), "yes");
        if (is_xref && !xref) xref = xref_text(xrefs, name, fields.sheet);
        draw_net_label(body, e, is_xref ? std::string_view(*xref) : name, id, points, fields);
      }
    }
  }
  for (pugi::xml_node bus : sheet.busses) draw_bus(body, bus, fields, points);
}

// Free drawings, unplaced and untagged.
void draw_plains(std::string& body, const SheetItems& sheet, const SheetFields& fields,
                 PointList& points) {
  const Placement identity;
  for (pugi::xml_node plain : sheet.plains) {
    for (pugi::xml_node e = first_element_child(plain); e; e = next_element_sibling(e))
      draw_primitive(body, e, kPlainColour, "", identity, points, fields);
  }
}

// One component per instance of a declared part, in document order; an
// error once the drawing passes `max_bytes`.
Status draw_instances(std::string& body, const SheetItems& sheet,
                      const InstanceContext& context, PointList& points, size_t max_bytes,
                      std::vector<sheet::Component>& components) {
  for (pugi::xml_node instance : sheet.instances) {
    auto part = context.index.parts.find(std::string(attr_text(instance, "part")));
    if (part == context.index.parts.end()) continue;
    const pugi::xml_node symbol = resolve_symbol(context.index, part->second, instance);
    components.push_back(draw_instance(body, instance, part->second, symbol, context, points));
    if (body.size() > max_bytes)
      return Error("eagle: drawing larger than " + std::to_string(max_bytes) + " bytes");
  }
  return Status::Ok();
}

// One sheet drawn in its own coordinates.
struct DrawnSheet {
  std::string body;
  PointList points;
  std::vector<sheet::Component> components;
};

Result<DrawnSheet> draw_sheet(const SheetItems& items, const InstanceContext& context,
                              const XrefTable& xrefs, size_t max_bytes) {
  DrawnSheet drawn;
  draw_nets(drawn.body, items, context.index, context.fields, xrefs, drawn.points);
  draw_plains(drawn.body, items, context.fields, drawn.points);
  Status status = draw_instances(drawn.body, items, context, drawn.points, max_bytes,
                                 drawn.components);
  if (!status.ok()) return Error(status.error());
  return drawn;
}

// Sheet `page` (1-based, file order) in its own coordinates, with its own
// frame fields; a file without sheets draws its one empty page.
Result<DrawnSheet> draw_page(const SchematicIndex& index, const XrefTable& xrefs,
                             std::string_view drawing_name, bool vector_font, size_t page,
                             size_t max_bytes) {
  if (index.sheets.empty() && page == 1) return DrawnSheet{};
  if (page < 1 || page > index.sheets.size())
    return Error("eagle: no sheet " + std::to_string(page) + " (the file has " +
                 std::to_string(index.sheets.size()) + ")");
  PadTable pads;
  const SheetFields fields{drawing_name, page, index.sheets.size(), index.date, vector_font};
  const InstanceContext context{index, fields, pads};
  return draw_sheet(index.sheets[page - 1], context, xrefs, max_bytes);
}

// <drawing><settings><setting alwaysvectorfont="yes"/>: the file prints
// every text in the vector font.
bool always_vector_font(pugi::xml_node drawing) {
  for (pugi::xml_node list = first_element_child(drawing); list; list = next_element_sibling(list)) {
    if (local_name(list) != "settings") continue;
    for (pugi::xml_node s = first_element_child(list); s; s = next_element_sibling(s)) {
      if (local_name(s) == "setting" && s.attribute("alwaysvectorfont"))
        return attr_text(s, "alwaysvectorfont") == "yes";
    }
  }
  return false;
}

// The file name without folder and extension, as the frame shows it.
std::string drawing_name_of(std::string_view file_name) {
  const size_t slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  const size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) file_name = file_name.substr(0, dot);
  return std::string(file_name);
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

// A sheet's <description> when it reads as a short plain name; longer or
// marked-up descriptions are notes, not names.
std::string page_name(pugi::xml_node sheet_element) {
  for (pugi::xml_node e = first_element_child(sheet_element); e; e = next_element_sibling(e)) {
    if (local_name(e) != "description") continue;
    std::string name(element_text(e));
    if (name.size() > 64 || name.find_first_of("<>\n") != std::string::npos) return {};
    make_valid_utf8(name);
    return name;
  }
  return {};
}

// A file parsed and its schematic indexed, the document kept alive for the
// nodes the index points into; the reader's error otherwise.
struct ReadSchematic {
  std::unique_ptr<pugi::xml_document> doc;
  pugi::xml_node schematic;
  SchematicIndex index;
};

Result<ReadSchematic> read_schematic(std::string_view text) {
  auto doc = parse_xml(text);
  if (!doc.ok()) return Error(doc.error());
  const pugi::xml_node schematic = find_first_named((*doc)->document_element(), "schematic");
  if (!schematic) return Error("eagle: no <schematic>");
  auto indexed = index_schematic(schematic);
  if (!indexed.ok()) return Error(indexed.error());
  return ReadSchematic{std::move(doc).value(), schematic, std::move(indexed).value()};
}

}  // namespace

Result<std::vector<std::string>> eagle_pages(std::string_view text) {
  auto read = read_schematic(text);
  if (!read.ok()) return Error(read.error());
  std::vector<std::string> pages;
  for (const SheetItems& items : read->index.sheets) pages.push_back(page_name(items.element));
  if (pages.empty()) pages.emplace_back();
  return pages;
}

Result<sheet::RenderedSheet> render_eagle(std::string_view text) {
  return render_eagle(text, EagleOptions{});
}

Result<sheet::RenderedSheet> render_eagle(std::string_view text, size_t max_drawing_bytes) {
  EagleOptions options;
  options.max_drawing_bytes = max_drawing_bytes;
  return render_eagle(text, options);
}

Result<sheet::RenderedSheet> render_eagle(std::string_view text, const EagleOptions& options) {
  auto read = read_schematic(text);
  if (!read.ok()) return Error(read.error());
  const pugi::xml_node schematic = read->schematic;
  const SchematicIndex& indexed = read->index;
  const std::string drawing_name = drawing_name_of(options.file_name);
  const bool vector_font = always_vector_font(schematic.parent());
  const XrefTable xrefs = index_xrefs(schematic.parent(), indexed);
  auto drawn = draw_page(indexed, xrefs, drawing_name, vector_font, options.page,
                         options.max_drawing_bytes);
  if (!drawn.ok()) return Error(drawn.error());
  std::string body = std::move(drawn->body);
  std::vector<sheet::Component> components = std::move(drawn->components);
  make_valid_utf8(body);
  for (auto& c : components) make_valid_utf8(c);

  const sheet::ViewBox view_box = frame_view_box(drawn->points);
  sheet::SheetMeta meta = sheet::make_meta(view_box, std::move(components), {});
  const std::string start_tag =
      sheet::svg_start_tag(view_box, " font-family=\"ui-monospace,Menlo,monospace\"");
  std::string svg =
      sheet::compose_sheet_svg(start_tag, kBackgroundColour, view_box, body, meta);
  return sheet::RenderedSheet{std::move(svg), std::move(meta)};
}

}  // namespace vexo::eagle_sch
