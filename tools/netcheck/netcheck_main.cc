// netcheck: the traced nets of KiCad designs against KiCad's own netlist,
// one table row per design. Exits 1 when a design falls below the targets.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "netcheck/netcheck.h"

namespace fs = std::filesystem;
using namespace vexo::netcheck;

int main(int argc, char** argv) {
  CLI::App app("Compares traced nets with kicad-cli's netlist");
  std::vector<std::string> roots;
  std::string kicad_cli = "kicad-cli", cache = "netcheck-cache", demos = "/usr/share/kicad/demos";
  size_t show = 0;
  double min_exact = 99.5, min_named = 99.0;
  app.add_option("roots", roots, "root .kicad_sch files (default: every demo design)");
  app.add_option("--kicad-cli", kicad_cli, "the kicad-cli program");
  app.add_option("--cache", cache, "folder for KiCad's netlists");
  app.add_option("--demos", demos, "folder searched for designs when no root is given");
  app.add_option("--faults", show, "differing pins to list per design");
  app.add_option("--min-exact", min_exact, "per-design target: % pins on exactly KiCad's net");
  app.add_option("--min-named", min_named, "per-design target: % pins with KiCad's name");
  CLI11_PARSE(app, argc, argv);

  std::vector<fs::path> paths(roots.begin(), roots.end());
  if (paths.empty()) paths = design_roots(demos);
  std::printf("%-44s %7s %8s %8s %6s %6s\n", "design", "pins", "exact%", "names%", "split",
              "merged");
  Comparison total;
  bool below = false;
  for (const fs::path& root : paths) {
    const std::optional<Netlist> kicad = kicad_netlist(kicad_cli, root, cache);
    if (!kicad) {
      std::printf("%-44s  kicad-cli gave no netlist\n", root.stem().c_str());
      below = true;
      continue;
    }
    const Comparison c = compare(trace_netlist(root), *kicad);
    const double exact = percent(c.exact, c.pins), named = percent(c.named, c.pins);
    const bool short_of = exact < min_exact || named < min_named;
    below = below || short_of;
    std::printf("%-44s %7zu %8.2f %8.2f %6zu %6zu%s\n", root.stem().c_str(), c.pins, exact, named,
                c.split, c.merged, short_of ? "  below target" : "");
    for (size_t i = 0; i < c.faults.size() && i < show; ++i)
      std::printf("    %s\n", c.faults[i].c_str());
    total.pins += c.pins;
    total.exact += c.exact;
    total.named += c.named;
    total.split += c.split;
    total.merged += c.merged;
  }
  std::printf("%-44s %7zu %8.2f %8.2f %6zu %6zu\n", "all", total.pins,
              percent(total.exact, total.pins), percent(total.named, total.pins), total.split,
              total.merged);
  return below ? 1 : 0;
}
