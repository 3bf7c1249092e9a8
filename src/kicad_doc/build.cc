// build_document: the items of the top-level kicad_sch list, one reader each.

#include <cmath>

#include "kicad_doc/build.h"
#include "kicad_doc/read_common.h"

namespace vexo::kicad_doc {

namespace {

using sexpr::Node;

// The project comes from the caller and is empty for the top-level symbol_instances table. A
// missing unit reads as 0.
SymbolInstance symbol_instance_of(Node path, std::string project) {
  SymbolInstance i;
  i.project = std::move(project);
  i.path = read::text_at(path, 1);
  i.reference = read::text_at(path.child("reference"), 1);
  i.unit = read::int_child(path, "unit", 0);
  i.value = read::text_at(path.child("value"), 1);
  i.footprint = read::text_at(path.child("footprint"), 1);
  return i;
}

// (instances (project "P" (path …) …) …): calls `fn` with each path and its
// project name.
template <class Fn>
void for_each_instance_path(Node instances, Fn&& fn) {
  // The head atom "instances" and any non-project items are skipped. The same project name is
  // passed with each of its path lists.
  for (Node project = instances.first(); project; project = project.next()) {
    if (!project.is_list() || project.head() != "project") continue;
    const std::string name = read::text_at(project, 1);
    for (Node path = project.first(); path; path = path.next())
      if (path.is_list() && path.head() == "path") fn(path, name);
  }
}

PlacedSymbol placed_symbol_of(Node node) {
  PlacedSymbol s;
  // One pass over the children (placed symbols are most of a sheet); the
  // first of each keyword counts, as everywhere in the model.
  uint32_t seen = 0;
  // Each keyword owns one bit of `seen`, and the call returns true only the first time that bit is
  // asked for. Later duplicates of a keyword are therefore ignored.
  auto first = [&seen](uint32_t bit) {
    const bool is_first = (seen & bit) == 0;
    seen |= bit;
    return is_first;
  };
  bool convert = false;
  size_t properties = 0;
  // Counted in a first pass so that all properties fit in one allocation.
  for (Node c = node.first(); c; c = c.next()) properties += c.head() == "property";
  s.fields.reserve(properties);
  for (Node c = node.first(); c; c = c.next()) {
    // Of bare atoms only "dnp" matters. This is the older flag form, next to the (dnp yes/no)
    // list.
    if (!c.is_list()) {
      const std::string_view word = c.raw();
      if (word == "dnp") s.dnp = true;
      continue;
    }
    const std::string_view head = c.head();
    // Unlike the other keywords, every property is kept, duplicates included.
    if (head == "property") {
      s.fields.push_back(read::field_of(c));
    } else if (head == "lib_id" && first(1)) {
      s.lib_id = read::text_at(c, 1);
    } else if (head == "lib_name" && first(2)) {
      s.lib_name = read::text_at(c, 1);
    } else if (head == "at" && first(4)) {
      s.has_at = true;
      s.placement.x = c.number_at(1);
      s.placement.y = c.number_at(2);
      s.placement.angle = c.number_at(3);
    } else if (head == "mirror" && first(8)) {
      const std::string_view axis = c.at(1).raw();
      if (axis == "x") s.placement.mirror = Mirror::kX;
      else if (axis == "y") s.placement.mirror = Mirror::kY;
    } else if (head == "unit" && first(16)) {
      s.unit = read::int_at(c, 1, 1);
    } else if (head == "body_style" && first(32)) {
      s.body_style = read::int_at(c, 1, 1);
    } else if (head == "convert" && !convert && (seen & 32) == 0) {
      convert = true;
      s.body_style = read::int_at(c, 1, 1);
    } else if (head == "in_bom" && first(64)) {
      // Any value other than "no" counts as true, a missing value included.
      s.in_bom = c.at(1).raw() != "no";
    } else if (head == "on_board" && first(128)) {
      s.on_board = c.at(1).raw() != "no";
    } else if (head == "dnp" && first(256)) {
      s.dnp = c.at(1).raw() != "no";
    } else if (head == "uuid" && first(512)) {
      s.uuid = read::text_at(c, 1);
    } else if (head == "instances" && first(1024)) {
      // Path lists of every project are appended, across all projects, in file order.
      for_each_instance_path(c, [&](Node path, const std::string& project) {
        s.instances.push_back(symbol_instance_of(path, project));
      });
    }
  }
  return s;
}

Line line_of(Node node) {
  Line l;
  // The first pts, stroke and uuid each win, and later repeats are ignored.
  bool pts = false, stroke = false, uuid = false;
  for (Node c = node.first(); c; c = c.next()) {
    const std::string_view head = c.head();
    if (head == "pts" && !pts) {
      pts = true;
      l.points = read::points_of(c);
    } else if (head == "stroke" && !stroke) {
      stroke = true;
      l.stroke = read::stroke_from(c);
    } else if (head == "uuid" && !uuid) {
      uuid = true;
      l.uuid = read::text_at(c, 1);
    }
  }
  return l;
}

Label label_of(Node node, LabelKind kind) {
  Label l;
  l.kind = kind;
  l.text = read::text_at(node, 1);
  const read::At at = read::at_of(node);
  l.at = at.at;
  l.angle = at.angle;
  l.has_at = at.found;
  l.shape = read::text_at(node.child("shape"), 1);
  // Only directive labels write a length; others keep 0.
  l.length = read::number_child(node, "length", 0);
  l.effects = read::effects_of(node);
  l.fields = read::fields_of(node);
  l.uuid = read::text_at(node.child("uuid"), 1);
  return l;
}

ChildSheet sheet_of(Node node) {
  ChildSheet s;
  const read::At at = read::at_of(node);
  s.at = at.at;
  s.has_at = at.found;
  s.size = read::point_child(node, "size", &s.has_size);
  s.stroke = read::stroke_of(node);
  s.fill = read::fill_of(node);
  s.uuid = read::text_at(node.child("uuid"), 1);
  s.fields = read::fields_of(node);
  for (Node c = node.first(); c; c = c.next()) {
    if (!c.is_list() || c.head() != "pin") continue;
    SheetPin p;
    p.name = read::text_at(c, 1);
    // The shape is taken only when item 2 is a bare atom, and is empty otherwise.
    p.shape = c.at(2).is_atom() ? c.at(2).text() : std::string();
    const read::At pin_at = read::at_of(c);
    p.at = pin_at.at;
    p.angle = pin_at.angle;
    p.effects = read::effects_of(c);
    p.uuid = read::text_at(c.child("uuid"), 1);
    s.pins.push_back(std::move(p));
  }
  for_each_instance_path(node.child("instances"), [&](Node path, const std::string& project) {
    // Each path's (page …) gives the page; the project comes from the enclosing project list.
    s.instances.push_back({project, read::text_at(path, 1), read::text_at(path.child("page"), 1)});
  });
  return s;
}

TextBox text_box_of(Node node) {
  TextBox b;
  b.text = read::text_at(node, 1);
  const read::At at = read::at_of(node);
  b.angle = at.angle;
  // With (at) the size is read directly. Otherwise it is end minus start: start (10,20) and end
  // (40,25) give size (30,5).
  if (at.found) {
    b.at = at.at;
    b.size = read::point_child(node, "size");
  } else {
    // KiCad 7 writes the box as two corners.
    b.at = read::point_child(node, "start");
    const Point end = read::point_child(node, "end");
    b.size = {end.x - b.at.x, end.y - b.at.y};
  }
  if (Node margins = node.child("margins")) {
    b.has_margins = true;
    for (size_t i = 0; i < 4; ++i) {
      // Margins are items 1 to 4, and any non-finite reading becomes 0.
      const double m = margins.number_at(i + 1);
      b.margins[i] = std::isfinite(m) ? m : 0;
    }
  }
  b.stroke = read::stroke_of(node);
  b.fill = read::fill_of(node);
  b.effects = read::effects_of(node);
  return b;
}

Image image_of(Node node) {
  Image img;
  img.at = read::at_of(node).at;
  img.scale = read::number_child(node, "scale", 1);
  // Older files write the data as bare atoms, later ones as strings.
  for (Node piece = node.child("data").first().next(); piece; piece = piece.next())
    if (piece.is_atom()) img.data += piece.text();
  return img;
}

Paper paper_of(Node node) {
  Paper p;
  p.size = read::text_at(node, 1);
  // Width and height are read only for the "User" size; named sizes keep 0.
  if (p.size == "User") {
    p.width = node.number_at(2);
    p.height = node.number_at(3);
  }
  p.portrait = node.has_word("portrait");
  return p;
}

TitleBlock title_block_of(Node node) {
  TitleBlock t;
  t.title = read::text_at(node.child("title"), 1);
  t.date = read::text_at(node.child("date"), 1);
  t.rev = read::text_at(node.child("rev"), 1);
  t.company = read::text_at(node.child("company"), 1);
  for (Node c = node.first(); c; c = c.next()) {
    if (!c.is_list() || c.head() != "comment") continue;
    const double n = c.number_at(1);
    // Comments 1 to 9 go to slots 0 to 8, and other numbers are dropped. A fraction truncates, so
    // 2.5 fills slot 1. A later duplicate overwrites an earlier one.
    if (n >= 1 && n <= 9) t.comments[static_cast<size_t>(n) - 1] = read::text_at(c, 2);
  }
  return t;
}

void add_item(Node node, Document& doc) {
  // Repeated item kinds append. Paper, title block and version are replaced by later lists
  // instead.
  if (!node.is_list()) return;
  const std::string_view head = node.head();
  if (head == "symbol") doc.symbols.push_back(placed_symbol_of(node));
  else if (head == "wire") doc.wires.push_back(line_of(node));
  else if (head == "bus") doc.buses.push_back(line_of(node));
  else if (head == "bus_entry")
    doc.bus_entries.push_back({read::at_of(node).at, read::point_child(node, "size"), read::stroke_of(node), {}});
  else if (head == "junction") {
    const read::At at = read::at_of(node);
    doc.junctions.push_back({at.at, at.found, read::number_child(node, "diameter", 0),
                             read::color_of(node.child("color")), {}});
  } else if (head == "no_connect") doc.no_connects.push_back({read::at_of(node).at, {}});
  else if (head == "label") doc.labels.push_back(label_of(node, LabelKind::kLocal));
  else if (head == "global_label") doc.labels.push_back(label_of(node, LabelKind::kGlobal));
  else if (head == "hierarchical_label") doc.labels.push_back(label_of(node, LabelKind::kHierarchical));
  else if (head == "directive_label" || head == "netclass_flag")
    doc.labels.push_back(label_of(node, LabelKind::kDirective));
  else if (head == "sheet") doc.sheets.push_back(sheet_of(node));
  else if (head == "text") {
    const read::At at = read::at_of(node);
    doc.texts.push_back({read::text_at(node, 1), at.at, at.angle, read::effects_of(node)});
  } else if (head == "text_box") doc.text_boxes.push_back(text_box_of(node));
  else if (head == "image") doc.images.push_back(image_of(node));
  else if (head == "lib_symbols") {
    // A later lib_symbols list is taken only while the kept list is still empty.
    if (doc.lib_symbols.empty()) doc.lib_symbols = lib_symbols_of(node);
  } else if (head == "paper") doc.paper = paper_of(node);
  else if (head == "title_block") doc.title_block = title_block_of(node);
  else if (head == "version") doc.version = read::int_at(node, 1, 0);
  else if (head == "sheet_instances") {
    // Top-level sheet_instances entries carry no project, so page_for's project match never picks
    // them over an entry from any project.
    for (Node path = node.first(); path; path = path.next())
      if (path.is_list() && path.head() == "path")
        doc.sheet_instances.push_back({{}, read::text_at(path, 1), read::text_at(path.child("page"), 1)});
  } else if (head == "symbol_instances") {
    for (Node path = node.first(); path; path = path.next())
      if (path.is_list() && path.head() == "path") doc.symbol_instances.push_back(symbol_instance_of(path, {}));
  } else if (head == "bus_alias") {
    // The alias is added even when it has no members list.
    BusAlias& alias = doc.bus_aliases.emplace_back();
    alias.name = read::text_at(node, 1);
    const Node members = node.child("members");
    // The keyword comes first; the members are the strings after it.
    for (Node m = members ? members.first().next() : Node(); m; m = m.next())
      if (m.is_atom()) alias.members.push_back(m.text());
  } else if (std::optional<Graphic> g = graphic_of(node)) {
    doc.graphics.push_back(std::move(*g));
  }
}

void add_top_item(Node item, Document& doc) {
  if (!item.is_list()) return;
  const std::string_view head = item.head();
  // generator and uuid are read only here. A fragment's top-level lists go straight to add_item,
  // where these heads fall through to graphic_of and are dropped.
  if (head == "generator") doc.generator = read::text_at(item, 1);
  else if (head == "uuid") doc.uuid = read::text_at(item, 1);
  else add_item(item, doc);
}

}  // namespace

Document build_document(sexpr::Node root) {
  Document doc;
  // Several kicad_sch lists in one text merge into one document.
  for (Node top = root.first(); top; top = top.next()) {
    if (!top.is_list()) continue;
    if (top.head() != "kicad_sch") {
      add_item(top, doc);  // a fragment: its lists stand for the file's items
      continue;
    }
    // .next() skips the "kicad_sch" head atom.
    for (Node item = top.first().next(); item; item = item.next()) add_top_item(item, doc);
  }
  return doc;
}

Document build_document(std::string_view text) {
  Document doc;
  // The text length is recorded even when the text is too large to read.
  doc.source_bytes = text.size();
  // Item by item: only the largest item's tree is ever held.
  doc.too_large = !sexpr::for_each_item(text, "kicad_sch", [&doc](Node item) { add_top_item(item, doc); });
  return doc;
}

}  // namespace vexo::kicad_doc
