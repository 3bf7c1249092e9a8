// Drawing the sheet instances of a design (a KiCad or Altium hierarchy, the
// pages of an EAGLE file) for render --sheet, embed and serve: the design is
// read once from its root, each instance drawn from its file with its own
// references, page and marked unread children.

#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "kicad_design/kicad_design.h"
#include "sheet/result.h"
#include "sheet/sheet.h"

namespace vexo::cli {

// What the command line says about reading a design: the instance to draw
// (render --sheet) and the folders besides the root's that files may come
// from (--allow-dir).
struct DesignOptions {
  std::optional<std::string> sheet;
  std::vector<std::string> allow_dirs;
};

// A design read from its root, with the nets context its instances share.
struct LoadedDesign {
  kicad_design::Design design;
  std::string format;  // the root's format by content, as reports name it
  kicad_nets::DesignContext nets;
};

// Reads the design of `root_path`; each child not read is named on stderr
// ("warning: sheet /A/ (a.kicad_sch): file missing"). Errors: the root cannot
// be read or is of no known format, or a limit of the design was passed (the
// message names it).
Result<std::shared_ptr<const LoadedDesign>> load_design(const std::string& root_path,
                                                        const DesignOptions& options);

// Instance `index` drawn (`base_drawing`: embed's ready-made drawing beside
// its file). A non-KiCad root is drawn through the dispatch as it stands.
// Errors: the instance's file was not read (its problem), or cannot be read now.
Result<sheet::RenderedSheet> render_instance(const LoadedDesign& loaded, size_t index,
                                             dispatch::Drawing drawing, bool with_base_drawing);

// The sheet metadata of every instance (index order) without drawing any:
// what search and the BOM over the design read. Unread instances have none.
std::vector<sheet::SheetMeta> instance_metas(const LoadedDesign& loaded);

// The key by which the viewer and embed's bundle name an instance.
using kicad_design::instance_key;

// The instance `name` names: anything find_instance takes, or the key
// instance_key gives it (a child's file name). The error of find_instance
// when neither does.
Result<size_t> find_named_instance(const kicad_design::Design& design, const std::string& name);

// The design's instance table as JSON, in page order: {"root":"__root__",
// "instances":[{"key","path","sheet_path","name","file","page","parent",
// "problem","meta"}…]}, with `svgs[i]` (when given and not empty) as
// instance i's "svg", and `net_index` (design_net_index's JSON, when given)
// as "nets".
std::string design_json(const kicad_design::Design& design,
                        const std::vector<sheet::SheetMeta>& metas,
                        const std::vector<std::string>* svgs = nullptr,
                        const std::string* net_index = nullptr);

}  // namespace vexo::cli
