// The design model above the sheets: a KiCad design read from its root file,
// every sheet file at every depth and every sheet instance by its path of
// sheet uuids.
//
// A sheet file placed twice is one file and two instances; each instance
// shows its own references, units and values, taken from the instance data
// the files record for its path ("/<root uuid>/<sheet uuid>/…"). Data of
// the root's project wins over data another project left behind in a
// copied file; a symbol with no data for the path keeps its own fields.
//
// Child file names come from the schematic, so they are untrusted: a file is
// read only when, resolved with every symbolic link followed, it lies inside
// the root's folder tree (named plainly, without "..") or one of the allowed
// folders, is a regular file and is at most the per-file limit. A child that cannot or may not be read
// stays in the design as an instance with a problem (drawn as a marked box).
// The walk is bounded in depth, instances and bytes; a file that is its own
// ancestor is not entered again.

#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "kicad_doc/kicad_doc.h"
#include "sheet/result.h"

namespace vexo::kicad_design {

// How far a design may reach. Passing one ends the read with an error that
// names the limit (a child over the per-file limit is only refused).
struct DesignLimits {
  size_t max_depth = 32;                      // sheet boxes nested below the root
  size_t max_instances = 4096;                // sheet instances, the root included
  size_t max_file_bytes = size_t{64} << 20;   // one sheet file
  size_t max_total_bytes = size_t{512} << 20; // every file read, each counted once
};

// Where a design's files may come from: the root's folder tree, and these
// folders (`--allow-dir`) for designs that share sheets with a sibling.
struct FilePolicy {
  std::vector<std::string> allowed_dirs;
  DesignLimits limits;
};

// The text of a file at `path` (for the root) under the policy: a regular
// file of at most `max_bytes`. On failure the reason ("not a regular file",
// "larger than the 64 MiB file limit", the system's error text). Never blocks
// on a FIFO and never reads a device.
Result<std::string> read_regular_file(const std::string& path, size_t max_bytes);

// A child file named `file` (as a sheet box writes it) of the design whose
// root folder is `root_dir`: its text, or why it was not read ("file
// missing", "outside the design folder", …). A plain relative name may
// reach the root's tree and the allowed folders; a name that climbs ("..")
// or is absolute only the allowed folders.
Result<std::string> read_child_file(const std::string& root_dir, const std::string& file,
                                    const FilePolicy& policy);

// How one placed symbol shows in one instance: empty reference and unit 0
// when no instance data matched (its own fields then stand).
struct ShownSymbol {
  std::string reference;
  int unit = 0;
  std::string value;  // KiCad 6 root tables only; empty otherwise
};

// What the drawing of one instance needs to know about its page: the page
// number and count (${#}, ${##}), the sheet path ("Sheet: /SFP0/") and
// name (${SHEETNAME}). A root drawn on its own is page 1 of 1 at "/".
struct PageContext {
  std::string instance_path;  // "/<root uuid>/<sheet uuid>"
  std::string sheet_path = "/";
  std::string sheet_name;
  std::string page_number = "1";
  std::string page_count = "1";
};

// One sheet instance.
struct SheetInstance {
  std::string path;        // "/<root uuid>" for the root, "/<root uuid>/<sheet uuid>…" below
  std::string sheet_path = "/";  // "/" for the root, "/SFP0/", "/A/B/" below
  std::string name;        // the sheet box's name; empty for the root
  std::string file;        // the file as the parent's box writes it; empty for the root
  std::string opened;      // the path the file was read from; empty when not read
  std::string page;        // the page number KiCad prints; "" when none recorded
  // Index of the parent instance. An instance that is its own parent has
  // none: the root, and every page of a multi-page file.
  size_t parent = 0;
  size_t depth = 0;
  // Empty when the file was read; else why not ("file missing", …). Such an
  // instance has no symbols and no children.
  std::string problem;
  std::vector<ShownSymbol> symbols;  // per placed symbol, in file order
  std::vector<size_t> children;      // instance indices, in the parent's box order
  size_t box = 0;          // which sheet box of the parent places it
  // A page of a multi-page file (EAGLE): which sheet of `opened` to draw,
  // 1-based; 0 draws the file as it stands.
  size_t page_of_file = 0;
};

// A whole design. Instances are in walk order (depth first, each sheet's
// boxes in file order), the root first; `page_order` lists them as the
// pages are numbered.
struct Design {
  std::string root_path;
  std::string project;   // the root file's base name, as its .kicad_pro is named
  // The root is a KiCad schematic (either format). Else its instances
  // carry no symbol data: the root alone, or an EAGLE file's pages or an
  // Altium hierarchy as design_read reads them.
  bool is_kicad = false;
  std::vector<SheetInstance> instances;
  std::vector<size_t> page_order;
  std::vector<std::string> warnings;  // one line per child not read, for stderr
};

// Reads the design whose root file is `root_path`. Errors: the root cannot
// be read (the reason), or a limit was passed (the message names it).
Result<Design> read_design(const std::string& root_path, const FilePolicy& policy = {});

// What drawing one instance takes beside the text of its file.
struct InstanceView {
  std::vector<ShownSymbol> symbols;  // for show_instance
  PageContext page;
  // Per sheet box of the file, in file order: empty, or why the child it
  // places was not read (its box is then drawn marked).
  std::vector<std::string> box_problems;
};

// Makes `doc` show itself as the root of its own design of project
// `project` (a file drawn on its own): show_instance with the data recorded
// for the path "/<its uuid>", the project's entries first.
void show_as_root(kicad_doc::Document& doc, const std::string& project);

// The view of instance `index`.
InstanceView instance_view(const Design& design, size_t index);

// The index of the instance `key` names: an instance path ("/<uuid>/…"), a
// sheet-name path ("/", "/SFP0/", "SFP0", "/A/B"), a page number as KiCad
// prints it, or a 1-based position in page order. An error naming the key
// when none does.
Result<size_t> find_instance(const Design& design, const std::string& key);

// The key by which the viewer, embed's bundle and the diff name instance
// `index`: "__root__" for the root; the child's file name as its parent
// writes it when no other instance uses that file (so keys and links of
// pages that bundled children by file name keep working); else its instance
// path ("/<root uuid>/<sheet uuid>…"), which tells the instances of a shared
// file apart.
std::string instance_key(const Design& design, size_t index);

// The page context of instance `index` for the drawing.
PageContext page_context(const Design& design, size_t index);

// Makes `doc` (the model of the instance's file) show instance `shown`:
// each symbol with matching data gets that reference, unit and value as its
// own fields, and its instance data is cut to that one entry. Symbols
// without data are left as they are. A list of the wrong length (the file
// changed since the design was read) changes nothing.
void show_instance(kicad_doc::Document& doc, const std::vector<ShownSymbol>& shown);

}  // namespace vexo::kicad_design
