// The diff over real revision histories of two public KiCad designs, each
// pair of consecutive commits against the change list read off both files.
// Skips when the corpus is absent.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <unistd.h>

#include "design_diff/design_diff.h"
#include "testing.h"

namespace vexo::design_diff {
namespace {

namespace fs = std::filesystem;

using Summary = std::map<std::string, size_t>;

Summary summary_of(const std::vector<Change>& changes) {
  Summary out;
  for (const Change& c : changes) ++out[kind_name(c.kind)];
  return out;
}

// The root of a revision folder: its only .kicad_sch that is not the child.
fs::path root_in(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".kicad_sch" && entry.path().stem() != "rfswitch") return entry.path();
  return {};
}

Summary diff_summary(const fs::path& old_root, const fs::path& new_root) {
  Result<Revision> a = read_revision(old_root.string());
  Result<Revision> b = read_revision(new_root.string());
  EXPECT_TRUE(a.ok() && b.ok()) << old_root << " " << new_root;
  if (!a.ok() || !b.ok()) return {};
  return summary_of(compare(*a, *b));
}

TEST(DesignDiffHistory, ConsecutiveCommits) {
  const auto corpus = testing::corpus_dir();
  if (!corpus || !fs::is_directory(*corpus / "history")) GTEST_SKIP() << "no revision histories";
  const fs::path history = *corpus / "history";
  struct Case {
    const char* old_dir;
    const char* new_dir;
    Summary want;
  };
  const Case cases[] = {
      // Values moved into per-band fields, C2, C12 and L9 moved, wiring redrawn round them.
      {"TFSIK01/20230801-f9b87bd", "TFSIK01/20230801-a9bcc12",
       {{"graphic_only", 1}, {"part_changed", 5}, {"part_moved", 3}}},
      {"TFSIK01/20230801-a9bcc12", "TFSIK01/20230822-7de86f2", {{"graphic_only", 1}}},  // boxes and notes
      {"TFSIK01/20230822-7de86f2", "TFSIK01/20230921-4432707", {{"graphic_only", 2}, {"part_changed", 10}}},
      {"TFSIK01/20230921-4432707", "TFSIK01/20230923-00be892", {{"part_changed", 5}}},
      {"TFSIK01/20230923-00be892", "TFSIK01/20230923-020b531", {{"graphic_only", 1}}},  // a note
      {"TFSIK01/20230923-020b531", "TFSIK01/20230924-d8b29d4", {{"part_changed", 1}}},  // L8 260 → 270 nH
      // The KiCad 8 re-save; L8's 433 MHz value also went back to 220 nH in it.
      {"TFSIK01/20230924-d8b29d4", "TFSIK01/20250203-a9c1346", {{"part_changed", 1}}},
      {"USBI2C01/20220405-320cda8", "USBI2C01/20220405-85ee6db", {}},  // the root renamed only
      // EAGLE import headers swapped for library ones (units 5 → 1), ids added, parts moved.
      {"USBI2C01/20220405-85ee6db", "USBI2C01/20220405-21ec7ba",
       {{"graphic_only", 1}, {"part_changed", 22}, {"part_moved", 9}}},
      {"USBI2C01/20220405-21ec7ba", "USBI2C01/20220405-11f5f3e", {{"graphic_only", 1}}},  // title block
      {"USBI2C01/20220405-11f5f3e", "USBI2C01/20230213-7bb983f",
       {{"graphic_only", 1}, {"part_changed", 3}, {"part_moved", 4}}},
      {"USBI2C01/20230213-7bb983f", "USBI2C01/20230213-664a0ab", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(diff_summary(root_in(history / c.old_dir), root_in(history / c.new_dir)), c.want)
        << c.old_dir << " -> " << c.new_dir;
}

// Regenerated wire uuids, and a file compared with itself, give nothing.
TEST(DesignDiffHistory, RegeneratedWireUuidsAndIdenticalFiles) {
  const auto corpus = testing::corpus_dir();
  const fs::path dir = corpus ? *corpus / "history/TFSIK01/20250203-a9c1346" : fs::path();
  if (!corpus || !fs::is_directory(dir)) GTEST_SKIP() << "no revision histories";
  const fs::path copy = fs::temp_directory_path() / ("design-diff-uuids-" + std::to_string(::getpid()));
  fs::create_directories(copy);
  std::string text = testing::read_file(dir / "TFSIK01.kicad_sch");
  // Every wire's uuid replaced by a new one, as a tool that rewrites them would.
  size_t wires = 0;
  for (size_t at = text.find("(wire"); at != std::string::npos; at = text.find("(wire", at + 1)) {
    const size_t uuid = text.find("(uuid \"", at);
    if (uuid == std::string::npos) break;
    text.replace(uuid + 7, 8, "deadbeef");
    ++wires;
  }
  ASSERT_GT(wires, 10u);
  std::ofstream(copy / "TFSIK01.kicad_sch", std::ios::binary) << text;
  fs::copy_file(dir / "rfswitch.kicad_sch", copy / "rfswitch.kicad_sch");
  EXPECT_EQ(diff_summary(dir / "TFSIK01.kicad_sch", copy / "TFSIK01.kicad_sch"), Summary{});
  EXPECT_EQ(diff_summary(dir / "TFSIK01.kicad_sch", dir / "TFSIK01.kicad_sch"), Summary{});
  fs::remove_all(copy);
}

// The KiCad 8 re-save with its one real edit (L8's 433 MHz value) undone is
// a pure format upgrade: nothing at all to report.
TEST(DesignDiffHistory, FormatUpgradeAlone) {
  const auto corpus = testing::corpus_dir();
  const fs::path tf = corpus ? *corpus / "history/TFSIK01" : fs::path();
  if (!corpus || !fs::is_directory(tf / "20250203-a9c1346")) GTEST_SKIP() << "no revision histories";
  const fs::path copy = fs::temp_directory_path() / ("design-diff-upgrade-" + std::to_string(::getpid()));
  fs::create_directories(copy);
  std::string text = testing::read_file(tf / "20250203-a9c1346/TFSIK01.kicad_sch");
  const std::string edit = "\"Value_433\" \"220nH\"";
  ASSERT_NE(text.find(edit), std::string::npos);
  text.replace(text.find(edit), edit.size(), "\"Value_433\" \"270nH\"");
  std::ofstream(copy / "TFSIK01.kicad_sch", std::ios::binary) << text;
  fs::copy_file(tf / "20250203-a9c1346/rfswitch.kicad_sch", copy / "rfswitch.kicad_sch");
  EXPECT_EQ(diff_summary(tf / "20230924-d8b29d4/TFSIK01.kicad_sch", copy / "TFSIK01.kicad_sch"), Summary{});
  fs::remove_all(copy);
}

// A file against itself reports nothing in every format, parts drawn in
// several gates (one reference listed per gate) included.
TEST(DesignDiffHistory, EagleAndAltiumFilesAgainstThemselves) {
  const auto corpus = testing::corpus_dir();
  if (!corpus || !fs::is_directory(*corpus / "eagle")) GTEST_SKIP() << "no corpus";
  size_t files = 0;
  for (const char* folder : {"eagle", "altium"}) {
    for (const auto& entry : fs::recursive_directory_iterator(*corpus / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".sch" && ext != ".SchDoc") continue;
      Result<Revision> once = read_revision(entry.path().string());
      ASSERT_TRUE(once.ok()) << entry.path() << ": " << once.error();
      EXPECT_TRUE(compare(*once, *once).empty()) << entry.path();
      // Altium parts carry their unique ids, so a re-annotation is matched.
      if (ext == ".SchDoc") {
        for (const Sheet& sheet : once->sheets) {
          for (const Part& part : sheet.parts) EXPECT_FALSE(part.uuid.empty()) << entry.path() << " " << part.reference;
        }
      }
      ++files;
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace vexo::design_diff
