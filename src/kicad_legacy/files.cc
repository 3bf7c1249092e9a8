// The legacy sheet as a whole: its items, its symbol cache found beside it,
// and the loader that reads files there.

#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "kicad_legacy/kicad_legacy.h"
#include "kicad_legacy/sheet_items.h"

namespace vexo::kicad_legacy {

namespace {

namespace fs = std::filesystem;

// 64 shifted left by 20 bits is 64 × 1,048,576 bytes; files_beside refuses anything larger.
constexpr uintmax_t kMaxFileBytes = uintmax_t{64} << 20;
constexpr std::string_view kCacheSuffix = "-cache";

// The file name without folder and last extension: "a/b.sch" → "b".
std::string stem_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  // A dot at index 0 is not taken as an extension: ".sch" stays ".sch", while "a/b.tar.sch"
  // becomes "b.tar".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

// The cache files a sheet may use, most likely first: the caches its header
// lists (KiCad writes "LIBS:PROJECT-cache"), then the one named after the
// sheet itself, as a root sheet's project is.
std::vector<std::string> cache_candidates(const SheetHeader& header, std::string_view file_name) {
  std::vector<std::string> names;
  // Empty names and repeats are dropped and first-seen order is kept, so a header cache that
  // equals the one named after the sheet is tried once.
  auto add = [&names](std::string name) {
    if (name.empty()) return;
    for (const std::string& n : names)
      if (n == name) return;
    names.push_back(std::move(name));
  };
  for (std::string_view lib : header.libraries) {
    while (!lib.empty() && (lib.back() == ' ' || lib.back() == '\r')) lib.remove_suffix(1);
    if (lib.ends_with(kCacheSuffix)) add(std::string(lib) + ".lib");
  }
  if (const std::string stem = stem_of(file_name); !stem.empty())
    add(stem + std::string(kCacheSuffix) + ".lib");
  return names;
}

// Rejects ".", "..", any slash and any NUL byte; a name like "..x" still passes and is left to the
// canonical-path check in the loader.
bool is_bare_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

LegacySheet read_schematic(std::string_view text, const FileLoader& beside,
                           std::string_view file_name) {
  LegacySheet out;
  out.doc.source_bytes = text.size();
  out.doc.uuid = std::string(kLegacyRootUuid);
  const SheetHeader header = read_sheet_items(text, out.doc);
  std::vector<kicad_doc::LibSymbol> cache;
  bool found = false;
  const std::vector<std::string> candidates = cache_candidates(header, file_name);
  std::unordered_set<std::string> wanted;
  // Every lookup form cache_names gives for each placed lib_id goes into `wanted`, so read_library
  // parses only the symbols some placement could match.
  for (const kicad_doc::PlacedSymbol& placed : out.doc.symbols)
    for (std::string& name : cache_names(placed.lib_id)) wanted.insert(std::move(name));
  // The first candidate that loads and opens like a legacy library wins, and no later one is tried
  // even if it lacks symbols; a null loader skips every candidate.
  for (const std::string& name : candidates) {
    std::optional<std::string> lib = beside ? beside(name) : std::nullopt;
    if (!lib || !is_legacy_library(*lib)) continue;
    cache = read_library(*lib, wanted);
    found = true;
    break;
  }
  // No warning when the sheet places no symbols; otherwise it names the first candidate, or
  // "PROJECT-cache.lib" when neither the header nor the file name gave one.
  if (!found && !out.doc.symbols.empty()) {
    out.warnings.push_back("symbol cache " +
                           (candidates.empty() ? std::string("PROJECT-cache.lib") : candidates.front()) +
                           " not found beside the sheet: its symbols are drawn as boxes");
  }
  // `found` is passed as report_each: with no cache, the single warning above stands in for one
  // line per symbol, and every symbol becomes a box.
  attach_symbols(out.doc, cache, found, out.warnings);
  return out;
}

kicad_doc::Document document_of(std::string_view text, const FileLoader& beside,
                                std::string_view file_name) {
  if (is_legacy_schematic(text)) return read_schematic(text, beside, file_name).doc;
  return kicad_doc::build_document(text);
}

FileLoader files_beside(std::string_view sheet_path) {
  fs::path dir = fs::path(sheet_path).parent_path();
  // A bare sheet name has an empty parent, which stands for the current directory.
  if (dir.empty()) dir = ".";
  return [dir](const std::string& name) -> std::optional<std::string> {
    if (!is_bare_name(name)) return std::nullopt;
    std::error_code ec;
    // The folder is resolved at each call, not when the loader is made; comparing the resolved
    // target's parent with it lets links be followed only when they end in that same folder.
    const fs::path folder = fs::canonical(dir, ec);
    if (ec) return std::nullopt;
    const fs::path target = fs::canonical(folder / name, ec);
    if (ec || target.parent_path() != folder || !fs::is_regular_file(target, ec)) return std::nullopt;
    const uintmax_t size = fs::file_size(target, ec);
    if (ec || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(target, std::ios::binary);
    std::string bytes(static_cast<size_t>(size), '\0');
    // The buffer is sized from file_size, and a short or failed read fails the whole load rather
    // than returning part of the file.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
  };
}

}  // namespace vexo::kicad_legacy
