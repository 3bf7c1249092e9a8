// What every walk down a design's hierarchy shares, whatever the format
// of its sheets (the KiCad walk here, the Altium walk in design_read): the
// limits on instances, depth and bytes, each child file read once however
// often it is placed, and a file that is its own ancestor entered once.

#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kicad_design/kicad_design.h"
#include "sheet/result.h"

namespace vexo::kicad_design {

// The path a walk keys a file by: `path` with every symbolic link resolved,
// or `path` itself when it cannot be resolved.
std::string opened_path(const std::string& path);

// Ok when a child may still be placed below instance `parent`; else an
// error naming the instance or depth limit it would pass.
Status check_child_room(const Design& design, size_t parent, const DesignLimits& limits);

// Adds `in`, a child of instance in.parent, to the design and to its
// parent's children. A child whose file is one of `ancestors` gets the
// problem "sheet contains itself" (and no symbols); a child with a problem
// is named in the design's warnings. True when the walk should enter it:
// its file was read (`read`) and is no ancestor.
bool attach_child(Design& design, SheetInstance in, bool read,
                  const std::vector<std::string>& ancestors);

// The child files of one walk, each read under the policy and parsed into
// a `Record` once, keyed by the path it was opened at. The bytes of every
// file read, the root's included, count against the design size limit.
template <class Record>
class ChildFiles {
 public:
  // `parse` turns a file's bytes into its record, or an error that becomes
  // the child's problem ("not an Altium schematic").
  using Parse = std::function<Result<Record>(std::string_view)>;

  ChildFiles(const FilePolicy& policy, std::string root_dir, size_t root_bytes, Parse parse)
      : policy_(policy), root_dir_(std::move(root_dir)), total_bytes_(root_bytes),
        parse_(std::move(parse)) {}

  // The root's record, filed under the path it was opened at.
  Record& root(const std::string& opened, Record record) { return files_[opened] = std::move(record); }

  // The record of the child `file` (as its parent names it, folders with
  // slashes): nullptr with `problem` set when it cannot be read or parsed,
  // `opened` set when it was read. An error when the size limit is passed.
  Result<const Record*> load(const std::string& file, std::string& opened, std::string& problem) {
    if (file.empty()) {
      problem = "no file named";
      return static_cast<const Record*>(nullptr);
    }
    const std::string key =
        opened_path(file.front() == '/' ? file : (std::filesystem::path(root_dir_) / file).string());
    if (const auto it = files_.find(key); it != files_.end()) {
      opened = key;
      return static_cast<const Record*>(&it->second);
    }
    Result<std::string> bytes = read_child_file(root_dir_, file, policy_);
    if (!bytes.ok()) {
      problem = bytes.error();
      return static_cast<const Record*>(nullptr);
    }
    total_bytes_ += bytes->size();
    if (total_bytes_ > policy_.limits.max_total_bytes)
      return Error("the design's files pass " + std::to_string(policy_.limits.max_total_bytes >> 20) +
                   " MiB in all (the design size limit)");
    Result<Record> record = parse_(*bytes);
    if (!record.ok()) {
      problem = record.error();
      return static_cast<const Record*>(nullptr);
    }
    opened = key;
    return static_cast<const Record*>(&(files_[key] = std::move(record).value()));
  }

 private:
  const FilePolicy& policy_;
  std::string root_dir_;
  size_t total_bytes_;
  Parse parse_;
  std::map<std::string, Record> files_;  // by the path opened
};

}  // namespace vexo::kicad_design
