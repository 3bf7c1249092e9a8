#include "altium_sch/altium_sch.h"

// Placeholder until the reader lands.
namespace vexo::altium_sch {
Result<sheet::RenderedSheet> render_altium(std::string_view) { return Error("not available yet"); }
}  // namespace vexo::altium_sch
