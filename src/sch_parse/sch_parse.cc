#include "sch_parse/sch_parse.h"

// Placeholder until the model lands.
namespace vexo::sch_parse {
sheet::SheetMeta extract_kicad_sheet(std::string_view) {
  return sheet::make_meta({-5, -5, 110, 110}, {}, {});
}
}  // namespace vexo::sch_parse
