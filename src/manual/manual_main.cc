// vexo-manual DIR: writes vexo-schematic.1, vexo-schematic.bash and
// _vexo-schematic (zsh) into DIR, creating it. Run by the build.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "main/cli.h"
#include "manual/manual.h"

namespace {

// Writes in binary mode, so newlines are not translated, and truncates any older file; returns the
// stream state after the flush, so a failed open or write gives false.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2, a failed write with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexo-manual DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  // The error is ignored here: a directory that cannot be made shows up as a failed write below.
  std::filesystem::create_directories(dir, ec);
  const vexo::cli::CommandTable table = vexo::cli::command_table();
  // The && chain stops at the first failed file, leaving the later files unwritten.
  const bool ok = write_file(dir / "vexo-schematic.1", vexo::manual::man_page(table)) &&
                  write_file(dir / "vexo-schematic.bash", vexo::manual::bash_completion(table)) &&
                  write_file(dir / "_vexo-schematic", vexo::manual::zsh_completion(table));
  if (!ok) std::fprintf(stderr, "vexo-manual: cannot write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
