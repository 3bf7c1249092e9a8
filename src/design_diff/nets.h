// Matching the nets of two revisions by their pins. Internal to design_diff.
//
// A pin is named by a key both revisions share once its part is matched
// (the new sheet and reference), so membership can be compared across a
// re-annotation. Each net's partner is the net of the other revision that
// holds most of its pins; partners on both sides are the same net (renamed
// when the names differ), several nets sharing one partner merged or split.

#pragma once
#include <optional>
#include <string>
#include <vector>

#include "design_diff/design_diff.h"

namespace vexo::design_diff {

// One pin of one revision.
struct NetPin {
  std::string key;     // shared across revisions when the part was matched
  std::string label;   // "REF.pin" as this revision shows it
  std::string ref, pin;
  std::string net;     // "" when on no net
  std::string sheet, sheet_path;
  std::optional<Box> at;  // the part's body on this revision's drawing
};

// Appends the net changes and the pins that changed net.
void compare_nets(const std::vector<NetPin>& old_pins, const std::vector<NetPin>& new_pins,
                  std::vector<Change>& out);

}  // namespace vexo::design_diff
