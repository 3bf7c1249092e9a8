#include "eagle_sch/eagle_sch.h"

// Placeholder until the reader lands.
namespace vexo::eagle_sch {
Result<sheet::RenderedSheet> render_eagle(std::string_view) { return Error("not available yet"); }
}  // namespace vexo::eagle_sch
