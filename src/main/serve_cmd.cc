// serve: load the optional schematic, then run the live server until it is
// shut down.

#include <cstdio>

#include "dispatch/dispatch.h"
#include "main/commands.h"
#include "main/design_files.h"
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

}  // namespace

Status cmd_serve(const std::optional<std::string>& file, uint16_t port, dispatch::Drawing drawing,
                 const std::vector<std::string>& allowed_hosts) {
  if (file) {
    Result<std::string> bytes = read_whole_file(*file);
    if (!bytes || !sheet::is_valid_utf8(*bytes)) return Error("read " + display_path(*file));
    if (std::optional<std::string> refused = dispatch::unsupported_format(*bytes)) return Error(*refused);
    // The file is the root of its design: its nets are named as across the
    // child sheets beside it. A posted /load stands alone.
    const kicad_nets::DesignContext design = design_context(*file);
    server::load_sheet(display_name(*file), *bytes, drawing, &design);
    const std::string line = "OK: loaded " + display_path(*file) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  return server::run_server(port, drawing, allowed_hosts);
}

}  // namespace vexo::cli
