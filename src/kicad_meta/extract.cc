// sheet_meta: components, child sheets and view box of one KiCad document.
//
// Everything that could be repeated per placed symbol (its library outline,
// the transform of that outline) is done once per library symbol or cached,
// so the extraction stays linear in the size of the document.

#include <cmath>
#include <limits>
#include <unordered_map>

#include "kicad_doc/placement.h"
#include "kicad_doc/text_vars.h"
#include "kicad_meta/kicad_meta.h"

namespace vexo::kicad_meta {

namespace {

using namespace kicad_doc;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Library points that may be transformed for body boxes, beyond those of
// cached outlines: far more than any real sheet needs, small enough that a
// sheet placing one huge symbol at thousands of angles cannot stall.
constexpr uint64_t kPointBudgetPerByte = 2;
constexpr uint64_t kPointBudgetBase = uint64_t{1} << 22;

// Running extents of everything that counts toward the view box; NaN
// operands are ignored.
struct Extents {
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  void add_point(double x, double y) {
    x0 = std::fmin(x0, x);
    y0 = std::fmin(y0, y);
    x1 = std::fmax(x1, x);
    y1 = std::fmax(y1, y);
  }
  void add_box(const sheet::BBox& b) {
    x0 = std::fmin(x0, b.x0);
    y0 = std::fmin(y0, b.y0);
    x1 = std::fmax(x1, b.x1);
    y1 = std::fmax(y1, b.y1);
  }
};

// The points that span a library symbol's body: rectangle corners, polyline
// points, circle boxes, arc points and both ends of every pin, over all its
// units (library coordinates, y up).
std::vector<Point> outline_points(const LibSymbol& symbol) {
  std::vector<Point> pts;
  for (const LibUnit& unit : symbol.units) {
    for (const Graphic& g : unit.graphics) {
      switch (g.kind) {
        case Graphic::Kind::kRectangle:
        case Graphic::Kind::kArc:
        case Graphic::Kind::kPolyline:
          pts.insert(pts.end(), g.points.begin(), g.points.end());
          break;
        case Graphic::Kind::kCircle:
          pts.push_back({g.points[0].x - g.radius, g.points[0].y - g.radius});
          pts.push_back({g.points[0].x + g.radius, g.points[0].y + g.radius});
          break;
        default:
          break;
      }
    }
    for (const Pin& pin : unit.pins) {
      pts.push_back(pin.at);
      pts.push_back(pin_end(pin));
    }
  }
  return pts;
}

uint64_t pin_count(const LibSymbol& symbol) {
  uint64_t n = 0;
  for (const LibUnit& unit : symbol.units) n += unit.pins.size();
  return n;
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A field a user gave the part, as a BOM column may show it: not KiCad's
// own keys ("ki_…") nor the simulator's settings ("Sim.…").
bool is_user_field(std::string_view name) {
  return name.rfind("ki_", 0) != 0 && name.rfind("Sim.", 0) != 0 && name.rfind("Spice_", 0) != 0;
}

// Reference, value and the other listed fields; a later field of a name
// overwrites an earlier one, LCSC under any of its three names.
void read_properties(const std::vector<Field>& fields, sheet::Component& c) {
  for (const Field& f : fields) {
    const std::string_view name = f.name;
    std::string* field = nullptr;
    if (name == "Reference") field = &c.reference;
    else if (name == "Value") field = &c.value;
    else if (name == "Footprint") field = &c.footprint;
    else if (name == "Description") field = &c.description;
    else if (name == "Datasheet") field = &c.datasheet;
    else if (equals_ascii_nocase(name, "LCSC PN") || equals_ascii_nocase(name, "LCSC") ||
             equals_ascii_nocase(name, "JLCPCB"))
      field = &c.lcsc;
    else if (equals_ascii_nocase(name, "Manufacturer") || equals_ascii_nocase(name, "MFR"))
      field = &c.manufacturer;
    else if (equals_ascii_nocase(name, "MPN") || equals_ascii_nocase(name, "Manufacturer Part Number"))
      field = &c.mpn;
    if (field) *field = f.value;
    else if (!f.value.empty() && is_user_field(name)) c.fields.emplace_back(f.name, f.value);
  }
}

// A field's text with the symbol's own fields put in where it names them
// (a value of "${SIM.PARAMS}"; names match in any case, the last field of a
// name wins), as KiCad shows and lists it. A name the symbol lacks, or
// `self` (a field never names itself), stays as written.
std::string with_own_fields(std::string_view text, const std::vector<Field>& fields,
                            std::string_view self) {
  return kicad_doc::expand_variables(text, [&](std::string_view name, std::string& value) {
    if (equals_ascii_nocase(name, self)) return false;
    const Field* named = nullptr;
    for (const Field& f : fields)
      if (equals_ascii_nocase(f.name, name)) named = &f;
    if (named) value = named->value;
    return named != nullptr;
  });
}

size_t utf8_chars(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Boxes of the property texts of a placed symbol; they widen the view box
// only. Texts hidden the older way (the bare word "hide") still count, as
// they always have.
void add_label_boxes(const std::vector<Field>& fields, Extents& ext) {
  for (const Field& f : fields) {
    if (f.effects.hide && !f.effects.hide_bare_only) continue;
    if (f.value.empty() || f.value == "~" || !f.has_at) continue;
    const double x = f.at.x, y = f.at.y, a = f.angle;
    const double h = f.effects.size_h;
    const double n = static_cast<double>(utf8_chars(f.value));
    const double w = n * h * 0.9 + 1.2;
    const double hh = h * 0.95;
    double e0 = -w / 2, e1 = w / 2;
    if (f.effects.h == HJustify::kRight) {
      e0 = -w;
      e1 = 0;
    } else if (f.effects.h == HJustify::kLeft) {
      e0 = 0;
      e1 = w;
    }
    if (std::fabs(a - 90) < 1 || std::fabs(a - 270) < 1)
      ext.add_box({x - hh, y + e0, x + hh, y + e1});
    else
      ext.add_box({x + e0, y - hh, x + e1, y + hh});
  }
}

// The placed symbols that are components (neither "power:" symbols nor
// virtual references), in file order; their bodies and visible texts widen
// `ext`.
std::vector<sheet::Component> read_components(const Document& doc, Extents& ext) {
  const Library library(doc.lib_symbols);
  std::unordered_map<const LibSymbol*, std::vector<Point>> outlines;
  PlacedBoxCache boxes(kPointBudgetPerByte * doc.source_bytes + kPointBudgetBase);
  std::vector<sheet::Component> components;
  for (const PlacedSymbol& placed : doc.symbols) {
    if (placed.lib_id.empty() || !placed.has_at || placed.lib_id.starts_with("power:")) continue;
    sheet::Component c;
    read_properties(placed.fields, c);
    if (is_virtual_reference(c.reference)) continue;
    if (c.value.find("${") != std::string::npos) c.value = with_own_fields(c.value, placed.fields, "Value");
    const Placement& at = placed.placement;
    c.x = at.x;
    c.y = at.y;
    c.dnp = placed.dnp;
    c.exclude_from_bom = !placed.in_bom;
    c.bbox = {at.x - 2.54, at.y - 2.54, at.x + 2.54, at.y + 2.54};
    if (const LibSymbol* symbol = library.find(placed)) {
      auto [it, added] = outlines.try_emplace(symbol);
      if (added) it->second = outline_points(*symbol);
      if (auto b = boxes.box(symbol, it->second, at)) c.bbox = *b;
    }
    ext.add_box(c.bbox);
    if (const LibSymbol* exact = library.find_exact(placed)) c.pin_count = pin_count(*exact);
    add_label_boxes(placed.fields, ext);
    components.push_back(std::move(c));
  }
  return components;
}

// The value of the first field of that name, else (files written before the
// Sheetname/Sheetfile names: KiCad 6, or a translated UI such as
// "Fichier de feuille") of the first field with the fixed id.
std::string sheet_field(const std::vector<Field>& fields, std::string_view name) {
  const Field* f = find_field(fields, name);
  return f ? f->value : std::string();
}

std::string field_with_id(const std::vector<Field>& fields, int id) {
  for (const Field& f : fields)
    if (f.id == id) return f.value;
  return {};
}

// The child sheets that name their file and have a position, in file order.
std::vector<sheet::SubSheet> read_sub_sheets(const Document& doc, Extents& ext) {
  std::vector<sheet::SubSheet> out;
  for (const ChildSheet& k : doc.sheets) {
    std::string file = sheet_field(k.fields, "Sheetfile");
    const bool legacy = file.empty();
    if (legacy) file = field_with_id(k.fields, 1);
    if (file.empty() || !k.has_at) continue;
    const double x = k.at.x, y = k.at.y;
    const double w = k.has_size ? k.size.x : 25.4, h = k.has_size ? k.size.y : 25.4;
    sheet::SubSheet s;
    s.name = sheet_field(k.fields, "Sheetname");
    if (s.name.empty() && legacy) s.name = field_with_id(k.fields, 0);
    s.file = std::move(file);
    s.bbox = {x, y, x + w, y + h};
    ext.add_point(x, y);
    ext.add_point(x + w, y + h);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

sheet::SheetMeta sheet_meta(const Document& doc) {
  Extents ext;
  auto components = read_components(doc, ext);
  for (const Line& w : doc.wires)
    for (const Point& p : w.points) ext.add_point(p.x, p.y);
  auto sub_sheets = read_sub_sheets(doc, ext);
  if (!std::isfinite(ext.x0)) ext = {0, 0, 100, 100};
  const sheet::ViewBox vb{ext.x0 - 5, ext.y0 - 5, ext.x1 - ext.x0 + 10, ext.y1 - ext.y0 + 10};
  sheet::SheetMeta meta = sheet::make_meta(vb, std::move(components), std::move(sub_sheets));
  meta.comp_count = meta.components.size();
  return meta;
}

}  // namespace vexo::kicad_meta
