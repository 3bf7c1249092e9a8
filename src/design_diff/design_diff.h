// What changed between two revisions of one design, as a reviewer asks it:
// parts added, removed, moved, re-annotated or changed, pins that changed
// net, nets renamed, merged or split, sheets added or removed.
//
// Each revision is read into a plain record (parts, pins with their nets,
// and a fingerprint of everything else drawn) through the project's own
// readers, so the comparison never sees file syntax: a re-save in a newer
// format, or wires whose uuids were regenerated, compares equal. Parts are
// matched by uuid where the format keeps one, then by reference, then by
// symbol, value and position; sheets by instance path, then sheet path; nets
// by their pins, so a renamed net reads as a rename. Edits of wiring and
// graphics that move no pin to another net form one quiet category that
// does not count as a change.

#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::design_diff {

// One placed part (one unit of it) of one sheet instance. Texts are empty,
// never absent; a field the file leaves out reads as empty.
struct Part {
  std::string uuid;        // empty when the format keeps none
  std::string reference;   // as this instance shows it
  int unit = 1;
  std::string symbol;      // library link (KiCad lib_id); empty when unknown
  // Every field but the reference, sorted by name: Value, Footprint, user fields.
  std::vector<std::pair<std::string, std::string>> fields;
  bool dnp = false;
  double x = 0, y = 0, angle = 0;  // placement, sheet millimetres
  int mirror = 0;                  // 0 none, 1 about x, 2 about y
  std::optional<sheet::BBox> box;  // drawn body, sheet millimetres; none when unknown
};

// One pin of a part and the net it is on ("" when on none).
struct PinOnNet {
  std::string reference;
  std::string pin;
  std::string net;
};

// One sheet instance of a revision.
struct Sheet {
  std::string key;         // "__root__", else the key the viewer names the instance by
  std::string path;        // instance path of sheet uuids; the file name for other formats
  std::string sheet_path = "/";  // "/", "/SFP0/"
  std::string problem;     // why the file was not read; empty when it was
  std::vector<Part> parts;     // virtual parts (power symbols, '#' references) left out
  std::vector<PinOnNet> pins;  // empty when the format's nets are not traced
  // One canonical line per drawn item that is no part (wire, junction,
  // label, text, graphic, power symbol…), uuids left out, sorted: two
  // revisions with the same lines drew the same wiring.
  std::vector<std::string> drawn;
};

// A revision read whole.
struct Revision {
  std::string format;        // "kicad", "kicad-legacy", "eagle", "altium"
  bool has_nets = false;     // pins and nets were traced
  std::vector<Sheet> sheets; // page order, the root first
  std::vector<std::string> warnings;  // children not read, one line each
};

// Reads the revision whose root file is `root_path`; child sheets may also
// come from `allow_dirs`. Errors: the root cannot be read, is no schematic
// of a known format, or the design passes a limit (the message says which).
Result<Revision> read_revision(const std::string& root_path,
                               const std::vector<std::string>& allow_dirs = {});

// The kinds of change, in the order a sheet lists them.
enum class Kind {
  kSheetAdded, kSheetRemoved,
  kPartAdded, kPartRemoved, kPartReannotated, kPartChanged, kPartMoved,
  kPinNetChanged,
  kNetAdded, kNetRemoved, kNetRenamed, kNetMerged, kNetSplit,
  kGraphicOnly,
};

// The kind's name in the change list ("part_added", …).
const char* kind_name(Kind kind);

struct FieldChange {
  std::string name;  // "Value", "Footprint", "DNP" ("yes"/"no"), "Symbol", user fields
  std::string old_value;
  std::string new_value;
};

// A box on a drawing, in the drawing's user units (sheet millimetres).
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

// One entry of the change list. Members a kind does not use stay empty.
struct Change {
  Kind kind = Kind::kGraphicOnly;
  std::string sheet;       // instance key, on the new revision when it has the sheet
  std::string sheet_path;  // "/SFP0/"
  std::string ref, old_ref, uuid;
  std::vector<FieldChange> fields;  // part_changed
  std::optional<Box> at;      // on the new drawing; none for removed things
  std::optional<Box> old_at;  // on the old drawing
  std::string pin, old_net, new_net;             // pin_net_changed
  std::string net, old_name, new_name;           // nets
  std::vector<std::string> old_nets, new_nets;   // merged, split
  std::vector<std::string> old_pins, new_pins;   // membership as "REF.pin", sorted
  size_t count = 0;                              // graphic_only: items that differ
};

// The changes from `old_rev` to `new_rev`, sorted by the new revision's
// page order (sheets only the old one has after them), then kind, then
// reference or net name. Identical revisions give an empty list.
std::vector<Change> compare(const Revision& old_rev, const Revision& new_rev);

// The sheets both revisions have, as (key in `new_rev`, instance path in
// `old_rev`): where the review page finds each changed sheet's old drawing.
std::vector<std::pair<std::string, std::string>> matched_sheets(const Revision& old_rev,
                                                                const Revision& new_rev);

// Whether the list holds anything but graphic-only edits: what makes the
// command's exit status 1.
bool has_changes(const std::vector<Change>& changes);

// Which revision a side of the comparison is, for the report.
struct Side {
  std::string file;      // as the user gave it
  std::string revision;  // the git revision; empty for a file on disk
};

// The change list as the stable "vexo-diff/1" JSON document (one line),
// each change with its id "c1", "c2", … in list order.
std::string to_json(const std::vector<Change>& changes, const Side& old_side, const Side& new_side);

}  // namespace vexo::design_diff
