// The pieces of the sheet reader shared between its files. Internal to
// kicad_legacy.

#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "kicad_legacy/lines.h"

namespace vexo::kicad_legacy {

// What the sheet text says beyond the model: the libraries its header lists
// ("LIBS:name"), which name the project's cache in KiCad 4 and 5 files.
struct SheetHeader {
  std::vector<std::string> libraries;
};

// The items of a legacy sheet text into `doc`; placed symbols keep their
// lib_id, their drawings are attached afterwards (attach_symbols).
SheetHeader read_sheet_items(std::string_view text, kicad_doc::Document& doc);

// A $Comp … $EndComp block, its first line ("$Comp") already read. Ends at
// "$EndComp" or at the end of the text.
kicad_doc::PlacedSymbol read_component(LineReader& lines);

// The placement whose transform equals KiCad 5's orientation matrix
// (x1 y1 x2 y2: sheet x = x1·lx + y1·ly, sheet y = x2·lx + y2·ly for a
// library point lx, ly); unrotated for a matrix that is no rotation or
// mirror.
kicad_doc::Placement placement_of_matrix(double x, double y, const int matrix[4]);

// The cache names to try for a lib_id, in order: as written ("LIB:NAME"),
// flattened ("LIB_NAME"), bare ("NAME").
std::vector<std::string> cache_names(const std::string& lib_id);

// Gives every placed symbol of `doc` a library symbol named as its lib_id:
// the cache's under "LIB:NAME", "LIB_NAME" or "NAME", else KiCad's box for
// an unknown symbol, with a line in `warnings` for each one made up when
// `report_each` (a missing cache is reported once by the caller instead).
// A power symbol's value follows its hidden power pin's name, by which
// KiCad 5 joined its net.
void attach_symbols(kicad_doc::Document& doc, const std::vector<kicad_doc::LibSymbol>& cache,
                    bool report_each, std::vector<std::string>& warnings);

}  // namespace vexo::kicad_legacy
