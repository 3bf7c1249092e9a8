// render: one schematic to a composed interactive SVG file, and on request
// its metadata beside it.

#include <cstdio>
#include <string>
#include <utility>

#include "dispatch/dispatch.h"
#include "kicad_design/kicad_design.h"
#include "main/commands.h"
#include "main/paths.h"
#include "sheet/big_buffer.h"
#include "sheet/sheet.h"

namespace vexo::cli {

namespace {

// One instance of the design whose root is `file`, as --sheet names it.
Result<sheet::RenderedSheet> render_design_sheet(const std::string& file, dispatch::Drawing drawing,
                                                 const DesignOptions& options) {
  Result<std::shared_ptr<const LoadedDesign>> loaded = load_design(file, options);
  if (!loaded.ok()) return Error(loaded.error());
  Result<size_t> index = kicad_design::find_instance((*loaded)->design, *options.sheet);
  if (!index.ok()) return Error(index.error());
  return render_instance(**loaded, *index, drawing, false);
}

// The file drawn on its own, as its own root.
Result<sheet::RenderedSheet> render_file(const std::string& file, dispatch::Drawing drawing) {
  Result<std::string> bytes = kicad_design::read_regular_file(file, kicad_design::DesignLimits{}.max_file_bytes);
  if (!bytes) return Error("read " + display_path(file));
  // The model of a sheet takes about three times its text.
  sheet::prepare_heap_for(3 * bytes->size());
  // render never hands over a pre-rendered drawing; only embed does. The
  // bytes are handed over too, to be let go once read.
  return dispatch::render_schematic_bytes(std::move(*bytes), std::nullopt, drawing, nullptr, file);
}

}  // namespace

Status cmd_render(const std::string& file, const std::string& out, bool meta,
                  dispatch::Drawing drawing, const DesignOptions& design) {
  Result<sheet::RenderedSheet> drawn =
      design.sheet ? render_design_sheet(file, drawing, design) : render_file(file, drawing);
  if (!drawn.ok()) return Error(drawn.error());
  const sheet::RenderedSheet& rendered = *drawn;

  if (Status written = write_whole_file(out, rendered.svg); !written) return written;
  const std::string line = "OK: rendered " + display_path(file) + " -> " + display_path(out) +
                           " (" + std::to_string(rendered.meta.comp_count) + " components)\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  if (!meta) return Status::Ok();
  // The SVG stays when the metadata cannot be written; the error follows
  // the OK line already printed.
  return write_whole_file(replace_extension(out, "meta.json"),
                          sheet::meta_json_indented(rendered.meta));
}

}  // namespace vexo::cli
