// How closely the traced nets of a KiCad design match KiCad's own netlist.
//
// A development yardstick, not part of the program: it reads the XML netlist
// `kicad-cli sch export netlist --format kicadxml` writes, traces the same
// design through every sheet instance, and counts per pin whether the pin
// sits on a net holding exactly KiCad's pins and whether it carries KiCad's
// name. The netcheck program prints these figures per design.

#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexo::netcheck {

// (reference, pin number) → net name; "" when the pin is on no net.
using Netlist = std::map<std::pair<std::string, std::string>, std::string>;

// The pins of a KiCad XML netlist by net; nothing when the text is not one.
std::optional<Netlist> read_kicad_netlist(const std::string& xml);

// The pins of a KiCad 5 S-expression netlist (".net", "(export (version D)")
// by net; nothing when the text is not one. Legacy designs are measured
// against these: kicad-cli 9 links no symbols of a legacy sheet to its
// cache, so its netlists of them list no parts.
std::optional<Netlist> read_legacy_netlist(const std::string& text);

// The traced pins of the design whose root file is `root` (a .kicad_sch or
// a legacy .sch): every part of
// every sheet instance under that instance's references. Child sheets are
// read from the root's folder.
Netlist trace_netlist(const std::filesystem::path& root);

// Per-pin agreement over KiCad's pins.
struct Comparison {
  size_t pins = 0;   // pins KiCad lists
  size_t exact = 0;  // on a net holding exactly KiCad's pins for it
  size_t named = 0;  // carrying KiCad's name, up to the known differences
  size_t split = 0;  // KiCad nets whose pins lie on several traced nets
  size_t merged = 0; // traced nets holding pins of several KiCad nets
  std::vector<std::string> faults;  // one line per differing pin, for reading
};

// Compares `traced` with `kicad`. Known differences count as agreement: a
// pin KiCad puts on an "unconnected-(…)" net alone is on no net here, and a
// net KiCad names "Net-(…)" or "unconnected-(…)" after one of its pins is
// named so here too, though after another pin or spelled otherwise.
Comparison compare(const Netlist& traced, const Netlist& kicad);

double percent(size_t part, size_t whole);

// KiCad's netlist of `root`, written by the program `kicad_cli` into
// `cache_dir` (and read from there while newer than every sheet file of the
// root's folder); nothing when kicad-cli fails or writes no netlist.
std::optional<Netlist> kicad_netlist(const std::filesystem::path& kicad_cli,
                                     const std::filesystem::path& root,
                                     const std::filesystem::path& cache_dir);

// The design roots under `folder`: each .kicad_sch named like a .kicad_pro
// beside it, sorted by path.
std::vector<std::filesystem::path> design_roots(const std::filesystem::path& folder);

// The legacy designs under `folder` that carry KiCad 5's netlist: each .sch
// named like a .pro and a .net beside it, sorted by path.
std::vector<std::filesystem::path> legacy_design_roots(const std::filesystem::path& folder);

}  // namespace vexo::netcheck
