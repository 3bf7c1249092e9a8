// Cross-reference labels: where else a net goes, in the form the file's
// `xreflabel` setting gives ("%F%N/%S.%C%R" when it gives none).

#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "eagle_sch/tables.h"

namespace vexo::eagle_sch {

// Where a net shows on one sheet: the sheet (1-based) and the frame zone
// ("3", "B") of its first label or wire there; empty zone texts when the
// sheet has no frame.
struct NetPlace {
  size_t sheet = 0;
  std::string column, row;
};

// For every net (by raw name), the sheets it shows on, in sheet order.
struct XrefTable {
  std::string format = "%F%N/%S.%C%R";
  std::unordered_map<std::string, std::vector<NetPlace>> places;
};

// Reads the format from <drawing><settings> and the nets' places from
// every sheet, with the zones of the sheet's frame (a <frame> in its plain
// drawings or in a placed symbol).
XrefTable index_xrefs(pugi::xml_node drawing, const SchematicIndex& index);

// The text of a cross-reference label of net `raw_name` on sheet `sheet`
// (1-based): the format with %N the name, %S, %C, %R the sheet and zone of
// the next sheet (in order, wrapping round) that has the net, %F dropped.
// The name alone where no other sheet has the net; the zone, and the
// separator before it, left out where that sheet has no frame.
std::string xref_text(const XrefTable& table, std::string_view raw_name, size_t sheet);

}  // namespace vexo::eagle_sch
