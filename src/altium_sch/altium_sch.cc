/*
 * Turns the bytes of an Altium .SchDoc compound file into a rendered SVG sheet with component and
 * child-sheet metadata. render_file_header runs one fixed pipeline over the FileHeader records:
 * collect_components builds per-record kind and owner tables, shown_records hides other parts and
 * display modes, parameters are then gathered, fields are filled, nets are traced, records are
 * drawn, and component boxes and the view box come last. Every pass indexes the shared Parts
 * tables by record position, so they must stay parallel to `records`. sheet_symbols reads the same
 * stream separately, only to pair each sheet symbol with its name and file records.
 */
#include "altium_sch/altium_sch.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "altium_sch/cfb.h"
#include "altium_sch/altium_text.h"
#include "altium_sch/draw.h"
#include "altium_sch/geometry.h"
#include "altium_sch/nets.h"
#include "altium_sch/records.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::altium_sch {

namespace {

// The components of the document (kind "1"), their fields (kinds "34",
// "41", "45"), their parameters and the owner map that ties other records
// to them.
struct Parts {
  // Components appear in record order; points, params, part_letters, current_part and display_mode
  // are parallel to this vector and share its indices.
  std::vector<sheet::Component> components;
  std::vector<std::vector<sheet::Point>> points;  // per component
  std::vector<ParamMap> params;                   // per component
  std::vector<std::string> part_letters;          // per component: "" or "A", "B", …
  // current_part is 1 when CURRENTPARTID is absent; shown_records compares children against these
  // two values.
  std::vector<int64_t> current_part, display_mode;
  // Maps a component record's index to its component index; owner_of resolves children through it.
  OwnerMap owners;
  ParamMap document;  // kind "41" records without an owner
  // Per record, worked out once: its record_kind and its component.
  std::vector<int> kind;
  // Parallel to the records; empty for records that belong to no component.
  std::vector<std::optional<size_t>> owner;
};

// "A" for part 1, "B" for part 2, … of a component whose PARTCOUNT (parts
// plus one) is above 2; nothing for single-part components.
std::string part_letter(const SchRecord& r) {
  const int64_t part = record_int(r, "CURRENTPARTID");
  // A PARTCOUNT of 2 or less means a single part, so no letter is added; part IDs below 1 also
  // give "".
  if (record_int(r, "PARTCOUNT") <= 2 || part < 1) return "";
  std::string letters;
  // This is bijective base 26: part 1 gives "A", part 26 gives "Z", and part 27 gives "AA",
  // because (27-1)%26 = 0 yields 'A' and then n = 26/26 = 1 yields another 'A'.
  for (int64_t n = part; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

Parts collect_components(const std::vector<SchRecord>& records) {
  Parts parts;
  parts.kind.reserve(records.size());
  // Each record's kind is parsed once here so later passes can test parts.kind[i] without
  // reparsing.
  for (const SchRecord& r : records) parts.kind.push_back(record_kind(r));
  for (size_t i = 0; i < records.size(); ++i) {
    const SchRecord& r = records[i];
    if (parts.kind[i] != 1) continue;
    sheet::Component c;
    c.description = strip_overbars(record_text(r, "COMPONENTDESCRIPTION"));
    c.uuid = record_text(r, "UNIQUEID");
    c.x = record_coord(r, "LOCATION.X");
    c.y = -record_coord(r, "LOCATION.Y");
    // The component index is registered as size() before the push, which is the index the
    // component is about to get.
    parts.owners.add(i, parts.components.size());
    parts.components.push_back(std::move(c));
    parts.part_letters.push_back(part_letter(r));
    parts.current_part.push_back(r.count("CURRENTPARTID") ? record_int(r, "CURRENTPARTID") : 1);
    parts.display_mode.push_back(record_int(r, "DISPLAYMODE"));
  }
  parts.points.resize(parts.components.size());
  parts.params.resize(parts.components.size());
  parts.owner.reserve(records.size());
  // Owners are resolved only after every component is registered, so a child record finds its
  // component no matter where it sits in the list.
  for (const SchRecord& r : records) parts.owner.push_back(parts.owners.owner_of(r));
  return parts;
}

// Which records are drawn: a component's child belongs to the shown part
// (OWNERPARTID −1 or the component's CURRENTPARTID) and display mode.
std::vector<char> shown_records(const std::vector<SchRecord>& records, const Parts& parts) {
  // Records start out shown, and those with no owner stay shown.
  std::vector<char> shown(records.size(), 1);
  for (size_t i = 0; i < records.size(); ++i) {
    const SchRecord& r = records[i];
    const std::optional<size_t> owner = parts.owner[i];
    if (!owner) continue;
    // A child without OWNERPARTID belongs to every part.
    const int64_t owner_part = r.count("OWNERPARTID") ? record_int(r, "OWNERPARTID") : -1;
    // For example, if a component's CURRENTPARTID is 2, a child with OWNERPARTID 1 is hidden,
    // while children with 2 or -1 are drawn.
    const bool other_part = owner_part != -1 && owner_part != parts.current_part[*owner];
    // The child's display mode must equal the component's DISPLAYMODE exactly; there is no
    // wildcard value here.
    const bool other_mode = record_int(r, "OWNERPARTDISPLAYMODE") != parts.display_mode[*owner];
    if (other_part || other_mode) shown[i] = 0;
  }
  return shown;
}

void collect_params(const std::vector<SchRecord>& records, const std::vector<char>& shown,
                    Parts& parts) {
  for (size_t i = 0; i < records.size(); ++i) {
    const SchRecord& r = records[i];
    // Only shown parameter records (kind 41) are collected, so a hidden part's parameters never
    // reach its component.
    if (!shown[i] || parts.kind[i] != 41) continue;
    const std::optional<size_t> owner = parts.owner[i];
    if (owner) {
      add_param(parts.params[*owner], record_text(r, "NAME"), record_text(r, "TEXT"));
    } else if (!owner_index(r)) {
      add_param(parts.document, record_text(r, "NAME"), record_text(r, "TEXT"));
    }
  }
}

void apply_parameter(const SchRecord& r, const ParamMap& params, sheet::Component& c) {
  // The name is upper-cased so the checks below ignore case.
  const std::string name = sheet::to_upper_unicode(record_text(r, "NAME"));
  const std::string& text = record_text(r, "TEXT");
  if (name == "COMMENT" || name == "VALUE") {
    // The first shown COMMENT or VALUE wins. Its text goes through shown_text with the component's
    // parameters, and an empty optional yields "".
    if (c.value.empty()) c.value = strip_overbars(shown_text(text, &params).value_or(""));
  } else if (name == "HELPURL" || name == "DATASHEET" || name == "DATASHEETURL") {
    // A later datasheet or LCSC/JLC parameter overwrites an earlier one, unlike value.
    c.datasheet = text;
  } else if (name.find("LCSC") != std::string::npos || name.find("JLC") != std::string::npos) {
    c.lcsc = text;
  }
}

// Fills each component's fields; returns, per record, the reference of a
// pin's component (for unnamed nets).
std::vector<std::string> collect_fields(const std::vector<SchRecord>& records,
                                        const std::vector<char>& shown, Parts& parts) {
  for (size_t i = 0; i < records.size(); ++i) {
    const SchRecord& r = records[i];
    const std::optional<size_t> owner = parts.owner[i];
    if (!owner || !shown[i]) continue;
    sheet::Component& c = parts.components[*owner];
    const int kind = parts.kind[i];
    // The last shown designator record sets the reference, while the first non-empty-target
    // MODELNAME sets the footprint.
    if (kind == 34) {
      c.reference = strip_overbars(record_text(r, "TEXT"));
    } else if (kind == 41) {
      apply_parameter(r, parts.params[*owner], c);
    } else if (kind == 45 && c.footprint.empty()) {
      c.footprint = record_text(r, "MODELNAME");
    }
  }
  std::vector<std::string> pin_refs(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // Pin references are read only after the loop above has finished, so each pin sees its
    // component's final reference whatever the record order.
    if (parts.kind[i] == 2 && parts.owner[i]) pin_refs[i] = parts.components[*parts.owner[i]].reference;
  }
  return pin_refs;
}

// The sheet record (kind "31"), or null.
const SchRecord* sheet_record(const std::vector<SchRecord>& records, const Parts& parts) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (parts.kind[i] == 31) return &records[i];
  }
  return nullptr;
}

// The drawing's default font: the sheet's system font (SYSTEMFONT, else
// font 1) when the font table names it, else Times New Roman.
std::string sheet_font_family(const SchRecord* sheet) {
  const char* kDefault = "Times New Roman, Times, serif";
  if (!sheet) return kDefault;
  const int64_t id = record_int(*sheet, "SYSTEMFONT");
  // The font key is built from the ID: SYSTEMFONT 3 reads FONTNAME3, and an ID of 0 or less falls
  // back to FONTNAME1.
  const std::string family = font_family(record_text(*sheet, "FONTNAME" + std::to_string(id > 0 ? id : 1)));
  return family.empty() ? kDefault : family;
}

// The sheet's own colour (AREACOLOR), Altium's cream when unset.
std::string sheet_colour(const SchRecord* sheet) {
  return sheet ? record_colour(*sheet, "AREACOLOR", "#fffcf8") : "#fffcf8";
}

// The sheet body, fills under everything else; fills sheet_points and each component's points and pins.
std::string draw_records(const std::vector<SchRecord>& records, const std::vector<char>& shown,
                         const SheetNets& nets, Parts& parts,
                         std::vector<sheet::Point>& sheet_points) {
  std::vector<std::string> crefs;
  // Each designator's attribute is computed once per component, not once per drawn record.
  for (const auto& c : parts.components) crefs.push_back(cref_attribute(c.reference));
  const SchRecord* sheet = sheet_record(records, parts);
  const std::string family = sheet_font_family(sheet);
  std::string body, fills;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!shown[i]) continue;
    const SchRecord& r = records[i];
    // A fresh target is built for each record. params defaults to the document map and is replaced
    // by the component's map for owned records.
    DrawTarget target;
    target.body = &body;
    target.sheet_points = &sheet_points;
    target.params = &parts.document;
    target.net = nets.net[i];
    target.port_connected = nets.port_connected[i];
    target.records = &records;
    target.sheet = sheet;
    target.sheet_family = family;
    target.fills = &fills;
    if (const std::optional<size_t> owner = parts.owner[i]) {
      target.component_points = &parts.points[*owner];
      target.cref = crefs[*owner];
      target.params = &parts.params[*owner];
      target.part_letter = parts.part_letters[*owner];
      // Only shown pins are counted, so pins of hidden parts or display modes add nothing.
      if (parts.kind[i] == 2) ++parts.components[*owner].pin_count;
    }
    draw_record(r, target);
  }
  // Fills come first in the SVG, so later shapes paint over them.
  return fills + body;
}

// Each sheet symbol (kind "15") as a child sheet: its name (kind "32"),
// file name (kind "33") and box.
std::vector<sheet::SubSheet> collect_sub_sheets(const std::vector<SchRecord>& records,
                                               const Parts& parts) {
  std::vector<sheet::SubSheet> subs;
  std::unordered_map<uint64_t, size_t> by_owner_index;
  for (size_t i = 0; i < records.size(); ++i) {
    if (parts.kind[i] != 15) continue;
    sheet::SubSheet sub;
    sub.bbox = sheet_symbol_box(records[i]);
    // Sheet symbol i is keyed as i-1, which is the owner index its name and file records use in
    // the lookup below. Record 0 is keyed as 0.
    by_owner_index[i == 0 ? 0 : i - 1] = subs.size();
    subs.push_back(std::move(sub));
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const int kind = parts.kind[i];
    if (kind != 32 && kind != 33) continue;
    const std::optional<uint64_t> owner = owner_index(records[i]);
    auto it = owner ? by_owner_index.find(*owner) : by_owner_index.end();
    // Name and file records that point at no sheet symbol are skipped, and a later record of the
    // same kind overwrites an earlier one.
    if (it == by_owner_index.end()) continue;
    (kind == 32 ? subs[it->second].name : subs[it->second].file) = record_text(records[i], "TEXT");
  }
  return subs;
}

// (min x, min y, max x, max y) of the points, NaN ignored.
sheet::BBox extent(const std::vector<sheet::Point>& points) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The box starts inverted at infinity so the first point sets both edges. If every coordinate is
  // NaN, the bounds stay infinite.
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
      // A component that drew nothing gets a 4 mm square centred on its location, for example
      // (10,-20) gives (8,-22,12,-18).
      c.bbox = {c.x - 2, c.y - 2, c.x + 2, c.y + 2};
    } else {
      c.bbox = extent(parts.points[i]);
    }
    // Boxes are computed for every component, but only those with a designator are returned. The
    // returned ones are moved out, which leaves parts.components moved-from.
    if (!c.reference.empty()) named.push_back(std::move(c));
  }
  return named;
}

sheet::ViewBox frame(std::vector<sheet::Point>& sheet_points) {
  // An empty sheet is framed as the 0..100 square, so the view box is never built from infinite
  // bounds.
  if (sheet_points.empty()) {
    sheet_points.push_back({0, 0});
    sheet_points.push_back({100, 100});
  }
  const sheet::BBox b = extent(sheet_points);
  const double x0 = b.x0 - 5;
  const double y0 = b.y0 - 5;
  // A 5-unit margin is added on every side, so points (0,0) and (100,100) give the view box (-5,
  // -5, 110, 110).
  return {x0, y0, (b.x1 + 5) - x0, (b.y1 + 5) - y0};
}

Result<std::string> read_file_header(std::string_view bytes) {
  Result<cfb::Container> container = cfb::Container::open(bytes);
  // Each failure is reported under the same "altium .SchDoc" prefix, with the underlying error
  // appended.
  if (!container) return Error("altium .SchDoc: not a compound file (" + container.error() + ")");
  Result<cfb::Entry> entry = container->find_stream("/FileHeader");
  if (!entry) return Error("altium .SchDoc: no FileHeader (" + entry.error() + ")");
  Result<std::string> stream = container->read_stream(*entry);
  if (!stream) return Error("altium .SchDoc: " + stream.error());
  return stream;
}

}  // namespace

Result<sheet::RenderedSheet> render_altium(std::string_view bytes, std::string_view file_name,
                                           const std::vector<std::string>& unread_children) {
  // Only the FileHeader stream is read; all rendering is done by render_file_header.
  Result<std::string> stream = read_file_header(bytes);
  if (!stream) return Error(stream.error());
  return render_file_header(*stream, file_name, unread_children);
}

Result<sheet::RenderedSheet> render_file_header(std::string_view stream, std::string_view file_name,
                                                const std::vector<std::string>& unread_children) {
  const std::vector<SchRecord> records = split_records(stream);
  // A stream that splits into no records is an error rather than a blank sheet.
  if (records.empty()) return Error("altium .SchDoc: no records");
  Parts parts = collect_components(records);
  const std::vector<char> shown = shown_records(records, parts);
  collect_params(records, shown, parts);
  // The sheet's file name, as Altium shows it for an unset "=DocumentName".
  if (const size_t slash = file_name.find_last_of("/\\"); !file_name.empty()) {
    std::string& name = parts.document["DOCUMENTNAME"];
    // An explicit DOCUMENTNAME is kept unless it is empty or "*".
    if (name.empty() || name == "*") {
      name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    }
  }
  // Fields must come after collect_params, because values are resolved through the parameter maps.
  const std::vector<std::string> pin_refs = collect_fields(records, shown, parts);
  const SheetNets nets = trace_nets(records, parts.kind, shown, pin_refs);
  std::vector<sheet::Point> sheet_points;
  // Drawing needs the traced nets, and it fills the point lists that finish_components and frame
  // read next.
  std::string body = draw_records(records, shown, nets, parts, sheet_points);
  std::vector<sheet::Component> components = finish_components(parts);
  const sheet::ViewBox view_box = frame(sheet_points);
  sheet::RenderedSheet out;
  // Sub-sheets are collected from kinds and records only, so the moved-from components do not
  // affect them.
  out.meta = sheet::make_meta(view_box, std::move(components), collect_sub_sheets(records, parts));
  const std::vector<sheet::SubSheet>& subs = out.meta.sub_sheets;
  // Unread-child marks are matched to sub-sheets by position; extra entries on either side are
  // ignored.
  for (size_t i = 0; i < unread_children.size() && i < subs.size(); ++i)
    if (!unread_children[i].empty()) sheet::append_unread_sheet_mark(body, subs[i].bbox, unread_children[i]);
  const SchRecord* sheet = sheet_record(records, parts);
  out.svg = sheet::compose_sheet_svg(
      sheet::svg_start_tag(view_box, " font-family=\"" + sheet_font_family(sheet) + "\""),
      sheet_colour(sheet), view_box, body, out.meta);
  return out;
}

// This repeats collect_sub_sheets' pairing without building Parts, using record_kind directly and
// adding each sheet symbol's UNIQUEID.
Result<std::vector<SheetSymbol>> sheet_symbols(std::string_view bytes) {
  Result<std::string> stream = read_file_header(bytes);
  if (!stream) return Error(stream.error());
  const std::vector<SchRecord> records = split_records(*stream);
  std::vector<SheetSymbol> symbols;
  std::unordered_map<uint64_t, size_t> by_owner_index;
  for (size_t i = 0; i < records.size(); ++i) {
    if (record_kind(records[i]) != 15) continue;
    by_owner_index[i == 0 ? 0 : i - 1] = symbols.size();
    symbols.push_back({{}, {}, record_text(records[i], "UNIQUEID")});
  }
  for (const SchRecord& record : records) {
    const int kind = record_kind(record);
    if (kind != 32 && kind != 33) continue;
    const std::optional<uint64_t> owner = owner_index(record);
    auto it = owner ? by_owner_index.find(*owner) : by_owner_index.end();
    // Records with no owner index, or one that matches no sheet symbol, are skipped.
    if (it == by_owner_index.end()) continue;
    (kind == 32 ? symbols[it->second].name : symbols[it->second].file) = record_text(record, "TEXT");
  }
  return symbols;
}

}  // namespace vexo::altium_sch
