// Reading one revision into the records the comparison works on. KiCad
// designs are read whole (every instance, its parts with this instance's
// references, its pins' nets traced design-wide); EAGLE and Altium files as
// designs of pages or sheets, each page's parts and their pins' nets read
// back from its drawing's own net marks.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include <pugixml.hpp>

#include "design_diff/design_diff.h"
#include "design_diff/drawn.h"
#include "design_read/design_read.h"
#include "dispatch/dispatch.h"
#include "dispatch/format.h"
#include "kicad_design/kicad_design.h"
#include "kicad_doc/kicad_doc.h"
#include "kicad_legacy/kicad_legacy.h"
#include "kicad_meta/kicad_meta.h"
#include "kicad_nets/kicad_nets.h"

namespace vexo::design_diff {
namespace {

// Fields that say nothing about the part: the reference (compared apart),
// and KiCad 7's simulation switch, which KiCad 8 turns into an attribute on
// a re-save, so it would flag every upgraded file.
bool compared_field(const std::string& name) { return name != "Reference" && name != "Sim.Enable"; }

std::vector<std::pair<std::string, std::string>> part_fields(const kicad_doc::PlacedSymbol& symbol) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const kicad_doc::Field& field : symbol.fields)
    if (compared_field(field.name)) fields.emplace_back(field.name, field.value);
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return fields;
}

// The drawn body the sheet metadata gives the part placed at the same spot
// under the same reference.
std::optional<sheet::BBox> body_of(const sheet::SheetMeta& meta, const Part& part) {
  for (const sheet::Component& c : meta.components)
    if (c.reference == part.reference && std::abs(c.x - part.x) < 1e-6 && std::abs(c.y - part.y) < 1e-6)
      return c.bbox;
  return std::nullopt;
}

std::vector<Part> kicad_parts(const kicad_doc::Document& doc) {
  const sheet::SheetMeta meta = kicad_meta::sheet_meta(doc);
  const kicad_doc::Library library(doc.lib_symbols);
  std::vector<Part> parts;
  for (const kicad_doc::PlacedSymbol& symbol : doc.symbols) {
    const kicad_doc::Field* reference = kicad_doc::find_field(symbol.fields, "Reference");
    const std::string ref = reference ? reference->value : std::string();
    const kicad_doc::LibSymbol* lib = library.find(symbol);
    if (kicad_doc::is_virtual_reference(ref) || (lib && lib->power)) continue;
    Part part;
    part.uuid = symbol.uuid;
    part.reference = ref;
    part.unit = symbol.unit;
    part.symbol = symbol.lib_id;
    part.fields = part_fields(symbol);
    part.dnp = symbol.dnp;
    part.x = symbol.placement.x;
    part.y = symbol.placement.y;
    part.angle = symbol.placement.angle;
    part.mirror = static_cast<int>(symbol.placement.mirror);
    part.box = body_of(meta, part);
    parts.push_back(std::move(part));
  }
  return parts;
}

std::string project_dir(const std::string& root_path) {
  std::string dir = std::filesystem::path(root_path).parent_path().string();
  return dir.empty() ? std::string(".") : dir;
}

Result<Revision> read_kicad(const std::string& root_path, const std::string& root_text,
                            const kicad_design::FilePolicy& policy) {
  Result<kicad_design::Design> read = kicad_design::read_design(root_path, policy);
  if (!read.ok()) return Error(read.error());
  const kicad_design::Design& design = *read;
  const std::string dir = project_dir(root_path);
  const kicad_nets::SheetTextLoader load = [&](const std::string& file) -> std::optional<std::string> {
    Result<std::string> text = kicad_design::read_child_file(dir, file, policy);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
  };
  const kicad_nets::DesignNets nets = kicad_nets::DesignNets::trace(
      kicad_legacy::document_of(root_text, load, root_path), load, design.project);

  Revision revision;
  revision.has_nets = true;
  revision.warnings = design.warnings;
  // A file placed many times is read once; each instance shows a copy.
  std::map<std::string, kicad_doc::Document> read_files;
  for (size_t index : design.page_order) {
    const kicad_design::SheetInstance& in = design.instances[index];
    Sheet sheet;
    sheet.key = kicad_design::instance_key(design, index);
    sheet.path = in.path;
    sheet.sheet_path = in.sheet_path;
    sheet.problem = in.problem;
    if (in.problem.empty()) {
      auto cached = read_files.find(in.opened);
      if (cached == read_files.end()) {
        Result<std::string> text = kicad_design::read_regular_file(in.opened, policy.limits.max_file_bytes);
        if (!text.ok()) return Error("read " + in.opened + ": " + text.error());
        cached = read_files.emplace(in.opened, kicad_legacy::document_of(*text, load, in.opened)).first;
      }
      kicad_doc::Document doc = cached->second;
      kicad_design::show_instance(doc, in.symbols);
      sheet.parts = kicad_parts(doc);
      sheet.drawn = drawn_lines(doc);
      for (kicad_nets::PinNet& pin : nets.instance_pins(in.path))
        sheet.pins.push_back({std::move(pin.reference), std::move(pin.pin), std::move(pin.net)});
    }
    revision.sheets.push_back(std::move(sheet));
  }
  return revision;
}

bool has_element_child(pugi::xml_node node) {
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) return true;
  return false;
}

// An item as a sorted line: its tag, its attributes but the net marks, and
// its text.
std::string canonical_line(pugi::xml_node node) {
  std::vector<std::string> attributes;
  for (pugi::xml_attribute a : node.attributes())
    if (std::string_view(a.name()).rfind("data-", 0) != 0) attributes.push_back(std::string(a.name()) + "=" + a.value());
  std::sort(attributes.begin(), attributes.end());
  std::string line = node.name();
  for (const std::string& a : attributes) line += " " + a;
  return line + "|" + node.child_value();
}

// What a drawing shows of a sheet besides its parts: the pins it marks with
// a net (`data-pin`/`data-net` inside a part's `data-cref` group), for the
// parts in `refs` only, the same nets the viewer lights; and one canonical
// line per drawn item outside the parts (wires, junctions, labels, texts,
// the frame), its attributes sorted and the net marks left out, so that
// wiring moved without a change of connectivity is seen. The overlay of
// hotspots is not part of the drawing. A text that is no well-formed XML
// gives nothing.
void read_drawing(const std::string& svg, const std::set<std::string>& refs, Sheet& sheet) {
  pugi::xml_document doc;
  if (!doc.load_buffer(svg.data(), svg.size(), pugi::parse_default)) return;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  struct Walker : pugi::xml_tree_walker {
    const std::set<std::string>* refs;
    std::set<std::tuple<std::string, std::string, std::string>>* seen;
    Sheet* sheet;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element) return true;
      std::string ref;
      bool in_drawing = false;
      for (pugi::xml_node up = node; up; up = up.parent()) {
        if (ref.empty()) ref = up.attribute("data-cref").value();
        if (std::string_view(up.attribute("class").value()) == "vexo-sheet") in_drawing = true;
      }
      const pugi::xml_attribute net = node.attribute("data-net");
      const pugi::xml_attribute pin = node.attribute("data-pin");
      if (net && pin && refs->count(ref) && seen->emplace(ref, pin.value(), net.value()).second)
        sheet->pins.push_back({ref, pin.value(), net.value()});
      if (in_drawing && ref.empty() && !has_element_child(node))
        sheet->drawn.push_back(canonical_line(node));
      return true;
    }
  } walker;
  walker.refs = &refs;
  walker.seen = &seen;
  walker.sheet = &sheet;
  doc.traverse(walker);
  std::sort(sheet.drawn.begin(), sheet.drawn.end());
}

// One drawn EAGLE page or Altium sheet as the comparison's record: its
// parts (Altium's with their unique ids; EAGLE keeps none, so its parts are
// matched by reference and position) and their pins' nets as the drawing
// marks them.
Sheet sheet_of_drawing(const sheet::RenderedSheet& drawn) {
  Sheet sheet;
  // A part drawn in several gates lists its reference once per gate; the
  // gates are told apart by their order, so that matching by reference and
  // unit pairs each gate with itself.
  std::map<std::string, int> gates;
  for (const sheet::Component& c : drawn.meta.components) {
    Part part;
    part.uuid = c.uuid;
    part.reference = c.reference;
    part.unit = ++gates[c.reference];
    part.fields = {{"Footprint", c.footprint}, {"Value", c.value}};
    part.dnp = c.dnp;
    part.x = c.x;
    part.y = c.y;
    part.box = c.bbox;
    sheet.parts.push_back(std::move(part));
  }
  std::set<std::string> refs;
  for (const Part& part : sheet.parts) refs.insert(part.reference);
  read_drawing(drawn.svg, refs, sheet);
  return sheet;
}

// The drawing of instance `index` of an EAGLE or Altium design: a page of
// a multi-page file, else the instance's file as it stands.
Result<sheet::RenderedSheet> draw_other(const kicad_design::Design& design, size_t index,
                                        const std::string& root_bytes, size_t max_file_bytes) {
  const kicad_design::SheetInstance& in = design.instances[index];
  std::string bytes = root_bytes;
  if (index != 0 && in.opened != design.instances[0].opened) {
    Result<std::string> read = kicad_design::read_regular_file(in.opened, max_file_bytes);
    if (!read.ok()) return Error(read.error());
    bytes = std::move(*read);
  }
  if (in.page_of_file > 0) return dispatch::render_page(bytes, in.opened, in.page_of_file);
  return dispatch::render_schematic_bytes(std::string_view(bytes), std::nullopt, dispatch::Drawing::kFull,
                                          nullptr, in.opened);
}

// EAGLE and Altium: every page of a multi-page EAGLE file, every sheet of
// an Altium hierarchy, each read back from its drawing.
Result<Revision> read_other(const std::string& root_path, const std::string& bytes,
                            const kicad_design::FilePolicy& policy) {
  Result<kicad_design::Design> design = design_read::read_any_design(root_path, policy);
  if (!design.ok()) return Error(design.error());
  Revision revision;
  revision.has_nets = true;
  revision.warnings = design->warnings;
  for (size_t index : design->page_order) {
    const kicad_design::SheetInstance& in = design->instances[index];
    Sheet sheet;
    if (in.problem.empty()) {
      Result<sheet::RenderedSheet> drawn = draw_other(*design, index, bytes, policy.limits.max_file_bytes);
      if (drawn.ok()) sheet = sheet_of_drawing(*drawn);
      else sheet.problem = drawn.error();
    } else {
      sheet.problem = in.problem;
    }
    sheet.key = kicad_design::instance_key(*design, index);
    sheet.path = in.path.empty() ? std::filesystem::path(root_path).filename().string() : in.path;
    sheet.sheet_path = in.sheet_path;
    revision.sheets.push_back(std::move(sheet));
  }
  return revision;
}

}  // namespace

Result<Revision> read_revision(const std::string& root_path, const std::vector<std::string>& allow_dirs) {
  kicad_design::FilePolicy policy;
  policy.allowed_dirs = allow_dirs;
  Result<std::string> root = kicad_design::read_regular_file(root_path, policy.limits.max_file_bytes);
  if (!root.ok()) return Error("read " + root_path + ": " + root.error());
  if (std::optional<std::string> refused = dispatch::unsupported_format(*root)) return Error(*refused);
  const dispatch::Format format = dispatch::detect_format(*root);
  const std::string format_name(dispatch::format_name(format));
  Result<Revision> revision = format_name == "eagle" || format_name == "altium"
                                  ? read_other(root_path, *root, policy)
                                  : read_kicad(root_path, *root, policy);
  if (!revision.ok()) return Error(root_path + ": " + revision.error());
  revision->format = format_name;
  return revision;
}

}  // namespace vexo::design_diff
