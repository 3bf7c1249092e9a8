// The KiCad pipeline: one reading of the file (the document model) feeds the
// sheet metadata and whichever drawing draws the sheet — a supplied base
// drawing or the render service's, annotated, else the built-in drawing.
//
// Also the client of the render service. The pipeline always yields a
// sheet; a render-service failure is silent by design.

#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "kicad_design/kicad_design.h"
#include "kicad_nets/kicad_nets.h"
#include "kicad_project/kicad_project.h"
#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::kicad_sch {

// Which built-in drawing draws a KiCad sheet that no render service or base
// drawing draws: the full drawing (the default) or the plain one of earlier
// versions (`--drawing plain`).
enum class Drawing { kFull, kPlain };

// "full" or "plain"; nothing for anything else.
std::optional<Drawing> parse_drawing(std::string_view name);

// The composed sheet of a KiCad text. `base_drawing` is a pre-rendered KiCad
// drawing (embed's ".base.svg"); without one the render service is asked,
// and the built-in drawing `drawing` stands in when neither draws it. The
// full drawing marks nets, named across the design `design` places the text
// in; without one the text is its own root.
// `file_name` (a path or a name; may be empty) is the file the full
// drawing's title block shows. When `text_owner` is given, `text` views it,
// and it is emptied (its memory let go) as soon as the model is read: a
// large file and its drawing are then never held at once. `project` is what
// the design's project adds to the full drawing's page; without one, the
// project beside `design`'s root is read when there is a design.
// `instance`, when given, makes the sheet show one instance of its design:
// that instance's references (in the drawing and the metadata), its page
// in the title block, and its unread children's boxes marked.
sheet::RenderedSheet render_kicad(std::string_view text,
                                  const std::optional<std::string>& base_drawing, Drawing drawing,
                                  const kicad_nets::DesignContext* design = nullptr,
                                  std::string_view file_name = {},
                                  std::string* text_owner = nullptr,
                                  const kicad_project::PageSetup* project = nullptr,
                                  const kicad_design::InstanceView* instance = nullptr);

// As render_kicad for a document read by another reader (a legacy sheet):
// the render service, which reads only .kicad_sch texts, is not asked.
sheet::RenderedSheet render_kicad_document(kicad_doc::Document doc,
                                           const std::optional<std::string>& base_drawing,
                                           Drawing drawing,
                                           const kicad_nets::DesignContext* design = nullptr,
                                           std::string_view file_name = {},
                                           const kicad_project::PageSetup* project = nullptr,
                                           const kicad_design::InstanceView* instance = nullptr);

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

}  // namespace vexo::kicad_sch
