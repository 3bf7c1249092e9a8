/*
 * Builds a sorted list of text lines, one for each item a KiCad document draws besides its parts,
 * so that two revisions' drawings can be compared as lists of lines. Coordinates pass through
 * coord, which rounds them to whole micrometres, and uuids never enter a line. As a result,
 * regenerated uuids and re-save noise below a micrometre leave the list unchanged. drawn_lines
 * gathers the lines from three helpers and sorts them, and drawn_difference counts the lines the
 * two sorted lists do not share.
 */
#include "design_diff/drawn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace vexo::design_diff {
namespace {

using kicad_doc::Point;

// Micrometres: finer than any grid, coarser than the noise of a re-save.
std::string coord(double v) {
  char buf[32];
  // Example: 40.0001 mm gives 40000.1, which rounds to "40000"; 12.7 gives "12700".
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(std::llround(v * 1000)));
  return buf;
}

std::string point(const Point& p) { return coord(p.x) + "," + coord(p.y); }

// A run of points reads the same from either end.
std::string points(std::vector<Point> pts) {
  // Only the endpoints are compared, x first and then y. A wire from (10,5) to (0,5) is reversed
  // and written " 0,5000 10000,5000".
  if (!pts.empty() && std::make_pair(pts.back().x, pts.back().y) < std::make_pair(pts.front().x, pts.front().y))
    std::reverse(pts.begin(), pts.end());
  std::string out;
  for (const Point& p : pts) out += " " + point(p);
  return out;
}

void add_lines(const kicad_doc::Document& doc, std::vector<std::string>& out) {
  // The "wire" and "bus" prefixes keep a wire and a bus over the same points apart.
  for (const kicad_doc::Line& w : doc.wires) out.push_back("wire" + points(w.points));
  for (const kicad_doc::Line& b : doc.buses) out.push_back("bus" + points(b.points));
  for (const kicad_doc::BusEntry& e : doc.bus_entries)
    out.push_back("entry " + point(e.at) + " " + point(e.size));
  for (const kicad_doc::Junction& j : doc.junctions) out.push_back("junction " + point(j.at));
  for (const kicad_doc::NoConnect& n : doc.no_connects) out.push_back("noconnect " + point(n.at));
}

void add_texts(const kicad_doc::Document& doc, std::vector<std::string>& out) {
  const kicad_doc::TitleBlock& t = doc.title_block;
  // The whole title block is one line, so editing any of its fields makes one line differ on each
  // side, which drawn_difference counts as 2.
  std::string title = "title " + t.title + "|" + t.date + "|" + t.rev + "|" + t.company;
  for (const std::string& comment : t.comments) title += "|" + comment;
  out.push_back(std::move(title));
  for (const kicad_doc::Label& l : doc.labels)
    out.push_back("label " + std::to_string(static_cast<int>(l.kind)) + " " + point(l.at) + " " +
                  coord(l.angle) + " " + l.shape + " " + l.text);
  for (const kicad_doc::Text& t : doc.texts)
    out.push_back("text " + point(t.at) + " " + coord(t.angle) + " " + t.text);
  for (const kicad_doc::TextBox& t : doc.text_boxes)
    out.push_back("textbox " + point(t.at) + " " + point(t.size) + " " + t.text);
  for (const kicad_doc::Graphic& g : doc.graphics)
    out.push_back("graphic " + std::to_string(static_cast<int>(g.kind)) + points(g.points) + " " +
                  coord(g.radius) + " " + g.text);
  for (const kicad_doc::Image& i : doc.images)
    out.push_back("image " + point(i.at) + " " + coord(i.scale) + " " + std::to_string(i.data.size()));
}

void add_boxes_and_virtuals(const kicad_doc::Document& doc, std::vector<std::string>& out) {
  for (const kicad_doc::ChildSheet& s : doc.sheets) {
    std::string line = "sheet " + point(s.at) + " " + point(s.size);
    for (const kicad_doc::Field& f : s.fields) line += " " + f.name + "=" + f.value;
    out.push_back(std::move(line));
    for (const kicad_doc::SheetPin& p : s.pins) out.push_back("sheetpin " + point(p.at) + " " + p.name);
  }
  const kicad_doc::Library library(doc.lib_symbols);
  for (const kicad_doc::PlacedSymbol& s : doc.symbols) {
    const kicad_doc::Field* ref = kicad_doc::find_field(s.fields, "Reference");
    const kicad_doc::LibSymbol* lib = library.find(s);
    // Only virtual symbols are kept: a virtual reference, or a library symbol marked power. Real
    // parts are compared as Part records instead.
    if (!(ref && kicad_doc::is_virtual_reference(ref->value)) && !(lib && lib->power)) continue;
    const kicad_doc::Field* value = kicad_doc::find_field(s.fields, "Value");
    // The reference is left out, so renumbering a power symbol's reference does not change its
    // line.
    out.push_back("virtual " + s.lib_id + " " + coord(s.placement.x) + "," + coord(s.placement.y) + " " +
                  coord(s.placement.angle) + " " + std::to_string(static_cast<int>(s.placement.mirror)) +
                  " " + (value ? value->value : std::string()));
  }
}

}  // namespace

std::vector<std::string> drawn_lines(const kicad_doc::Document& doc) {
  std::vector<std::string> out;
  add_lines(doc, out);
  add_texts(doc, out);
  add_boxes_and_virtuals(doc, out);
  // Sorting makes the file's order of items irrelevant, and drawn_difference requires sorted
  // input.
  std::sort(out.begin(), out.end());
  return out;
}

size_t drawn_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> only;
  // Repeated lines count by multiplicity: two identical wire lines in `a` against one in `b` count
  // as 1.
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
  return only.size();
}

}  // namespace vexo::design_diff
