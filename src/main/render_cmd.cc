// render: one schematic to a composed interactive SVG file, and on request
// its metadata beside it.

#include <cstdio>
#include <string>
#include <utility>

#include "dispatch/dispatch.h"
#include "main/commands.h"
#include "main/paths.h"
#include "sheet/big_buffer.h"
#include "sheet/sheet.h"

namespace vexo::cli {

Status cmd_render(const std::string& file, const std::string& out, bool meta,
                  dispatch::Drawing drawing) {
  Result<std::string> bytes = read_whole_file(file);
  if (!bytes) return Error("read " + display_path(file));
  if (std::optional<std::string> refused = dispatch::unsupported_format(*bytes)) return Error(*refused);
  // The model of a sheet takes about three times its text.
  sheet::prepare_heap_for(3 * bytes->size());

  // render never hands over a pre-rendered drawing; only embed does. The
  // bytes are handed over too, to be let go once read.
  const sheet::RenderedSheet rendered =
      dispatch::render_schematic_bytes(std::move(*bytes), std::nullopt, drawing, nullptr, file);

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
