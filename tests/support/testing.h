// Helpers shared by the unit tests: fixture files and the real-file corpus.
//
// The corpus lives beside the project and may be absent (a fresh clone
// outside this workplace); tests that need it call corpus_dir() and skip when
// it returns nothing.

#pragma once
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vexo::testing {

// The corpus folder, or nothing when it is not present on this machine.
inline std::optional<std::filesystem::path> corpus_dir() {
  std::filesystem::path dir(VEXO_CORPUS_DIR);
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return dir;
  return std::nullopt;
}

// Files under `sub` of the corpus whose name ends in `suffix`, sorted; empty
// when the corpus or the folder is absent.
inline std::vector<std::filesystem::path> corpus_files(const std::string& sub,
                                                       const std::string& suffix) {
  std::vector<std::filesystem::path> out;
  auto dir = corpus_dir();
  if (!dir) return out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(*dir / sub, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The project's source folder (fixtures live under it).
inline std::filesystem::path source_dir() { return VEXO_SOURCE_DIR; }

// Whole file as bytes; empty when unreadable.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vexo::testing
