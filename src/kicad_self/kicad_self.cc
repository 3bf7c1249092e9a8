/*
 * Every function here returns an empty result: find gives nullptr, the library has no symbols, and
 * both drawings are empty strings.
 */
#include "kicad_self/kicad_self.h"

// Placeholder until the renderer lands.
namespace vexo::kicad_self {
const std::vector<SymbolPrimitive>* SymbolLibrary::find(std::string_view) const { return nullptr; }
SymbolLibrary collect_symbol_library(std::string_view, bool) { return {}; }
std::string self_render(std::string_view) { return {}; }
std::string sheet_frames(const std::vector<sheet::SubSheet>&) { return {}; }
}  // namespace vexo::kicad_self
