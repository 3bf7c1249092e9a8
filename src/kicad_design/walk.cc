// read_design: the walk from the root file down through every sheet box.

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <map>

#include "kicad_design/child_walk.h"
#include "kicad_design/walk.h"
#include "kicad_legacy/kicad_legacy.h"

namespace vexo::kicad_design {
namespace {

namespace fs = std::filesystem;
using kicad_doc::SheetInstance;

// A sheet box's name and file: Sheetname/Sheetfile, or the fields with ids
// 0 and 1 in files written before those names (or in another language).
std::string box_field(const kicad_doc::ChildSheet& box, std::string_view name, int id) {
  // The field named `name` wins over an id match, so a file carrying both forms uses the named
  // one. When neither is present the box gets an empty name or file.
  if (const kicad_doc::Field* f = kicad_doc::find_field(box.fields, name)) return f->value;
  for (const kicad_doc::Field& f : box.fields)
    if (f.id == id) return f.value;
  return {};
}

// The page recorded for `path` among `instances`: the root project's entry
// first, any project's else.
std::string page_for(const std::vector<SheetInstance>& instances, const std::string& path,
                     const std::string& project) {
  // An entry for the root project returns at once. Otherwise the first page seen for `path` from
  // any project is kept. The result is empty when no entry has that path.
  std::string any;
  for (const SheetInstance& inst : instances) {
    if (inst.path != path) continue;
    if (inst.project == project) return inst.page;
    // Only an empty `any` is replaced, so a first entry whose page is empty leaves room for a
    // later entry of another project.
    if (any.empty()) any = inst.page;
  }
  return any;
}

bool looks_like_kicad(std::string_view text) {
  // find_first_not_of treats the set as single bytes, so any mix of them before the opening list
  // is skipped. The legacy test is given the whole text unchanged.
  const size_t at = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  return (at != std::string_view::npos && text.substr(at).starts_with("(kicad_sch")) ||
         kicad_legacy::is_legacy_schematic(text);
}

// The record of a sheet file of either KiCad format. A legacy sheet is read
// without its symbol cache: the record keeps no drawings.
FileRecord record_of(std::string_view text) {
  // The legacy reader is tried first, and its model goes through the same file_record as an
  // S-expression file, so the walk sees one record shape for both formats.
  if (kicad_legacy::is_legacy_schematic(text))
    return file_record(kicad_legacy::read_schematic(text, nullptr).doc);
  return file_record(kicad_doc::build_document(text));
}

class Walker {
 public:
  // The loader never fails by itself: it wraps record_of, which always yields a record. Failures
  // come only from ChildFiles.
  Walker(const FilePolicy& policy, Design& design, std::string root_dir, size_t root_bytes)
      : policy_(policy), design_(design),
        files_(policy, std::move(root_dir), root_bytes,
               [](std::string_view text) { return Result<FileRecord>(record_of(text)); }) {}

  Status walk_root(std::string text, const std::string& opened);

 private:
  Status enter(size_t index, const FileRecord& file, std::vector<std::string>& ancestors);
  Status add_child(size_t parent, size_t box_index, const BoxRecord& box,
                   std::vector<std::string>& ancestors);

  const FilePolicy& policy_;
  Design& design_;
  std::string root_uuid_;
  // Copies of the root file's top-level tables, consulted for every child sheet when its own
  // records give no answer.
  std::vector<kicad_doc::SymbolInstance> legacy_table_;
  std::vector<SheetInstance> legacy_pages_;
  ChildFiles<FileRecord> files_;
};

Status Walker::walk_root(std::string text, const std::string& opened) {
  // A root that is not KiCad text still gets an instance, built from an empty record, so its path
  // is "/" alone. The walk then stops before any box.
  design_.is_kicad = looks_like_kicad(text);
  const FileRecord& root = files_.root(opened, design_.is_kicad ? record_of(text) : FileRecord{});
  root_uuid_ = root.uuid;
  legacy_table_ = root.symbol_instances;
  legacy_pages_ = root.sheet_instances;
  // The root is always instance 0, which the later enter(0, …) relies on.
  kicad_design::SheetInstance& top = design_.instances.emplace_back();
  top.path = "/" + root.uuid;
  top.opened = opened;
  top.page = page_for(root.sheet_instances, "/", design_.project);
  top.symbols = resolve_symbols(root, top.path, "", design_.project, legacy_table_);
  // Holds the opened paths from the root down to the sheet being entered. add_child pushes before
  // descending and pops after, and attach_child is given the chain.
  std::vector<std::string> ancestors = {opened};
  if (!design_.is_kicad) return Status::Ok();
  return enter(0, root, ancestors);
}

Status Walker::enter(size_t index, const FileRecord& file, std::vector<std::string>& ancestors) {
  // The walk is depth first: a box's whole subtree is added before the next box of the same file.
  // The first failing status ends the whole walk.
  for (size_t b = 0; b < file.boxes.size(); ++b)
    if (Status s = add_child(index, b, file.boxes[b], ancestors); !s.ok()) return s;
  return Status::Ok();
}

Status Walker::add_child(size_t parent, size_t box_index, const BoxRecord& box,
                         std::vector<std::string>& ancestors) {
  if (Status room = check_child_room(design_, parent, policy_.limits); !room.ok()) return room;
  // After attach_child this is read back as the new child's position in design_.instances.
  const size_t index = design_.instances.size();
  kicad_design::SheetInstance in;
  {
    // `up` lives only inside this block, before attach_child adds to design_.instances, because a
    // growing vector may move its elements.
    const kicad_design::SheetInstance& up = design_.instances[parent];
    // For example, a parent path "/R" and box uuid "B" give "/R/B". A root child named "Power"
    // gets the sheet_path "Power/".
    in.path = up.path + "/" + box.uuid;
    in.sheet_path = up.sheet_path + box.name + "/";
    in.name = box.name;
    in.file = box.file;
    in.parent = parent;
    in.depth = up.depth + 1;
    in.box = box_index;
    // The box's own instances list is keyed by the parent's path, so the same file placed under
    // two parents can show different pages.
    in.page = page_for(box.instances, up.path, design_.project);
  }
  // Drops "/" and the root uuid. For example, "/R/B" with root uuid "R" leaves "/B", the form the
  // root tables of older files use.
  const std::string legacy_path = in.path.substr(1 + root_uuid_.size());
  // The old root table keys the child as "/B/", hence the trailing slash.
  if (in.page.empty()) in.page = page_for(legacy_pages_, legacy_path + "/", design_.project);
  // load fills in.opened and in.problem. Only an error result ends the walk. A null record still
  // yields an instance, with no symbols.
  Result<const FileRecord*> file = files_.load(box.file, in.opened, in.problem);
  if (!file.ok()) return Error(file.error());
  if (*file) in.symbols = resolve_symbols(**file, in.path, legacy_path, design_.project, legacy_table_);
  // The walk descends into the child's boxes only when attach_child accepts the instance.
  if (!attach_child(design_, std::move(in), *file != nullptr, ancestors)) return Status::Ok();
  ancestors.push_back(design_.instances[index].opened);
  Status entered = enter(index, **file, ancestors);
  ancestors.pop_back();
  return entered;
}

// Page numbers as numbers where they are; the rest after them, in walk order.
std::vector<size_t> page_order_of(const std::vector<kicad_design::SheetInstance>& instances) {
  // Instance indices in walk order. stable_sort keeps that order among pages with equal keys.
  std::vector<size_t> order(instances.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto number = [&](size_t i) {
    const std::string& page = instances[i].page;
    long value = 0;
    const auto [end, ec] = std::from_chars(page.data(), page.data() + page.size(), value);
    // The whole page text must parse. "2" is 2, while "2a", "" or an overflowing number give
    // LONG_MAX. For example, pages "3", "A", "1" order as indices 2, 0, 1.
    return ec == std::errc() && end == page.data() + page.size() ? value : LONG_MAX;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return number(a) < number(b); });
  return order;
}

// For example, "dir/board.kicad_sch" gives "board" and "a.b.c" gives "a.b". ".hidden" keeps its
// name, because a dot at index 0 is not cut.
std::string base_name(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

FileRecord file_record(const kicad_doc::Document& doc) {
  // Only uuids, instance data, box identities and the root tables are kept. Drawings, labels and
  // library symbols are dropped.
  FileRecord out;
  out.uuid = doc.uuid;
  out.symbols.reserve(doc.symbols.size());
  for (const kicad_doc::PlacedSymbol& s : doc.symbols) out.symbols.push_back({s.uuid, s.instances});
  for (const kicad_doc::ChildSheet& box : doc.sheets)
    out.boxes.push_back({box.uuid, box_field(box, "Sheetname", 0), box_field(box, "Sheetfile", 1),
                         box.instances});
  out.sheet_instances = doc.sheet_instances;
  out.symbol_instances = doc.symbol_instances;
  return out;
}

Result<Design> read_design(const std::string& root_path, const FilePolicy& policy) {
  // Fails before any walking when the root file cannot be read within the size limit.
  Result<std::string> text = read_regular_file(root_path, policy.limits.max_file_bytes);
  if (!text.ok()) return Error(text.error());
  Design design;
  design.root_path = root_path;
  // The project name is the root file's base name. Instance entries of that project are preferred
  // over other projects'.
  design.project = base_name(root_path);
  fs::path dir = fs::path(root_path).parent_path();
  // A bare file name has no parent, so "." is used as the base for child files.
  if (dir.empty()) dir = ".";
  // The size is taken before the text is moved into walk_root.
  Walker walker(policy, design, dir.string(), text->size());
  if (Status s = walker.walk_root(std::move(*text), opened_path(root_path)); !s.ok())
    return Error(s.error());
  // Computed once the whole tree is walked, so every instance's page is known.
  design.page_order = page_order_of(design.instances);
  return design;
}

}  // namespace vexo::kicad_design
