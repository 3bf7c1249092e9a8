// Nets of a KiCad design, named as KiCad's netlist names them, for the
// drawings to mark.
//
// A net is what wires, junctions, pins, labels and sheet pins join: wire
// ends, a wire end or a connection point on a wire, local labels by name on
// their sheet, global labels and power symbols by name across the design,
// hierarchical labels with their parent's sheet pins, and buses: the
// members a bus's labels, sheet pins and hierarchical labels name are the
// nets of those names on its sheet and, through a sheet pin, in the child.
// Its name is the strongest name it carries, escapes decoded: a global
// label, a power name, "/sheet path/label", else "Net-(REF-PadN)" after its
// first pin. Buses, bus entries and the labels on buses are on no net.
//
// Names are design-wide, so tracing starts at the root file and walks the
// child sheets it names: a loader reads them, bounded in depth and number;
// a file drawn on its own is its own root. Every sheet instance is traced
// with its own references, keyed by its path of sheet uuids.

#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kicad_doc/kicad_doc.h"

namespace vexo::kicad_nets {

struct DesignTrace;

// One pin of a part as one sheet instance shows it, and its net ("" when
// the pin is on none). `name` is the library's pin name, escapes decoded
// ("~" and "" both mean unnamed).
struct PinNet {
  std::string reference;
  std::string pin;
  std::string net;
  std::string name;
};

// The text of a sheet file of the design, by its name as a sheet box writes
// it; nothing when it cannot or may not be read.
using SheetTextLoader = std::function<std::optional<std::string>(const std::string& file)>;

// The nets of one design, traced once, handed to each of its files as it is
// drawn. Cheap to copy: the traced names are shared.
class DesignNets {
 public:
  // Traces the design whose root is `root`, reading its child sheets through
  // `load` (which may be empty: then the root stands alone). Instance data
  // of `project` (the root's project name) wins over other projects'.
  static DesignNets trace(const kicad_doc::Document& root, const SheetTextLoader& load,
                          const std::string& project = "");

  // Fills the `net` members and pin nets of `doc` as the design's file
  // `file` (its name as its parent writes it; "" for the root). A file the
  // trace did not reach is left alone; false then.
  bool apply(const std::string& file, kicad_doc::Document& doc) const;

  // The sheet path ("/", "/Child/", …) of the instance whose names `file`
  // shows; nothing when the trace did not reach it.
  std::optional<std::string> sheet_path(const std::string& file) const;

  // Every sheet instance traced, by its path of sheet uuids ("/root-uuid",
  // "/root-uuid/sheet-uuid", …): the root first, then depth first in the
  // order sheet boxes are listed.
  std::vector<std::string> instances() const;

  // Fills the `net` members and pin nets of `doc` as instance `path` shows
  // them; `doc` must be that instance's file. False (and `doc` untouched)
  // for a path the trace did not reach.
  bool apply_instance(const std::string& path, kicad_doc::Document& doc) const;

  // The file of instance `path` as its parent's box names it ("" for the
  // root) and its sheet path ("/A/B/"); nothing for an unknown path.
  std::optional<std::string> instance_file(const std::string& path) const;
  std::optional<std::string> instance_sheet_path(const std::string& path) const;

  // The pins of every part placed in instance `path` (power symbols and
  // references starting with '#' left out), under that instance's
  // references, in file order; empty for an unknown path.
  std::vector<PinNet> instance_pins(const std::string& path) const;

  // Every net name anything of instance `path` carries (wires, junctions,
  // labels, sheet pins, pins of parts and of power symbols), sorted, each
  // once; empty for an unknown path.
  std::vector<std::string> instance_nets(const std::string& path) const;

 private:
  std::shared_ptr<const DesignTrace> trace_;
};

// Where a file being drawn sits in its design: how to read the design's
// files, the root's name for that loader, and this file's name ("" when this
// file is the root). Made by a command body, shared by the renders of one
// design so it is traced once.
struct DesignContext {
  SheetTextLoader load;
  std::string root_file;
  std::string file;
  // The instance path ("/<root uuid>/<sheet uuid>…") being drawn, when the
  // caller knows it: a file placed twice then shows each instance's own
  // nets. Empty: the names of the file's first instance.
  std::string instance;
  std::shared_ptr<std::optional<DesignNets>> traced = std::make_shared<std::optional<DesignNets>>();
};

// The context's design traced (once, then shared by every copy of the
// context), read from its root file through its loader; nullptr when the
// root cannot be read. For callers wanting the whole design's nets at once.
const DesignNets* traced_design(const DesignContext& context);

// Fills the nets of `doc`: traced from `doc` itself when there is no
// context or it names `doc` the root, from the context's root otherwise; a
// child whose root cannot be read, or that its root does not reach, is
// traced as its own root. Returns the sheet path `doc` was named under ("/"
// for a root, "/Child/" for a child), for the drawing's title block.
std::string assign_nets(kicad_doc::Document& doc, const DesignContext* context);

}  // namespace vexo::kicad_nets
