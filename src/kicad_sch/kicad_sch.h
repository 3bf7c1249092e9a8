// The render dispatch and the KiCad drawing pipeline.
//
// render_schematic_bytes is the one entry through which every command turns a
// schematic into a RenderedSheet. The format is recognised by content:
// Compound File → Altium reader, "<eagle" + "<schematic" → EAGLE reader,
// everything else KiCad. A failing reader logs one line to stderr and the
// dispatch falls through; the KiCad pipeline always yields a sheet.

#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::kicad_sch {

// Any bytes → a complete sheet. `base_drawing` is a pre-rendered KiCad
// drawing (embed's ".base.svg"); render passes none. `file_name` is the
// schematic's path or name when known: an EAGLE frame shows it.
sheet::RenderedSheet render_schematic_bytes(std::string_view bytes,
                                            const std::optional<std::string>& base_drawing,
                                            std::string_view file_name = {});

// As above for text already decoded (never goes through the Altium check).
// The live server calls it for posted schematics.
sheet::RenderedSheet render_schematic_text(std::string_view text,
                                           const std::optional<std::string>& base_drawing,
                                           std::string_view file_name = {});

// The built-in default render-service base address. No hosted service exists
// for this project, so the default can never resolve and every sheet falls
// back to the built-in renderer unless KICAD_SERVICE_API names a service.
inline constexpr std::string_view kDefaultKicadServiceApi = "https://kicad-render.invalid";

// Where and how long to ask the render service.
struct ServiceConfig {
  std::string base;          // trailing "/" already removed
  long timeout_ms = 30000;   // bounds the whole request
  // A larger answer is refused: the service is outside input and must not
  // be able to exhaust memory. No real sheet comes near the default.
  size_t max_answer_bytes = size_t{256} << 20;
};

// KICAD_SERVICE_API (unset or not UTF-8: the default), trailing "/" removed.
ServiceConfig service_config_from_env();

// POSTs the schematic to base + "/kicad/sch/export/svg" and returns KiCad's
// SVG; an error when the exchange fails or the answer has no "<path".
Result<std::string> fetch_service_drawing(std::string_view text, const ServiceConfig& config);

// The drawing's inner content with every symbol stroke that can be
// attributed to a placed symbol tagged data-cref; empty for an unusable
// drawing. Never fails.
std::string annotate_drawing(std::string_view drawing, std::string_view schematic_text);

}  // namespace vexo::kicad_sch
