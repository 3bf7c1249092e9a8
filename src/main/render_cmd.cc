// render: one schematic to a composed interactive SVG file, and on request
// its metadata beside it.

#include <cstdio>
#include <string>
#include <utility>

#include "dispatch/dispatch.h"
#include "dispatch/format.h"
#include "main/atomic_write.h"
#include "kicad_design/kicad_design.h"
#include "kicad_project/kicad_project.h"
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
  Result<size_t> index = find_named_instance((*loaded)->design, *options.sheet);
  if (!index.ok()) return Error(index.error());
  return render_instance(**loaded, *index, drawing, false);
}

// The file drawn on its own, as the root of its design: its project
// (FILE.kicad_pro beside it, when there is one) adds variables and its own
// drawing sheet.
Result<sheet::RenderedSheet> render_file(const std::string& file, dispatch::Drawing drawing,
                                         RunReport& r) {
  using Clock = std::chrono::steady_clock;
  auto step = Clock::now();
  Result<std::string> bytes =
      kicad_design::read_regular_file(file, kicad_design::DesignLimits{}.max_file_bytes);
  if (!bytes) return Error("read " + display_path(file));
  if (std::optional<std::string> refused = dispatch::unsupported_format(*bytes)) return Error(*refused);
  r.format = dispatch::format_name(dispatch::detect_format(*bytes));
  r.read_ms = milliseconds_since(step);
  // The model of a sheet takes about three times its text.
  sheet::prepare_heap_for(3 * bytes->size());
  const size_t slash = file.rfind('/');
  const kicad_project::PageSetup project = kicad_project::load_page_setup(
      kicad_project::folder_loader(slash == std::string::npos ? "." : file.substr(0, slash + 1),
                                   kicad_project::kMaxProjectFileBytes),
      slash == std::string::npos ? file : file.substr(slash + 1));
  // render never hands over a pre-rendered drawing; only embed does. The
  // bytes are handed over too, to be let go once read.
  step = Clock::now();
  sheet::RenderedSheet rendered = dispatch::render_schematic_bytes(
      std::move(*bytes), std::nullopt, drawing, nullptr, file, &project);
  r.render_ms = milliseconds_since(step);
  return rendered;
}

}  // namespace

Status cmd_render(const std::string& file, const std::string& out, bool meta,
                  dispatch::Drawing drawing, const DesignOptions& design, RunReport* report) {
  using Clock = std::chrono::steady_clock;
  RunReport ignored;
  RunReport& r = report ? *report : ignored;
  Result<sheet::RenderedSheet> drawn =
      design.sheet ? render_design_sheet(file, drawing, design) : render_file(file, drawing, r);
  if (!drawn.ok()) return Error(drawn.error());
  const sheet::RenderedSheet& rendered = *drawn;
  r.sheets = 1;
  r.components = rendered.meta.comp_count;
  r.child_sheets = rendered.meta.sub_sheets;

  auto step = Clock::now();
  if (Status written = write_file_atomically(out, rendered.svg); !written) return written;
  r.outputs.emplace_back("svg", out);
  r.write_ms = milliseconds_since(step);
  if (report == nullptr) {
    const std::string line = "OK: rendered " + display_path(file) + " -> " + display_path(out) +
                             " (" + std::to_string(rendered.meta.comp_count) + " components)\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

  if (!meta) return Status::Ok();
  // The SVG stays when the metadata cannot be written; the error follows
  // the OK line already printed.
  step = Clock::now();
  const std::string meta_path = replace_extension(out, "meta.json");
  if (Status written = write_file_atomically(meta_path, sheet::meta_json_indented(rendered.meta));
      !written)
    return written;
  r.outputs.emplace_back("meta", meta_path);
  r.write_ms += milliseconds_since(step);
  return Status::Ok();
}

}  // namespace vexo::cli
