// serve: load the optional schematic, then run the live server until it is
// shut down.

#include <cstdio>

#include "dispatch/dispatch.h"
#include "main/commands.h"
#include "kicad_design/kicad_design.h"
#include "main/design_nets.h"
#include "main/design_render.h"
#include "main/paths.h"
#include "server/server.h"
#include "sheet/text.h"

namespace vexo::cli {
namespace {

// The file name without its last extension, for the viewer's title: dir/
// top.kicad_sch gives top, ".hidden" stays whole. "sheet" when the path has
// no usable last component or it is not valid UTF-8.
std::string display_name(std::string_view path) {
  std::string_view last;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == ".." || !sheet::is_valid_utf8(last)) return "sheet";
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

// How the server draws an instance of `loaded` that the viewer opens: by
// the viewer's key ("__root__" or an instance path) or any name
// find_instance takes.
server::InstanceRenderer instance_renderer(std::shared_ptr<const LoadedDesign> loaded,
                                           dispatch::Drawing drawing) {
  return [loaded, drawing](const std::string& name,
                           std::string& key) -> std::optional<sheet::RenderedSheet> {
    Result<size_t> index = find_named_instance(loaded->design, name);
    if (!index.ok()) return std::nullopt;
    key = instance_key(loaded->design, *index);
    Result<sheet::RenderedSheet> drawn = render_instance(*loaded, *index, drawing, false);
    if (!drawn.ok()) return std::nullopt;
    return std::move(drawn).value();
  };
}

// Loads the file as the root of its design: every instance can be opened,
// and the nets are named across the child sheets. Single sheets (and other
// formats) load as a posted sheet does.
Status load_file(const std::string& file, dispatch::Drawing drawing, const DesignOptions& options) {
  Result<std::shared_ptr<const LoadedDesign>> loaded = load_design(file, options);
  if (!loaded.ok()) return Error(loaded.error());
  const kicad_design::Design& design = (*loaded)->design;
  if (design.instances.size() > 1) {
    // Only a KiCad design's nets are traced across its sheets.
    const std::string nets = design.is_kicad ? design_net_index(**loaded) : std::string();
    const std::string json =
        design_json(design, instance_metas(**loaded), nullptr, design.is_kicad ? &nets : nullptr);
    server::load_design(display_name(file), json, instance_renderer(*loaded, drawing));
    return Status::Ok();
  }
  Result<std::string> bytes = kicad_design::read_regular_file(file, kicad_design::DesignLimits{}.max_file_bytes);
  if (!bytes || !sheet::is_valid_utf8(*bytes)) return Error("read " + display_path(file));
  server::load_sheet(display_name(file), *bytes, drawing, &(*loaded)->nets);
  return Status::Ok();
}

}  // namespace

Status cmd_serve(const std::optional<std::string>& file, uint16_t port, dispatch::Drawing drawing,
                 const std::vector<std::string>& allowed_hosts, const std::string& listen,
                 const DesignOptions& options) {
  if (file) {
    if (Status loaded = load_file(*file, drawing, options); !loaded.ok()) return loaded;
    const std::string line = "OK: loaded " + display_path(*file) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  return server::run_server(port, drawing, allowed_hosts, listen);
}

}  // namespace vexo::cli
