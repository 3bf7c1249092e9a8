/*
 * Builds SheetMeta records and writes them as JSON through a small streaming writer. write_meta
 * drives one JsonWriter over the view box, the components and the sub-sheets. Its sorted flag
 * chooses between two hand-written key orders: declaration order, or every key listed by hand in
 * ascending byte order. The three public forms differ only in indentation, key order, and whether
 * each part's further fields are written. The writer keeps one flag per open container, so commas
 * and line breaks come out right without looking ahead.
 */
#include "sheet/sheet.h"

#include <string_view>

#include "sheet/json.h"

namespace vexo::sheet {

SheetMeta make_meta(ViewBox view_box, std::vector<Component> components,
                    std::vector<SubSheet> sub_sheets) {
  SheetMeta meta;
  meta.view_box = view_box;
  // The count is taken before the move below, because a moved-from vector's size is unspecified.
  meta.comp_count = components.size();
  meta.components = std::move(components);
  meta.sub_sheets = std::move(sub_sheets);
  return meta;
}

namespace {

// Streams JSON tokens in either the indented or the compact layout; the
// caller decides key order.
class JsonWriter {
 public:
  // When indented, each entry and the closing bracket of a non-empty container start a new line
  // with two spaces per open level, and a space follows each colon.
  explicit JsonWriter(bool indented) : indented_(indented) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view name) {
    // A key counts as the container's entry for commas. after_key_ then makes the next value skip
    // its own separator, so "k": v is not split by a comma.
    separate();
    append_json_string(out_, name);
    out_ += indented_ ? ": " : ":";
    after_key_ = true;
  }
  void number(double v) { value_prefix(); append_json_number(out_, v); }
  void integer(uint64_t v) { value_prefix(); out_ += std::to_string(v); }
  void boolean(bool v) { value_prefix(); out_ += v ? "true" : "false"; }
  void string(std::string_view s) { value_prefix(); append_json_string(out_, s); }

  std::string take() { return std::move(out_); }

 private:
  // Before a value: in an array it is a new entry; after a key it is not.
  void value_prefix() {
    // A value that directly follows a key belongs to that key and gets no separator. Any other
    // value is a new array entry, or the top-level value.
    if (after_key_) {
      after_key_ = false;
      return;
    }
    separate();
  }
  void separate() {
    // At top level no container is open and nothing is written. Inside one, a comma comes before
    // every entry except the first, and the entry starts on a new line at the current depth.
    if (!has_entries_.empty()) {
      if (has_entries_.back()) out_ += ',';
      has_entries_.back() = true;
      newline(has_entries_.size());
    }
  }
  void open(char c) {
    value_prefix();
    out_ += c;
    has_entries_.push_back(false);
  }
  void close(char c) {
    // Each end_* must match an earlier begin_*. An empty container closes on the same line, giving
    // [] in the indented form. A non-empty one puts its bracket on a new line one level out.
    const bool had = has_entries_.back();
    has_entries_.pop_back();
    if (had) newline(has_entries_.size());
    out_ += c;
  }
  void newline(size_t depth) {
    if (!indented_) return;
    out_ += '\n';
    out_.append(depth * 2, ' ');
  }

  bool indented_;
  bool after_key_ = false;
  // One flag per open container, set once it has an entry. The vector's size is the indentation
  // depth.
  std::vector<bool> has_entries_;
  std::string out_;
};

void write_box(JsonWriter& w, double a, double b, double c, double d) {
  w.begin_array();
  w.number(a);
  w.number(b);
  w.number(c);
  w.number(d);
  w.end_array();
}

void write_bbox(JsonWriter& w, const BBox& b) { write_box(w, b.x0, b.y0, b.x1, b.y1); }

void write_component(JsonWriter& w, const Component& c, bool sorted, bool with_fields) {
  w.begin_object();
  auto str = [&](const char* k, const std::string& v) { w.key(k); w.string(v); };
  // The sorted branch names every key in byte order by hand, so a new field must be added to both
  // branches, placed alphabetically here. Optional keys are written only when set, so records
  // without them keep their text.
  if (sorted) {
    w.key("bbox"); write_bbox(w, c.bbox);
    str("datasheet", c.datasheet);
    str("description", c.description);
    if (c.dnp) { w.key("dnp"); w.boolean(true); }
    if (c.exclude_from_bom) { w.key("exclude_from_bom"); w.boolean(true); }
    str("footprint", c.footprint);
    str("lcsc", c.lcsc);
    if (!c.manufacturer.empty()) str("manufacturer", c.manufacturer);
    if (!c.mpn.empty()) str("mpn", c.mpn);
    w.key("pin_count"); w.integer(c.pin_count);
    str("reference", c.reference);
    str("value", c.value);
    w.key("x"); w.number(c.x);
    w.key("y"); w.number(c.y);
  } else {
    str("reference", c.reference);
    str("value", c.value);
    str("footprint", c.footprint);
    str("lcsc", c.lcsc);
    str("description", c.description);
    str("datasheet", c.datasheet);
    w.key("x"); w.number(c.x);
    w.key("y"); w.number(c.y);
    w.key("bbox"); write_bbox(w, c.bbox);
    w.key("pin_count"); w.integer(c.pin_count);
    if (!c.manufacturer.empty()) str("manufacturer", c.manufacturer);
    if (!c.mpn.empty()) str("mpn", c.mpn);
    if (c.dnp) { w.key("dnp"); w.boolean(true); }
    if (c.exclude_from_bom) { w.key("exclude_from_bom"); w.boolean(true); }
  }
  // Only meta_json_compact passes with_fields, so no other form reaches this. The pairs are
  // written in vector order under one "fields" object.
  if (with_fields && !c.fields.empty()) {
    w.key("fields");
    w.begin_object();
    for (const auto& [name, value] : c.fields) { w.key(name); w.string(value); }
    w.end_object();
  }
  w.end_object();
}

void write_sub_sheet(JsonWriter& w, const SubSheet& s, bool sorted) {
  w.begin_object();
  if (sorted) {
    w.key("bbox"); write_bbox(w, s.bbox);
    w.key("file"); w.string(s.file);
    w.key("name"); w.string(s.name);
  } else {
    w.key("name"); w.string(s.name);
    w.key("file"); w.string(s.file);
    w.key("bbox"); write_bbox(w, s.bbox);
  }
  w.end_object();
}

std::string write_meta(const SheetMeta& m, bool indented, bool sorted, bool with_fields = false) {
  JsonWriter w(indented);
  auto view_box = [&] {
    w.key("view_box");
    write_box(w, m.view_box.x, m.view_box.y, m.view_box.w, m.view_box.h);
  };
  auto components = [&] {
    w.key("components");
    w.begin_array();
    for (const auto& c : m.components) write_component(w, c, sorted, with_fields);
    w.end_array();
  };
  auto comp_count = [&] { w.key("comp_count"); w.integer(m.comp_count); };
  auto sub_sheets = [&] {
    w.key("sub_sheets");
    w.begin_array();
    for (const auto& s : m.sub_sheets) write_sub_sheet(w, s, sorted);
    w.end_array();
  };
  w.begin_object();
  // This is byte order: "comp_count" comes before "components" because '_' (0x5F) sorts below 'o'
  // (0x6F).
  if (sorted) {
    comp_count(); components(); sub_sheets(); view_box();
  } else {
    view_box(); components(); comp_count(); sub_sheets();
  }
  w.end_object();
  return w.take();
}

}  // namespace

std::string meta_json_indented(const SheetMeta& meta) { return write_meta(meta, true, false); }
// Only the compact form carries each part's further fields.
std::string meta_json_compact(const SheetMeta& meta) { return write_meta(meta, false, false, true); }
std::string meta_json_sorted(const SheetMeta& meta) { return write_meta(meta, false, true); }

}  // namespace vexo::sheet
