// An Altium top sheet's hierarchy: sheet symbols down to any depth.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "altium_sch/altium_sch.h"
#include "design_read/design_read.h"
#include "design_read/root.h"

namespace vexo::design_read {
namespace {

namespace fs = std::filesystem;
using kicad_design::SheetInstance;
using Symbols = std::vector<altium_sch::SheetSymbol>;

std::string mib(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Altium writes folders with backslashes; the file system wants slashes.
std::string with_slashes(std::string file) {
  std::replace(file.begin(), file.end(), '\\', '/');
  return file;
}

class AltiumWalker {
 public:
  AltiumWalker(const kicad_design::FilePolicy& policy, kicad_design::Design& design,
               std::string root_dir)
      : policy_(policy), design_(design), root_dir_(std::move(root_dir)) {}

  Status walk(std::string_view root_bytes);

 private:
  Status enter(size_t index, const Symbols& symbols, std::vector<std::string>& ancestors);
  Status add_child(size_t parent, size_t box, const altium_sch::SheetSymbol& symbol,
                   const std::string& step, std::vector<std::string>& ancestors);
  // The sheet symbols of a child file, read once; nullptr with `problem`
  // set when it cannot be read.
  const Symbols* load(const std::string& file, std::string& opened, std::string& problem,
                      Status& status);

  const kicad_design::FilePolicy& policy_;
  kicad_design::Design& design_;
  std::string root_dir_;
  std::map<std::string, Symbols> files_;  // by the path opened
  size_t total_bytes_ = 0;
};

// The path steps of a sheet's symbols: each one's UNIQUEID, or its position
// when it has none or shares it with a sibling, so every instance path is
// distinct.
std::vector<std::string> path_steps(const Symbols& symbols) {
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
  total_bytes_ = root_bytes.size();
  Result<Symbols> symbols = altium_sch::sheet_symbols(root_bytes);
  // A top sheet that cannot be read is drawn (and its failure told) as it stands.
  if (!symbols.ok()) return Status::Ok();
  std::vector<std::string> ancestors = {design_.instances[0].opened};
  return enter(0, *symbols, ancestors);
}

Status AltiumWalker::enter(size_t index, const Symbols& symbols,
                           std::vector<std::string>& ancestors) {
  const std::vector<std::string> steps = path_steps(symbols);
  for (size_t b = 0; b < symbols.size(); ++b)
    if (Status s = add_child(index, b, symbols[b], steps[b], ancestors); !s.ok()) return s;
  return Status::Ok();
}

Status AltiumWalker::add_child(size_t parent, size_t box, const altium_sch::SheetSymbol& symbol,
                               const std::string& step, std::vector<std::string>& ancestors) {
  const kicad_design::DesignLimits& limits = policy_.limits;
  if (design_.instances.size() >= limits.max_instances)
    return Error("the design has more than " + std::to_string(limits.max_instances) +
                 " sheet instances (the instance limit)");
  if (design_.instances[parent].depth + 1 > limits.max_depth)
    return Error("the design nests sheets more than " + std::to_string(limits.max_depth) +
                 " levels deep (the depth limit)");
  const size_t index = design_.instances.size();
  SheetInstance in;
  {
    const SheetInstance& up = design_.instances[parent];
    in.path = (up.path == "/" ? "" : up.path) + "/" + step;
    in.sheet_path = up.sheet_path + symbol.name + "/";
    in.name = symbol.name;
    in.file = symbol.file;
    in.parent = parent;
    in.depth = up.depth + 1;
    in.box = box;
  }
  Status status = Status::Ok();
  const Symbols* symbols = load(symbol.file, in.opened, in.problem, status);
  if (!status.ok()) return status;
  if (symbols && std::find(ancestors.begin(), ancestors.end(), in.opened) != ancestors.end()) {
    in.problem = "sheet contains itself";
    symbols = nullptr;
  }
  if (!in.problem.empty())
    design_.warnings.push_back("sheet " + in.sheet_path + " (" + symbol.file + "): " + in.problem);
  design_.instances[parent].children.push_back(index);
  design_.instances.push_back(std::move(in));
  if (!symbols) return Status::Ok();
  ancestors.push_back(design_.instances[index].opened);
  Status entered = enter(index, *symbols, ancestors);
  ancestors.pop_back();
  return entered;
}

const Symbols* AltiumWalker::load(const std::string& written, std::string& opened,
                                  std::string& problem, Status& status) {
  const std::string file = with_slashes(written);
  if (file.empty()) {
    problem = "no file named";
    return nullptr;
  }
  const std::string key =
      opened_path(file.front() == '/' ? file : (fs::path(root_dir_) / file).string());
  if (const auto it = files_.find(key); it != files_.end()) {
    opened = key;
    return &it->second;
  }
  Result<std::string> bytes = kicad_design::read_child_file(root_dir_, file, policy_);
  if (!bytes.ok()) {
    problem = bytes.error();
    return nullptr;
  }
  total_bytes_ += bytes->size();
  if (total_bytes_ > policy_.limits.max_total_bytes) {
    status = Error("the design's files pass " + mib(policy_.limits.max_total_bytes) +
                   " in all (the design size limit)");
    return nullptr;
  }
  Result<Symbols> symbols = altium_sch::sheet_symbols(*bytes);
  if (!symbols.ok()) {
    problem = "not an Altium schematic";
    return nullptr;
  }
  opened = key;
  return &(files_[key] = std::move(symbols).value());
}

}  // namespace

Result<kicad_design::Design> altium_design(const std::string& root_path, const std::string& opened,
                                           std::string_view bytes,
                                           const kicad_design::FilePolicy& policy) {
  kicad_design::Design design = root_only(root_path, opened);
  fs::path dir = fs::path(root_path).parent_path();
  if (dir.empty()) dir = ".";
  AltiumWalker walker(policy, design, dir.string());
  if (Status s = walker.walk(bytes); !s.ok()) return Error(s.error());
  design.page_order.resize(design.instances.size());
  for (size_t i = 0; i < design.instances.size(); ++i) design.page_order[i] = i;
  return design;
}

}  // namespace vexo::design_read
