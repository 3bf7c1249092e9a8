// The change list as the "vexo-diff/1" document: the one format scripts and
// the diff page read, so members keep their names and order.

#include <map>

#include "design_diff/design_diff.h"
#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::design_diff {
namespace {

// Every member goes in through this, comma first, so each object opens with one member written by
// hand ("format", "id", "file", "name") and all the others follow it; a first member written
// through key would leave a stray comma after the brace.
void key(std::string& out, const char* name) {
  out += ",\"";
  out += name;
  out += "\":";
}

// Values pass through decode_utf8_lossy before escaping, so bytes that are not valid UTF-8 still
// give a well-formed JSON string.
void text(std::string& out, const char* name, const std::string& value) {
  key(out, name);
  sheet::append_json_string(out, sheet::decode_utf8_lossy(value));
}

// An empty value leaves the member out altogether rather than writing "".
void text_if(std::string& out, const char* name, const std::string& value) {
  if (!value.empty()) text(out, name, value);
}

void list(std::string& out, const char* name, const std::vector<std::string>& values) {
  key(out, name);
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    sheet::append_json_string(out, sheet::decode_utf8_lossy(values[i]));
  }
  out += ']';
}

// No box, no member; the coordinates go through json_number as x, y, w, h.
void box_if(std::string& out, const char* name, const std::optional<Box>& box) {
  if (!box) return;
  key(out, name);
  out += "{\"x\":" + sheet::json_number(box->x) + ",\"y\":" + sheet::json_number(box->y) +
         ",\"w\":" + sheet::json_number(box->w) + ",\"h\":" + sheet::json_number(box->h) + "}";
}

void fields_if(std::string& out, const std::vector<FieldChange>& fields) {
  if (fields.empty()) return;
  key(out, "fields");
  out += '[';
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    sheet::append_json_string(out, sheet::decode_utf8_lossy(fields[i].name));
    text(out, "old", fields[i].old_value);
    text(out, "new", fields[i].new_value);
    out += '}';
  }
  out += ']';
}

// Both tests lean on the order of Kind: each family must stay one unbroken run of enumerators,
// from kNetAdded to kNetSplit and from kPartAdded to kPinNetChanged, or a kind slipped in between
// changes which lists and whether the ref member appear.
bool is_net(Kind kind) { return kind >= Kind::kNetAdded && kind <= Kind::kNetSplit; }

bool is_part(Kind kind) {
  return kind >= Kind::kPartAdded && kind <= Kind::kPinNetChanged;
}

// Ids are "c" plus the one-based place in the list, so the third change is "c3"; they follow the
// order of `changes`.
void change_json(std::string& out, const Change& c, size_t number) {
  out += "{\"id\":\"c" + std::to_string(number) + "\"";
  text(out, "kind", kind_name(c.kind));
  text(out, "sheet", c.sheet);
  text(out, "sheet_path", c.sheet_path);
  if (is_part(c.kind)) text(out, "ref", c.ref);
  text_if(out, "old_ref", c.old_ref);
  text_if(out, "uuid", c.uuid);
  fields_if(out, c.fields);
  box_if(out, "at", c.at);
  box_if(out, "old_at", c.old_at);
  if (c.kind == Kind::kPinNetChanged) {
    text(out, "pin", c.pin);
    text(out, "old_net", c.old_net);
    text(out, "new_net", c.new_net);
  }
  text_if(out, "net", c.net);
  text_if(out, "old_name", c.old_name);
  text_if(out, "new_name", c.new_name);
  if (c.kind == Kind::kNetMerged || c.kind == Kind::kNetSplit) {
    list(out, "old_nets", c.old_nets);
    list(out, "new_nets", c.new_nets);
  }
  if (is_net(c.kind)) {  // membership on both sides, empty for a net one side lacks
    list(out, "old_pins", c.old_pins);
    list(out, "new_pins", c.new_pins);
  }
  if (c.kind == Kind::kGraphicOnly) out += ",\"count\":" + std::to_string(c.count);
  out += '}';
}

void side_json(std::string& out, const char* name, const Side& side) {
  key(out, name);
  out += "{\"file\":";
  sheet::append_json_string(out, sheet::decode_utf8_lossy(side.file));
  text(out, "revision", side.revision);
  out += '}';
}

}  // namespace

std::string to_json(const std::vector<Change>& changes, const Side& old_side, const Side& new_side) {
  std::string out = "{\"format\":\"vexo-diff/1\"";
  side_json(out, "old", old_side);
  side_json(out, "new", new_side);
  // The std::map sorts kinds by name, so the summary is alphabetical whatever the change order:
  // five part_changed and one graphic_only give {"graphic_only":1,"part_changed":5}.
  std::map<std::string, size_t> summary;
  for (const Change& c : changes) ++summary[kind_name(c.kind)];
  key(out, "summary");
  out += '{';
  for (auto it = summary.begin(); it != summary.end(); ++it) {
    if (it != summary.begin()) out += ',';
    sheet::append_json_string(out, it->first);
    out += ":" + std::to_string(it->second);
  }
  out += '}';
  key(out, "changes");
  out += '[';
  for (size_t i = 0; i < changes.size(); ++i) {
    if (i) out += ',';
    change_json(out, changes[i], i + 1);
  }
  out += "]}";
  return out;
}

}  // namespace vexo::design_diff
