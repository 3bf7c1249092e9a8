// Internal to kicad_design: what the walk keeps of each sheet file (its
// symbols' instance data and its sheet boxes), so that a large design's
// models need not stay in memory while the walk goes on.

#pragma once
#include <string>
#include <vector>

#include "kicad_design/kicad_design.h"

namespace vexo::kicad_design {

struct SymbolRecord {
  std::string uuid;
  std::vector<kicad_doc::SymbolInstance> instances;
};

struct BoxRecord {
  std::string uuid, name, file;
  std::vector<kicad_doc::SheetInstance> instances;  // page numbers per parent path
};

struct FileRecord {
  std::string uuid;
  std::vector<SymbolRecord> symbols;  // file order, as the model lists them
  std::vector<BoxRecord> boxes;       // file order, every sheet box
  std::vector<kicad_doc::SheetInstance> sheet_instances;   // root tables
  std::vector<kicad_doc::SymbolInstance> symbol_instances; // KiCad 6 root table
};

// The record of a model.
FileRecord file_record(const kicad_doc::Document& doc);

// The symbols of a file as instance `path` shows them (legacy_path: the
// same without the root's uuid, as KiCad 6 root tables key it) in a design
// of project `project`, whose root table of older files is `legacy_table`.
std::vector<ShownSymbol> resolve_symbols(const FileRecord& file, const std::string& path,
                                         const std::string& legacy_path, const std::string& project,
                                         const std::vector<kicad_doc::SymbolInstance>& legacy_table);

}  // namespace vexo::kicad_design
