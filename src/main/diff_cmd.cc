// The diff command: two revisions read, compared, and the change list
// printed; with --out also the review page.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>

#include "design_diff/design_diff.h"
#include "design_diff/git_source.h"
#include "diff_page/diff_page.h"
#include "main/atomic_write.h"
#include "main/commands.h"
#include "main/embed.h"
#include "main/paths.h"
#include "sheet/text.h"

namespace vexo::cli {
namespace {

// Exit codes: 0 when the revisions match, 1 when they differ, 2 on any failure.
constexpr int kNoChanges = 0, kChanges = 1, kTrouble = 2;

// A scratch folder for a revision read out of git, removed with its files
// when the command ends.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp fills in the XXXXXX.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexo-diff-XXXXXX";
    // If mkdtemp fails, path_ stays empty, which callers test and the destructor skips.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so the folder is removed exactly once.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Sides {
  design_diff::Side old_side, new_side;
  std::string old_root, new_root;  // the files read: a scratch copy for the git side
};

Result<Sides> resolve_sides(const DiffArgs& args, std::optional<ScratchDir>& scratch) {
  // Both sides start as plain files with no revision, which is the whole answer without --git.
  Sides sides{{args.old_file, ""}, {args.new_file, ""}, args.old_file, args.new_file};
  if (args.git.empty()) {
    if (args.old_file.empty() || args.new_file.empty()) return Error("diff needs --old and --new, or --git");
    return sides;
  }
  // With --git exactly one of --old and --new may be given.
  if (args.old_file.empty() == args.new_file.empty())
    return Error("with --git give one file: --old or --new (the other side is that file at the revision)");
  // The scratch folder lives in the caller's optional, so the checked-out copy outlives this call.
  scratch.emplace();
  if (scratch->path().empty()) return Error("cannot make a scratch folder for the git revision");
  const std::string& file = args.old_file.empty() ? args.new_file : args.old_file;
  Result<std::string> copy = design_diff::checkout_free_copy(file, args.git, scratch->path());
  if (!copy.ok()) return Error(copy.error());
  // The side left empty becomes the named file at the revision and reads the scratch copy. For
  // example, --new a.kicad_sch --git HEAD~1 gives old_side {a.kicad_sch, HEAD~1} and an old_root
  // inside the scratch folder.
  design_diff::Side& at_rev = args.old_file.empty() ? sides.old_side : sides.new_side;
  at_rev = {file, args.git};
  (args.old_file.empty() ? sides.old_root : sides.new_root) = *copy;
  return sides;
}

std::string arrow(const std::string& a, const std::string& b) {
  // An empty name prints as "(none)".
  return (a.empty() ? "(none)" : a) + " -> " + (b.empty() ? "(none)" : b);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// One line of the plain listing: "/SFP0/ part_changed R5 Value: 10k -> 4k7".
std::string change_line(const design_diff::Change& c) {
  using design_diff::Kind;
  std::string line = c.sheet_path + " " + design_diff::kind_name(c.kind);
  switch (c.kind) {
    case Kind::kSheetAdded: case Kind::kSheetRemoved: break;
    case Kind::kPartReannotated: line += " " + arrow(c.old_ref, c.ref); break;
    case Kind::kPartChanged:
      line += " " + c.ref;
      for (const design_diff::FieldChange& f : c.fields) line += " " + f.name + ": " + arrow(f.old_value, f.new_value) + ";";
      // Drops the last field's trailing semicolon; a change with no fields ends in the ref.
      if (line.back() == ';') line.pop_back();
      break;
    case Kind::kPinNetChanged: line += " " + c.ref + "." + c.pin + ": " + arrow(c.old_net, c.new_net); break;
    case Kind::kNetRenamed: line += " " + arrow(c.old_name, c.new_name); break;
    case Kind::kNetMerged: case Kind::kNetSplit:
      line += " " + arrow(joined(c.old_nets), joined(c.new_nets));
      break;
    case Kind::kNetAdded: case Kind::kNetRemoved: line += " " + c.net; break;
    case Kind::kGraphicOnly: line += " " + std::to_string(c.count) + " drawn items"; break;
    default: line += " " + c.ref; break;
  }
  return sheet::decode_utf8_lossy(line) + "\n";
}

// The review page: the new revision as embed draws it, the old drawing of
// every sheet a change names.
Status write_page(const DiffArgs& args, const Sides& sides, const design_diff::Revision& old_rev,
                  const design_diff::Revision& new_rev, const std::vector<design_diff::Change>& changes,
                  const std::string& json) {
  // The new revision is drawn exactly as embed draws it, with no sheet directory.
  Result<EmbeddedPage> page = embed_design_page(sides.new_root, std::nullopt, Drawing::kFull,
                                                DesignOptions{std::nullopt, args.allow_dirs});
  if (!page.ok()) return Error(page.error());
  diff_page::DiffPageInput input;
  input.new_page = std::move(page->page);
  input.changes_json = json;
  // The old design is loaded again so its sheets can be drawn; old_rev only pairs sheets.
  Result<std::shared_ptr<const LoadedDesign>> old_design =
      load_design(sides.old_root, DesignOptions{std::nullopt, args.allow_dirs});
  if (!old_design.ok()) return Error(old_design.error());
  std::set<std::string> changed;
  for (const design_diff::Change& c : changes) changed.insert(c.sheet);
  // Only sheets present in both revisions and named by some change get an old drawing.
  for (const auto& [key, old_path] : design_diff::matched_sheets(old_rev, new_rev)) {
    if (!changed.count(key)) continue;
    size_t index = 0;
    // A design with a single instance is drawn as index 0 without a lookup; otherwise an old path
    // not found is skipped.
    if ((*old_design)->design.instances.size() > 1) {
      Result<size_t> found = kicad_design::find_instance((*old_design)->design, old_path);
      if (!found.ok()) continue;
      index = *found;
    }
    Result<sheet::RenderedSheet> drawn = render_instance(**old_design, index, Drawing::kFull, false);
    // A failed old drawing simply leaves that sheet without one.
    if (drawn.ok()) input.old_svgs[key] = std::move(drawn->svg);
  }
  Result<std::string> html = diff_page::diff_page_html(input);
  if (!html.ok()) return Error(html.error());
  return write_file_atomically(*args.out, *html);
}

// Prints the message lossily decoded under ERROR and gives the failure exit code.
int fail(const std::string& message) {
  const std::string line = "ERROR: " + sheet::decode_utf8_lossy(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return kTrouble;
}

int diff_body(const DiffArgs& args) {
  std::optional<ScratchDir> scratch;  // only for a revision read out of git
  Result<Sides> sides = resolve_sides(args, scratch);
  if (!sides.ok()) return fail(sides.error());
  Result<design_diff::Revision> old_rev = design_diff::read_revision(sides->old_root, args.allow_dirs);
  if (!old_rev.ok()) return fail(old_rev.error());
  Result<design_diff::Revision> new_rev = design_diff::read_revision(sides->new_root, args.allow_dirs);
  if (!new_rev.ok()) return fail(new_rev.error());
  if (old_rev->format != new_rev->format)
    return fail("the revisions are of different formats (" + old_rev->format + ", " + new_rev->format + ")");
  // Warnings of both revisions go to stderr, old first.
  for (const auto* rev : {&*old_rev, &*new_rev})
    for (const std::string& w : rev->warnings) std::cerr << "warning: " << sheet::decode_utf8_lossy(w) << "\n";
  const std::vector<design_diff::Change> changes = design_diff::compare(*old_rev, *new_rev);
  const std::string json = design_diff::to_json(changes, sides->old_side, sides->new_side);
  if (args.out) {
    // The page is written before anything reaches stdout, so a failure here prints no change list.
    if (Status written = write_page(args, *sides, *old_rev, *new_rev, changes, json); !written.ok())
      return fail(written.error());
  }
  if (args.json) {
    std::cout << json << "\n";
  } else {
    for (const design_diff::Change& c : changes) std::cout << change_line(c);
  }
  std::cout.flush();
  // A failed write to stdout counts as trouble, not as a result.
  if (!std::cout) return fail("write standard output");
  return design_diff::has_changes(changes) ? kChanges : kNoChanges;
}

}  // namespace

// Any exception escaping the body becomes an ERROR line and exit code 2.
int run_diff(const DiffArgs& args) {
  try {
    return diff_body(args);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace vexo::cli
