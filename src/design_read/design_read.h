// A design read from its root file, whatever its format: the one instance
// list that render --sheet, embed and serve walk.
//
// - A KiCad root is read as kicad_design reads it (every sheet instance of
//   the hierarchy).
// - An EAGLE/Fusion file with several sheets is a design of pages: each
//   sheet is one top-level instance, drawn on its own in its own
//   coordinates and frame. Page 1 is the root ("__root__"); page n is
//   addressed by the instance path "/n", its page number "n" or its name.
// - An Altium top sheet is a hierarchy of any depth: each sheet symbol
//   places the file its file-name record names, so a file placed twice is
//   two instances. Children are read under the same rules, limits and
//   problem marks as KiCad children (kicad_design::read_child_file).
// - Anything else is a design of one instance, drawn as it stands.

#pragma once
#include <string>
#include <string_view>

#include "kicad_design/kicad_design.h"
#include "sheet/result.h"

namespace vexo::design_read {

// The design whose root file is `root_path`. Errors: the root cannot be
// read (the reason), or a limit of the policy was passed (the message names
// it). A child that cannot be read stays as an instance with its problem,
// named in `warnings`.
Result<kicad_design::Design> read_any_design(const std::string& root_path,
                                             const kicad_design::FilePolicy& policy = {});

// The design of pages of an EAGLE/Fusion file `text` read from `root_path`
// (opened: the path it was read from). One sheet, or a text the EAGLE
// reader cannot parse, gives one instance drawn as the file stands.
kicad_design::Design eagle_design(const std::string& root_path, const std::string& opened,
                                  std::string_view text);

// The hierarchy below the Altium top sheet `bytes` read from `root_path`
// (opened: the path it was read from). Errors: a limit was passed.
Result<kicad_design::Design> altium_design(const std::string& root_path, const std::string& opened,
                                           std::string_view bytes,
                                           const kicad_design::FilePolicy& policy);

}  // namespace vexo::design_read
