#include "eagle_sch/xref.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "eagle_sch/geometry.h"
#include "eagle_sch/instance.h"
#include "eagle_sch/xml_view.h"

namespace vexo::eagle_sch {

namespace {

// A frame's area in EAGLE coordinates (y up) and its zone counts.
struct Zones {
  double x0, y0, x1, y1;
  int columns, rows;
};

// The first child element named `name`, or null.
pugi::xml_node child_named(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node e = first_element_child(parent); e; e = next_element_sibling(e))
    if (local_name(e) == name) return e;
  return {};
}

// The zones of `frame` placed by `placement`; nothing for a frame without
// area or zones.
std::optional<Zones> frame_zones(pugi::xml_node frame, const Placement& placement) {
  const sheet::Point a =
      apply_placement(placement, attr_number(frame, "x1"), attr_number(frame, "y1"));
  const sheet::Point b =
      apply_placement(placement, attr_number(frame, "x2"), attr_number(frame, "y2"));
  const double columns = attr_number(frame, "columns"), rows = attr_number(frame, "rows");
  Zones z{std::min(a.x, b.x), std::min(-a.y, -b.y), std::max(a.x, b.x), std::max(-a.y, -b.y),
          columns >= 1 ? static_cast<int>(std::min(columns, 100.0)) : 0,
          rows >= 1 ? static_cast<int>(std::min(rows, 100.0)) : 0};
  if (!(z.x1 > z.x0) || !(z.y1 > z.y0) || z.columns == 0 || z.rows == 0) return std::nullopt;
  return z;
}

// The sheet's frame: one in its plain drawings, else one in a placed symbol.
std::optional<Zones> sheet_zones(const SheetItems& sheet, const SchematicIndex& index) {
  for (pugi::xml_node plain : sheet.plains) {
    if (pugi::xml_node frame = child_named(plain, "frame")) {
      if (auto zones = frame_zones(frame, {})) return zones;
    }
  }
  for (pugi::xml_node instance : sheet.instances) {
    auto part = index.parts.find(std::string(attr_text(instance, "part")));
    if (part == index.parts.end()) continue;
    const pugi::xml_node frame = child_named(resolve_symbol(index, part->second, instance), "frame");
    if (!frame) continue;
    const Rotation r = parse_rotation(attr_text(instance, "rot"));
    const Placement placement{r.mirror, attr_number(instance, "x"), attr_number(instance, "y"),
                              r.angle};
    if (auto zones = frame_zones(frame, placement)) return zones;
  }
  return std::nullopt;
}

// Column number and row letter of (x, y) in `z`, clamped to the frame.
NetPlace zone_of(const Zones& z, double x, double y) {
  const auto index = [](double offset, double span, int count) {
    const double at = std::floor(offset / span * count);
    return static_cast<int>(std::clamp(std::isfinite(at) ? at : 0.0, 0.0, count - 1.0));
  };
  NetPlace place;
  place.column = std::to_string(index(x - z.x0, z.x1 - z.x0, z.columns) + 1);
  // Rows are lettered from the top.
  place.row = std::string(1, static_cast<char>('A' + index(z.y1 - y, z.y1 - z.y0, z.rows) % 26));
  return place;
}

// Where a net's segment first shows: its first label, else its first wire.
std::optional<sheet::Point> first_place(pugi::xml_node net) {
  std::optional<sheet::Point> wire;
  for (pugi::xml_node seg = first_element_child(net); seg; seg = next_element_sibling(seg)) {
    for (pugi::xml_node e = first_element_child(seg); e; e = next_element_sibling(e)) {
      if (local_name(e) == "label") return sheet::Point{attr_number(e, "x"), attr_number(e, "y")};
      if (!wire && local_name(e) == "wire")
        wire = sheet::Point{attr_number(e, "x1"), attr_number(e, "y1")};
    }
  }
  return wire;
}

// <setting xreflabel="…"/>, or empty.
std::string_view xref_format(pugi::xml_node drawing) {
  const pugi::xml_node settings = child_named(drawing, "settings");
  for (pugi::xml_node s = first_element_child(settings); s; s = next_element_sibling(s)) {
    if (local_name(s) == "setting" && s.attribute("xreflabel")) return attr_text(s, "xreflabel");
  }
  return {};
}

}  // namespace

XrefTable index_xrefs(pugi::xml_node drawing, const SchematicIndex& index) {
  XrefTable table;
  if (const std::string_view format = xref_format(drawing); !format.empty())
    table.format = std::string(format);
  for (size_t i = 0; i < index.sheets.size(); ++i) {
    const SheetItems& sheet = index.sheets[i];
    std::optional<Zones> zones;
    bool zones_read = false;
    for (pugi::xml_node net : sheet.nets) {
      std::vector<NetPlace>& places = table.places[std::string(attr_text(net, "name"))];
      if (!places.empty() && places.back().sheet == i + 1) continue;
      NetPlace place;
      const std::optional<sheet::Point> at = first_place(net);
      if (at) {
        if (!zones_read) {
          zones = sheet_zones(sheet, index);
          zones_read = true;
        }
        if (zones) place = zone_of(*zones, at->x, at->y);
      }
      place.sheet = i + 1;
      places.push_back(std::move(place));
    }
  }
  return table;
}

std::string xref_text(const XrefTable& table, std::string_view raw_name, size_t sheet) {
  auto found = table.places.find(std::string(raw_name));
  const NetPlace* next = nullptr;
  if (found != table.places.end()) {
    for (const NetPlace& p : found->second) {
      if (p.sheet > sheet) {
        next = &p;
        break;
      }
    }
    if (!next && !found->second.empty() && found->second.front().sheet != sheet)
      next = &found->second.front();
  }
  if (!next) return std::string(raw_name);
  std::string out;
  const std::string_view format = table.format;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    const char field = format[++i];
    if (field == 'N') {
      out += raw_name;
      // An overbar running to the end of the name ends with it.
      if (std::count(raw_name.begin(), raw_name.end(), '!') % 2 == 1) out += '!';
    }
    if (field == 'S') out += std::to_string(next->sheet);
    if (field == 'C' || field == 'R') {
      const std::string& zone = field == 'C' ? next->column : next->row;
      // Without a frame the zone and the separator before it go.
      if (zone.empty() && !out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
      out += zone;
    }
    if (field == '%') out += '%';
  }
  return out;
}

}  // namespace vexo::eagle_sch
