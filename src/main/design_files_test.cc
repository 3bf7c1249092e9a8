/*
 * Tests design_context's child loader on a temporary tree named after the process id. Files inside
 * the root folder load, and so does a symlink whose target stays inside it. Climbing or absolute
 * names, a symlink leading out, a directory, a missing file, an empty name and a name with an
 * embedded NUL all give nullopt. A second test checks that a root given without a folder reads
 * children from the working directory.
 */
#include "main/design_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vexo::cli {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, because std::ofstream does not create them.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(DesignContext, ReadsOnlyInsideTheRootFolder) {
  const fs::path base = fs::temp_directory_path() / ("vexo-design-" + std::to_string(getpid()));
  // Clears leftovers from an earlier run with the same pid, so create_symlink does not fail on
  // links that already exist.
  fs::remove_all(base);
  write(base / "proj/top.kicad_sch", "top");
  write(base / "proj/child.kicad_sch", "child");
  write(base / "proj/sub/deep.kicad_sch", "deep");
  write(base / "secret.kicad_sch", "secret");
  fs::create_symlink(base / "secret.kicad_sch", base / "proj/link_out.kicad_sch");
  fs::create_symlink(base / "proj/child.kicad_sch", base / "proj/link_in.kicad_sch");
  fs::create_directories(base / "proj/folder.kicad_sch");

  const kicad_nets::DesignContext context = design_context((base / "proj/top.kicad_sch").string());
  EXPECT_EQ(context.root_file, "top.kicad_sch");
  EXPECT_TRUE(context.file.empty());
  struct Case {
    std::string file;
    std::optional<std::string> want;
  };
  // In the last case the length 17 keeps the NUL and the "x" after the 15 characters of
  // "child.kicad_sch".
  const Case cases[] = {
      {"top.kicad_sch", "top"},
      {"child.kicad_sch", "child"},
      {"sub/deep.kicad_sch", "deep"},
      {"./sub/../child.kicad_sch", std::nullopt},  // no climbing, even back inside
      {"../secret.kicad_sch", std::nullopt},
      {(base / "secret.kicad_sch").string(), std::nullopt},
      {(base / "proj/child.kicad_sch").string(), std::nullopt},  // absolute: refused
      {"link_out.kicad_sch", std::nullopt},
      {"link_in.kicad_sch", "child"},
      {"folder.kicad_sch", std::nullopt},
      {"missing.kicad_sch", std::nullopt},
      {"", std::nullopt},
      {std::string("child.kicad_sch\0x", 17), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(context.load(c.file), c.want) << c.file;
  fs::remove_all(base);
}

TEST(DesignContext, ARootWithoutFolderReadsFromTheWorkingDirectory) {
  const fs::path base = fs::temp_directory_path() / ("vexo-design-cwd-" + std::to_string(getpid()));
  write(base / "child.kicad_sch", "child");
  const fs::path was = fs::current_path();
  // The old working directory is restored before the tree is removed and before the expectations
  // run, since the process is standing inside `base` until then.
  fs::current_path(base);
  const kicad_nets::DesignContext context = design_context("top.kicad_sch");
  const std::optional<std::string> child = context.load("child.kicad_sch");
  fs::current_path(was);
  fs::remove_all(base);
  EXPECT_EQ(context.root_file, "top.kicad_sch");
  EXPECT_EQ(child, "child");
}

}  // namespace
}  // namespace vexo::cli
