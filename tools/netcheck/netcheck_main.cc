// netcheck: the traced nets of KiCad designs against KiCad's own netlist,
// one table row per design: KiCad 6+ designs against kicad-cli's netlist,
// then legacy (KiCad 4/5) designs against the KiCad 5 netlist kept beside
// them. Exits 1 when a design falls below the targets.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>

#include "netcheck/netcheck.h"

namespace fs = std::filesystem;
using namespace vexo::netcheck;

namespace {

struct Targets {
  double min_exact = 99.5;
  double min_named = 99.0;
  size_t show = 0;
};

// Prints one table: a row per root whose netlist `kicad_of` gives, and a
// total. True when every design reaches the targets.
bool print_table(const std::string& title, const std::vector<fs::path>& roots,
                 const std::function<std::optional<Netlist>(const fs::path&)>& kicad_of,
                 const Targets& targets) {
  std::printf("%s\n%-44s %7s %8s %8s %6s %6s\n", title.c_str(), "design", "pins", "exact%",
              "names%", "split", "merged");
  Comparison total;
  bool below = false;
  for (const fs::path& root : roots) {
    const std::optional<Netlist> kicad = kicad_of(root);
    if (!kicad) {
      std::printf("%-44s  no netlist\n", root.stem().c_str());
      below = true;
      continue;
    }
    const Comparison c = compare(trace_netlist(root), *kicad);
    const double exact = percent(c.exact, c.pins), named = percent(c.named, c.pins);
    const bool short_of = exact < targets.min_exact || named < targets.min_named;
    below = below || short_of;
    std::printf("%-44s %7zu %8.2f %8.2f %6zu %6zu%s\n", root.stem().c_str(), c.pins, exact, named,
                c.split, c.merged, short_of ? "  below target" : "");
    for (size_t i = 0; i < c.faults.size() && i < targets.show; ++i)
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
  return !below;
}

std::optional<Netlist> legacy_netlist(const fs::path& root) {
  fs::path net = root;
  net.replace_extension(".net");
  std::ifstream in(net, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return read_legacy_netlist(text);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Compares traced nets with kicad-cli's netlist");
  std::vector<std::string> roots, legacy_roots;
  std::string kicad_cli = "kicad-cli", cache = "netcheck-cache", demos = "/usr/share/kicad/demos";
  std::string legacy_demos = "/opt/kicad5/usr/share/kicad/demos";
  Targets targets;
  app.add_option("roots", roots, "root .kicad_sch files (default: every demo design)");
  app.add_option("--kicad-cli", kicad_cli, "the kicad-cli program");
  app.add_option("--cache", cache, "folder for KiCad's netlists");
  app.add_option("--demos", demos, "folder searched for designs when no root is given");
  app.add_option("--legacy", legacy_roots,
                 "legacy root .sch files with KiCad 5's .net beside (default: every legacy demo)");
  app.add_option("--legacy-demos", legacy_demos,
                 "folder searched for legacy designs (.pro, .sch and .net of one name)");
  app.add_option("--faults", targets.show, "differing pins to list per design");
  app.add_option("--min-exact", targets.min_exact, "per-design target: % pins on exactly KiCad's net");
  app.add_option("--min-named", targets.min_named, "per-design target: % pins with KiCad's name");
  CLI11_PARSE(app, argc, argv);

  bool ok = true;
  std::vector<fs::path> paths(roots.begin(), roots.end());
  if (paths.empty() && legacy_roots.empty()) paths = design_roots(demos);
  if (!paths.empty())
    ok = print_table("KiCad 6+ designs against kicad-cli", paths,
                     [&](const fs::path& root) { return kicad_netlist(kicad_cli, root, cache); },
                     targets);
  std::vector<fs::path> legacy(legacy_roots.begin(), legacy_roots.end());
  if (legacy.empty() && roots.empty()) legacy = legacy_design_roots(legacy_demos);
  // Legacy names come from KiCad 5, whose unnamed nets spell pins otherwise:
  // the grouping is the measure there, and names are listed only.
  Targets legacy_targets = targets;
  legacy_targets.min_named = 0;
  if (!legacy.empty()) {
    if (!paths.empty()) std::printf("\n");
    ok = print_table("legacy designs against KiCad 5's netlist", legacy, legacy_netlist,
                     legacy_targets) && ok;
    // The KiCad 6+ demos are these designs as later KiCad saved them: its
    // netlist of that copy is a second yardstick, one no older than the
    // sheet. Listed only: the copies may have been edited since.
    std::vector<fs::path> converted;
    for (const fs::path& root : legacy) {
      fs::path copy = fs::path(demos) / root.lexically_relative(legacy_demos);
      copy.replace_extension(".kicad_sch");
      if (fs::is_regular_file(copy)) converted.push_back(root);
    }
    if (!converted.empty()) {
      Targets listed = legacy_targets;
      listed.min_exact = 0;
      std::printf("\n");
      print_table("legacy designs against kicad-cli's netlist of the KiCad 6+ demo of the same name",
                  converted,
                  [&](const fs::path& root) {
                    fs::path copy = fs::path(demos) / root.lexically_relative(legacy_demos);
                    copy.replace_extension(".kicad_sch");
                    return kicad_netlist(kicad_cli, copy, cache);
                  },
                  listed);
    }
  }
  return ok ? 0 : 1;
}
