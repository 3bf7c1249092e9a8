// An Altium top sheet's hierarchy: sheet symbols down to any depth.

#include <algorithm>
#include <filesystem>
#include <set>

#include "altium_sch/altium_sch.h"
#include "design_read/design_read.h"
#include "design_read/root.h"
#include "kicad_design/child_walk.h"

namespace vexo::design_read {
namespace {

namespace fs = std::filesystem;
using kicad_design::SheetInstance;
using Symbols = std::vector<altium_sch::SheetSymbol>;

// Altium writes folders with backslashes; the file system wants slashes.
std::string with_slashes(std::string file) {
  // For example, "sub\\Leaf.SchDoc" becomes "sub/Leaf.SchDoc".
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

// The sheet symbols of an Altium file, or why it is none.
Result<Symbols> symbols_of(std::string_view bytes) {
  Result<Symbols> symbols = altium_sch::sheet_symbols(bytes);
  // Every reader failure becomes this single fixed text, which then appears as the problem of the
  // child that gave it.
  if (!symbols.ok()) return Error("not an Altium schematic");
  return symbols;
}

// Walks an Altium top sheet depth first, appending one instance per sheet symbol to the shared
// design_. files_ loads each child file and parses its symbols with symbols_of.
class AltiumWalker {
 public:
  // files_ is given the root's size as well as its folder, so the root counts toward the design
  // size limit.
  AltiumWalker(const kicad_design::FilePolicy& policy, kicad_design::Design& design,
               std::string root_dir, size_t root_bytes)
      : policy_(policy), design_(design), files_(policy, std::move(root_dir), root_bytes, symbols_of) {}

  // design_ must already hold the root at index 0, because walk reads its opened path.
  Status walk(std::string_view root_bytes);

 private:
  Status enter(size_t index, const Symbols& symbols, std::vector<std::string>& ancestors);
  Status add_child(size_t parent, size_t box, const altium_sch::SheetSymbol& symbol,
                   const std::string& step, std::vector<std::string>& ancestors);

  // Both references must outlive the walker.
  const kicad_design::FilePolicy& policy_;
  kicad_design::Design& design_;
  kicad_design::ChildFiles<Symbols> files_;
};

// The path steps of a sheet's symbols: each one's UNIQUEID, or its position
// when it has none or shares it with a sibling, so every instance path is
// distinct.
std::vector<std::string> path_steps(const Symbols& symbols) {
  // For example, the ids UA, "", UC, UD give the steps "UA", "#2", "UC", "UD". A second "UA" would
  // get its own position too. A slash is refused because each step becomes one segment of the
  // instance path.
  std::vector<std::string> steps;
  std::set<std::string> taken;
  for (size_t b = 0; b < symbols.size(); ++b) {
    std::string step = symbols[b].unique_id;
    if (step.empty() || step.find('/') != std::string::npos || taken.count(step))
      step = "#" + std::to_string(b + 1);
    taken.insert(step);
    steps.push_back(std::move(step));
  }
  return steps;
}

Status AltiumWalker::walk(std::string_view root_bytes) {
  Result<Symbols> symbols = altium_sch::sheet_symbols(root_bytes);
  // A top sheet that cannot be read is drawn (and its failure told) as it stands.
  if (!symbols.ok()) return Status::Ok();
  // ancestors holds the opened path of each sheet from the root down to the one being entered.
  std::vector<std::string> ancestors = {design_.instances[0].opened};
  return enter(0, *symbols, ancestors);
}

Status AltiumWalker::enter(size_t index, const Symbols& symbols,
                           std::vector<std::string>& ancestors) {
  const std::vector<std::string> steps = path_steps(symbols);
  // Symbols are added in file order. The first error stops the walk and is returned unchanged.
  for (size_t b = 0; b < symbols.size(); ++b)
    if (Status s = add_child(index, b, symbols[b], steps[b], ancestors); !s.ok()) return s;
  return Status::Ok();
}

Status AltiumWalker::add_child(size_t parent, size_t box, const altium_sch::SheetSymbol& symbol,
                               const std::string& step, std::vector<std::string>& ancestors) {
  // The limit check runs before anything is built, so a limit error names the limit and ends the
  // read.
  if (Status room = kicad_design::check_child_room(design_, parent, policy_.limits); !room.ok()) return room;
  // This is the slot the child takes, read back after attach_child appends it.
  const size_t index = design_.instances.size();
  SheetInstance in;
  {
    const SheetInstance& up = design_.instances[parent];
    // For example, root "/" with step "UA" gives "/UA", not "//UA"; under it, "UL" gives "/UA/UL".
    in.path = (up.path == "/" ? "" : up.path) + "/" + step;
    // This path is built from names, for example "/" then "/A/" then "/A/L/".
    in.sheet_path = up.sheet_path + symbol.name + "/";
    in.name = symbol.name;
    in.file = symbol.file;
    in.parent = parent;
    in.depth = up.depth + 1;
    // box is the symbol's position among its parent's symbols, so the third symbol gets 2.
    in.box = box;
  }
  // load fills in.opened and in.problem. A failed result ends the whole read, while a null result
  // keeps a child that has a problem and nothing to enter.
  Result<const Symbols*> symbols = files_.load(with_slashes(symbol.file), in.opened, in.problem);
  if (!symbols.ok()) return Error(symbols.error());
  // A false return leaves this branch without entering it, and the walk goes on with the siblings.
  if (!kicad_design::attach_child(design_, std::move(in), *symbols != nullptr, ancestors)) return Status::Ok();
  ancestors.push_back(design_.instances[index].opened);
  Status entered = enter(index, **symbols, ancestors);
  // Popped even when the nested walk fails, so siblings see only their own chain of ancestors.
  ancestors.pop_back();
  return entered;
}

}  // namespace

Result<kicad_design::Design> altium_design(const std::string& root_path, const std::string& opened,
                                           std::string_view bytes,
                                           const kicad_design::FilePolicy& policy) {
  kicad_design::Design design = root_only(root_path, opened);
  fs::path dir = fs::path(root_path).parent_path();
  // A bare name such as "Top.SchDoc" has an empty parent, so children are resolved against the
  // current folder.
  if (dir.empty()) dir = ".";
  AltiumWalker walker(policy, design, dir.string(), bytes.size());
  if (Status s = walker.walk(bytes); !s.ok()) return Error(s.error());
  // Pages follow instance order, which is depth first, so the nine instances of a design give 0
  // through 8.
  design.page_order.resize(design.instances.size());
  for (size_t i = 0; i < design.instances.size(); ++i) design.page_order[i] = i;
  return design;
}

}  // namespace vexo::design_read
