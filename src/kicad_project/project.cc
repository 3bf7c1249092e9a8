// read_project, drawing_sheet_file and load_page_setup.

#include <nlohmann/json.hpp>

#include "kicad_project/kicad_project.h"

namespace vexo::kicad_project {
namespace {

// Returns the member named key, or null when object is not an object or lacks the key, so lookups
// chain without exceptions.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Takes the last path part without its final extension: "sub/top.kicad_sch" gives "top". A name
// whose only dot is the first character, like ".x", is kept whole.
std::string stem_of(std::string_view file) {
  const size_t slash = file.rfind('/');
  std::string_view name = file.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace

Project read_project(std::string_view json) {
  Project project;
  // With exceptions off, bad text yields a discarded value instead of throwing.
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded()) return project;
  if (const auto* schematic = member(doc, "schematic"))
    if (const auto* sheet = member(*schematic, "page_layout_descr_file"); sheet && sheet->is_string())
      project.drawing_sheet = sheet->get<std::string>();
  if (const auto* vars = member(doc, "text_variables"); vars && vars->is_object())
    for (const auto& [name, value] : vars->items())
      if (value.is_string()) project.variables.emplace_back(name, value.get<std::string>());
  return project;
}

std::optional<std::string> drawing_sheet_file(std::string_view written) {
  std::string_view name = written;
  // Prefixes are tried once each, in this order, so "${KIPRJMOD}/./a" loses both and gives "a".
  for (std::string_view prefix : {"${KIPRJMOD}/", "${KIPRJMOD}\\", "./"})
    if (name.starts_with(prefix)) name = name.substr(prefix.size());
  // Refuses empty names, absolute ones, any remaining variable, NUL, and drive-letter forms such
  // as "C:\x".
  if (name.empty() || name.front() == '/' || name.find("${") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || (name.size() > 1 && name[1] == ':'))
    return std::nullopt;
  std::string relative(name);
  // Backslashes become slashes so both separators split parts for the ".." check below.
  for (char& c : relative)
    if (c == '\\') c = '/';
  size_t start = 0;
  // Walks each slash-separated part; start <= size lets the last part be checked too. For
  // "wks/../a" the parts are wks, .. and a, so the name is refused.
  while (start <= relative.size()) {
    const size_t slash = relative.find('/', start);
    const size_t end = slash == std::string::npos ? relative.size() : slash;
    // Only a part exactly ".." refuses; "..a" passes.
    if (relative.compare(start, end - start, "..") == 0 && end - start == 2) return std::nullopt;
    start = end + 1;
  }
  return relative;
}

PageSetup load_page_setup(const FileLoader& load, std::string_view root_file) {
  PageSetup setup;
  // An empty loader gives the default setup.
  if (!load) return setup;
  const std::string stem = stem_of(root_file);
  const size_t slash = root_file.rfind('/');
  // The folder keeps its trailing slash so it joins names directly: "sub/top.kicad_sch" gives
  // "sub/".
  const std::string folder(slash == std::string_view::npos ? "" : root_file.substr(0, slash + 1));
  const std::optional<std::string> text = load(folder + stem + ".kicad_pro");
  // Without a project file the name also stays empty.
  if (!text) return setup;
  Project project = read_project(*text);
  setup.project_name = stem;
  setup.variables = std::move(project.variables);
  if (project.drawing_sheet.empty()) return setup;
  std::optional<std::string> sheet_text;
  // A sheet name that drawing_sheet_file refuses is treated like a missing file, so the default
  // sheet is used.
  if (auto file = drawing_sheet_file(project.drawing_sheet)) sheet_text = load(folder + *file);
  if (!sheet_text) return setup;
  kicad_wks::DrawingSheet sheet = kicad_wks::read_drawing_sheet(*sheet_text);
  // Only a sheet that read sets the pointer; one read without items is still kept.
  if (sheet.read) setup.drawing_sheet = std::make_shared<const kicad_wks::DrawingSheet>(std::move(sheet));
  return setup;
}

}  // namespace vexo::kicad_project
