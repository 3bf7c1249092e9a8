// Reading the legacy KiCad schematic format of KiCad 4 and 5 ("EESchema
// Schematic File Version 2/3/4") into the KiCad document model, so that the
// metadata, the drawings, the annotation and the nets read it as they read
// any .kicad_sch.
//
// A legacy sheet keeps no symbol drawings of its own: they come from the
// project's symbol cache ("NAME-cache.lib", "EESchema-LIBRARY Version 2.x")
// beside it, read through a caller-given loader so that file access stays
// where the caller allows. Lengths in mils become millimetres, timestamps
// become the identifiers KiCad 6 gives them, "~" overbars become "~{…}".
//
// Every word comes from an untrusted file: bad numbers read as 0, missing
// "$End…" lines end the item at the end of the text, counts are never
// trusted beyond the words present, so any text ends in a document.

#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kicad_doc/kicad_doc.h"

namespace vexo::kicad_legacy {

// The text of a file beside the sheet, by its bare name ("x-cache.lib");
// nothing when it cannot or may not be read. May be empty.
using FileLoader = std::function<std::optional<std::string>(const std::string& name)>;

// The root identifier every legacy document gets: legacy files name their
// sheet instances by the child sheets' timestamps below a root that has
// none, and per-instance references are keyed under this root.
inline constexpr std::string_view kLegacyRootUuid = "00000000-0000-0000-0000-000000000000";

// True when the text (after an optional UTF-8 byte order mark and blank
// lines) opens with "EESchema Schematic File Version".
bool is_legacy_schematic(std::string_view text);

// True when the text opens like a legacy symbol library ("EESchema-LIBRARY").
bool is_legacy_library(std::string_view text);

// The symbols of a legacy library text, named as the library names them
// (a cache flattens "Lib:Name" to "Lib_Name"); each alias is a copy under
// its own name. Items are grouped into units by (unit, body style).
std::vector<kicad_doc::LibSymbol> read_library(std::string_view text);

// As read_library, reading only the symbols whose name or one of whose
// aliases `wanted` holds (a cache holds every symbol of its project, a
// sheet uses some): the others are skipped line by line, unparsed.
std::vector<kicad_doc::LibSymbol> read_library(std::string_view text,
                                               const std::unordered_set<std::string>& wanted);

// A legacy sheet read: the document, and one line per thing the reader had
// to make up (a symbol the cache lacks, a cache that was not found).
struct LegacySheet {
  kicad_doc::Document doc;
  std::vector<std::string> warnings;
};

// Reads a legacy sheet. `file_name` (a path or a bare name; may be empty)
// names the sheet, for the cache file it expects; `beside` reads the cache.
// Placed symbols find their drawing in the cache as "LIB:NAME", then as
// "LIB_NAME", then as "NAME"; one the cache lacks draws as KiCad draws an
// unknown symbol, a box with its fields. Never fails.
LegacySheet read_schematic(std::string_view text, const FileLoader& beside,
                           std::string_view file_name = {});

// The document of any KiCad sheet text: the legacy reader for a legacy
// sheet (its warnings dropped), the S-expression model otherwise.
kicad_doc::Document document_of(std::string_view text, const FileLoader& beside,
                                std::string_view file_name = {});

// A loader of the files in the folder of the sheet at `sheet_path`: bare
// names only (no "/", no ".."), regular files only (links followed, but
// only to files in that same folder), at most 64 MiB.
FileLoader files_beside(std::string_view sheet_path);

}  // namespace vexo::kicad_legacy
