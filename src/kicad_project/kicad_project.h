// What a KiCad project file (.kicad_pro, JSON) adds to the pages of its
// design: the project's text variables and its own drawing sheet.
//
// Files are read only through a loader that resolves names inside the root
// schematic's folder tree; names from the project file are untrusted, so an
// absolute name, or one that climbs out of the folder, is never read.

#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kicad_wks/kicad_wks.h"

namespace vexo::kicad_project {

// Reads a file named relative to the root's folder; nothing when it cannot
// or may not be read.
using FileLoader = std::function<std::optional<std::string>(const std::string& relative)>;

// The parts of a .kicad_pro the pages use.
struct Project {
  // schematic.page_layout_descr_file as written; empty: KiCad's default sheet.
  std::string drawing_sheet;
  // text_variables, in the file's order.
  std::vector<std::pair<std::string, std::string>> variables;
};

// The project of a .kicad_pro text; an unreadable or foreign text is an
// empty project (default sheet, no variables). Never throws.
Project read_project(std::string_view json);

// The name, relative to the project's folder, of a drawing sheet written as
// `written` ("${KIPRJMOD}/" and "./" removed); nothing for an absolute name,
// one that climbs ("..") or any other variable.
std::optional<std::string> drawing_sheet_file(std::string_view written);

// What a page of a design takes from its project.
struct PageSetup {
  std::string project_name;  // the project file's name without ".kicad_pro"
  std::vector<std::pair<std::string, std::string>> variables;
  // The project's drawing sheet; null: KiCad's default, also when the sheet
  // the project names is missing, unreadable or no drawing sheet (as KiCad
  // does). One read without items draws nothing.
  std::shared_ptr<const kicad_wks::DrawingSheet> drawing_sheet;
};

// The page setup of the design whose root schematic is `root_file`
// (relative to the loader's folder): from ROOT.kicad_pro beside it. No
// project file: no variables and the default sheet.
PageSetup load_page_setup(const FileLoader& load, std::string_view root_file);

// A loader of regular files of at most `max_bytes` inside `folder`'s tree
// (symbolic links followed, the target must stay inside).
FileLoader folder_loader(std::string folder, size_t max_bytes);

inline constexpr size_t kMaxProjectFileBytes = size_t{64} << 20;

}  // namespace vexo::kicad_project
