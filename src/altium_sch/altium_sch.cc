#include "altium_sch/altium_sch.h"

#include <cmath>
#include <limits>

#include "altium_sch/cfb.h"
#include "altium_sch/draw.h"
#include "altium_sch/records.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::altium_sch {

namespace {

// The components of the document (kind "1"), their fields (kinds "34",
// "41", "45") and the owner map that ties other records to them.
struct Parts {
  std::vector<sheet::Component> components;
  std::vector<std::vector<sheet::Point>> points;  // per component
  OwnerMap owners;
};

Parts collect_components(const std::vector<SchRecord>& records) {
  Parts parts;
  for (size_t i = 0; i < records.size(); ++i) {
    const SchRecord& r = records[i];
    if (record_text(r, "RECORD") != "1") continue;
    sheet::Component c;
    c.description = record_text(r, "COMPONENTDESCRIPTION");
    c.x = record_coord(r, "LOCATION.X");
    c.y = -record_coord(r, "LOCATION.Y");
    parts.owners.add(i, parts.components.size());
    parts.components.push_back(std::move(c));
  }
  parts.points.resize(parts.components.size());
  return parts;
}

void apply_parameter(const SchRecord& r, sheet::Component& c) {
  const std::string name = sheet::to_upper_unicode(record_text(r, "NAME"));
  const std::string& text = record_text(r, "TEXT");
  if (name == "COMMENT" || name == "VALUE") {
    if (c.value.empty()) c.value = text;
  } else if (name == "HELPURL" || name == "DATASHEET" || name == "DATASHEETURL") {
    c.datasheet = text;
  } else if (name.find("LCSC") != std::string::npos || name.find("JLC") != std::string::npos) {
    c.lcsc = text;
  }
}

void collect_fields(const std::vector<SchRecord>& records, Parts& parts) {
  for (const SchRecord& r : records) {
    const std::optional<size_t> owner = parts.owners.owner_of(r);
    if (!owner) continue;
    sheet::Component& c = parts.components[*owner];
    const std::string& kind = record_text(r, "RECORD");
    if (kind == "34") {
      c.reference = record_text(r, "TEXT");
    } else if (kind == "41") {
      apply_parameter(r, c);
    } else if (kind == "45" && c.footprint.empty()) {
      c.footprint = record_text(r, "MODELNAME");
    }
  }
}

// The sheet body; fills sheet_points and each component's points and pins.
std::string draw_records(const std::vector<SchRecord>& records, Parts& parts,
                         std::vector<sheet::Point>& sheet_points) {
  std::vector<std::string> crefs;
  for (const auto& c : parts.components) crefs.push_back(cref_attribute(c.reference));
  std::string body;
  for (const SchRecord& r : records) {
    DrawTarget target;
    target.body = &body;
    target.sheet_points = &sheet_points;
    if (const std::optional<size_t> owner = parts.owners.owner_of(r)) {
      target.component_points = &parts.points[*owner];
      target.cref = crefs[*owner];
      if (record_text(r, "RECORD") == "2") ++parts.components[*owner].pin_count;
    }
    draw_record(r, target);
  }
  return body;
}

// (min x, min y, max x, max y) of the points, NaN ignored.
sheet::BBox extent(const std::vector<sheet::Point>& points) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  sheet::BBox b{kInf, kInf, -kInf, -kInf};
  for (const auto& p : points) {
    if (!std::isnan(p.x)) {
      b.x0 = std::min(b.x0, p.x);
      b.x1 = std::max(b.x1, p.x);
    }
    if (!std::isnan(p.y)) {
      b.y0 = std::min(b.y0, p.y);
      b.y1 = std::max(b.y1, p.y);
    }
  }
  return b;
}

// Boxes from the drawn points (4 mm around the origin when nothing was
// drawn); components never named by a designator are dropped.
std::vector<sheet::Component> finish_components(Parts& parts) {
  std::vector<sheet::Component> named;
  for (size_t i = 0; i < parts.components.size(); ++i) {
    sheet::Component& c = parts.components[i];
    if (parts.points[i].empty()) {
      c.bbox = {c.x - 2, c.y - 2, c.x + 2, c.y + 2};
    } else {
      c.bbox = extent(parts.points[i]);
    }
    if (!c.reference.empty()) named.push_back(std::move(c));
  }
  return named;
}

sheet::ViewBox frame(std::vector<sheet::Point>& sheet_points) {
  if (sheet_points.empty()) {
    sheet_points.push_back({0, 0});
    sheet_points.push_back({100, 100});
  }
  const sheet::BBox b = extent(sheet_points);
  const double x0 = b.x0 - 5;
  const double y0 = b.y0 - 5;
  return {x0, y0, (b.x1 + 5) - x0, (b.y1 + 5) - y0};
}

Result<std::string> read_file_header(std::string_view bytes) {
  Result<cfb::Container> container = cfb::Container::open(bytes);
  if (!container) return Error("altium .SchDoc: not a compound file (" + container.error() + ")");
  Result<cfb::Entry> entry = container->find_stream("/FileHeader");
  if (!entry) return Error("altium .SchDoc: no FileHeader (" + entry.error() + ")");
  Result<std::string> stream = container->read_stream(*entry);
  if (!stream) return Error("altium .SchDoc: " + stream.error());
  return stream;
}

}  // namespace

Result<sheet::RenderedSheet> render_altium(std::string_view bytes) {
  Result<std::string> stream = read_file_header(bytes);
  if (!stream) return Error(stream.error());
  return render_file_header(*stream);
}

Result<sheet::RenderedSheet> render_file_header(std::string_view stream) {
  const std::vector<SchRecord> records = split_records(stream);
  if (records.empty()) return Error("altium .SchDoc: no records");
  Parts parts = collect_components(records);
  collect_fields(records, parts);
  std::vector<sheet::Point> sheet_points;
  const std::string body = draw_records(records, parts, sheet_points);
  std::vector<sheet::Component> components = finish_components(parts);
  const sheet::ViewBox view_box = frame(sheet_points);
  sheet::RenderedSheet out;
  out.meta = sheet::make_meta(view_box, std::move(components), {});
  out.svg = sheet::compose_sheet_svg(
      sheet::svg_start_tag(view_box, " font-family=\"Times New Roman, Times, serif\""), "#ffffff",
      view_box, body, out.meta);
  return out;
}

}  // namespace vexo::altium_sch
