/*
 * Compares, pin by pin, the nets this project's readers trace from a KiCad design with the netlist
 * KiCad itself exports. A netlist maps a reference and pin pair to a net name. It is read from
 * KiCad XML, from legacy s-expression .net text, from the KiCad command-line tool through a
 * timestamped cache, or from tracing. compare groups both sides into pin sets per net and counts
 * pins whose set matches and whose name agrees. It collects a message per mismatch and the
 * distinct nets split or merged.
 */
#include "netcheck/netcheck.h"

#include <pugixml.hpp>

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "kicad_doc/kicad_doc.h"
#include "kicad_legacy/kicad_legacy.h"
#include "kicad_nets/kicad_nets.h"
#include "sexpr/tree.h"

namespace vexo::netcheck {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

using PinKey = std::pair<std::string, std::string>;
using Groups = std::map<std::string, std::set<PinKey>>;

// Pins by net name; a pin on no net is a group of its own.
Groups group(const Netlist& netlist) {
  Groups out;
  for (const auto& [pin, net] : netlist)
    out[net.empty() ? "\x01" + pin.first + "\x02" + pin.second : net].insert(pin);
  return out;
}

std::string group_of(const Netlist& netlist, const PinKey& pin) {
  const auto it = netlist.find(pin);
  // The key matches the one group() builds, and a pin missing from the netlist is treated like a
  // pin on no net.
  if (it == netlist.end() || it->second.empty()) return "\x01" + pin.first + "\x02" + pin.second;
  return it->second;
}

// Names agree up to the known differences: pins alone are on no net, and
// names after a pin may pick another pin or spell it another way.
bool same_name(const std::string& traced, const std::string& kicad, size_t kicad_size) {
  if (traced == kicad) return true;
  // Names KiCad generates from a pin count as equal when both sides use the same prefix, whatever
  // follows it.
  for (const std::string_view after_pin : {"Net-(", "unconnected-("})
    if (starts_with(kicad, after_pin) && starts_with(traced, after_pin)) return true;
  // A single-pin unconnected net in KiCad matches a traced pin with an empty net name.
  return starts_with(kicad, "unconnected-(") && kicad_size == 1 && traced.empty();
}

}  // namespace

std::optional<Netlist> read_kicad_netlist(const std::string& xml) {
  pugi::xml_document doc;
  // Unparsable XML, or a document without export/nets, gives nothing.
  if (!doc.load_buffer(xml.data(), xml.size())) return std::nullopt;
  const pugi::xml_node nets = doc.child("export").child("nets");
  if (!nets) return std::nullopt;
  Netlist out;
  // Missing attributes read as empty strings, and a pin listed in two nets keeps the later one.
  for (pugi::xml_node net : nets.children("net"))
    for (pugi::xml_node node : net.children("node"))
      out[{node.attribute("ref").value(), node.attribute("pin").value()}] =
          net.attribute("name").value();
  return out;
}

std::optional<Netlist> read_legacy_netlist(const std::string& text) {
  // Only text opening with (export is parsed as a legacy netlist.
  if (!starts_with(text, "(export")) return std::nullopt;
  sexpr::Tree tree(text);
  const sexpr::Node nets = tree.root().first().child("nets");
  if (!nets) return std::nullopt;
  Netlist out;
  for (sexpr::Node net : sexpr::children(nets)) {
    if (net.head() != "net") continue;
    const std::string name = net.child("name").at(1).text();
    for (sexpr::Node node : sexpr::children(net))
      if (node.head() == "node")
        out[{node.child("ref").at(1).text(), node.child("pin").at(1).text()}] = name;
  }
  return out;
}

Netlist trace_netlist(const fs::path& root) {
  const fs::path dir = root.parent_path();
  // Child sheets are read relative to the root's folder.
  const kicad_nets::SheetTextLoader load = [&dir](const std::string& file) {
    return read_text(dir / file);
  };
  const kicad_doc::Document doc = kicad_legacy::document_of(
      read_text(root).value_or(""), load, root.filename().string());
  const kicad_nets::DesignNets nets =
      kicad_nets::DesignNets::trace(doc, load, root.stem().string());
  Netlist out;
  // emplace keeps the first net seen for a pin that appears twice.
  for (const std::string& instance : nets.instances())
    for (const kicad_nets::PinNet& pin : nets.instance_pins(instance))
      out.emplace(std::make_pair(pin.reference, pin.pin), pin.net);
  return out;
}

Comparison compare(const Netlist& traced, const Netlist& kicad) {
  Comparison out;
  const Groups kicad_groups = group(kicad);
  const Groups traced_groups = group(traced);
  std::set<std::string> split, merged;
  for (const auto& [pin, kicad_net] : kicad) {
    ++out.pins;
    // The pin is always in its own KiCad group, so at() finds it.
    const std::set<PinKey>& theirs = kicad_groups.at(group_of(kicad, pin));
    const std::string mine_key = group_of(traced, pin);
    const auto mine = traced_groups.find(mine_key);
    // A pin absent from the traced netlist has no traced group; it is exact only when KiCad also
    // leaves it alone.
    const bool exact = mine == traced_groups.end() ? theirs.size() == 1 : mine->second == theirs;
    const auto it = traced.find(pin);
    const std::string traced_net = it == traced.end() ? "" : it->second;
    const bool named = same_name(traced_net, kicad_net, theirs.size());
    out.exact += exact;
    out.named += named;
    if (!exact) {
      // A KiCad net counts as split when some of its pins sit in a different traced group; the set
      // counts each net once.
      for (const PinKey& other : theirs)
        if (group_of(traced, other) != mine_key) split.insert(kicad_net);
      // A traced group counts as merged when it holds a pin KiCad places elsewhere.
      if (mine != traced_groups.end())
        for (const PinKey& other : mine->second)
          if (!theirs.count(other)) merged.insert(mine_key);
    }
    // One message per pin that fails either test, with both group sizes; an absent traced pin
    // counts as a group of 1.
    if (!exact || !named)
      out.faults.push_back(pin.first + " pin " + pin.second + ": kicad \"" + kicad_net + "\" (" +
                           std::to_string(theirs.size()) + " pins), traced \"" + traced_net +
                           "\" (" +
                           std::to_string(mine == traced_groups.end() ? 1 : mine->second.size()) +
                           " pins)" + (exact ? "" : " [pins differ]"));
  }
  out.split = split.size();
  out.merged = merged.size();
  return out;
}

namespace {

// Runs `argv` with its output thrown away; true when it exits with 0.
bool run_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawnp takes non-const argv, so the strings are cast; they live in argv for the whole
  // call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and error go to /dev/null in the child.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Searches PATH for args[0]; a non-zero result means no child was started.
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // Only a normal exit with status 0 counts as success, so death by a signal fails.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The newest change to any sheet file of the design's folder tree.
fs::file_time_type newest_sheet(const fs::path& root) {
  std::error_code ec;
  // Starts from the root's own time and takes the latest .kicad_sch anywhere under its folder.
  fs::file_time_type newest = fs::last_write_time(root, ec);
  for (auto it = fs::recursive_directory_iterator(root.parent_path(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".kicad_sch") newest = std::max(newest, it->last_write_time(ec));
  return newest;
}

}  // namespace

std::optional<Netlist> kicad_netlist(const fs::path& kicad_cli, const fs::path& root,
                                     const fs::path& cache_dir) {
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  // Named by the whole path: demo folders hold roots of one name.
  std::string key = root.string();
  // Slashes and spaces become underscores, so /a/b c.kicad_sch is cached as _a_b_c.kicad_sch.xml.
  std::replace_if(key.begin(), key.end(), [](char c) { return c == '/' || c == ' '; }, '_');
  const fs::path out = cache_dir / (key + ".xml");
  // The cached export is reused only when it was written after every sheet last changed. Otherwise
  // the tool exports again, and a failed export gives nothing.
  const bool fresh = fs::exists(out, ec) && fs::last_write_time(out, ec) > newest_sheet(root);
  if (!fresh && !run_quietly({kicad_cli.string(), "sch", "export", "netlist", "--format",
                              "kicadxml", "-o", out.string(), root.string()}))
    return std::nullopt;
  const std::optional<std::string> xml = read_text(out);
  return xml ? read_kicad_netlist(*xml) : std::nullopt;
}

std::vector<fs::path> design_roots(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".kicad_pro") continue;
    fs::path root = it->path();
    // A design root is the .kicad_sch with the project's stem; projects without one are skipped.
    root.replace_extension(".kicad_sch");
    if (fs::is_regular_file(root, ec)) out.push_back(root);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> legacy_design_roots(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".pro") continue;
    fs::path root = it->path(), netlist = it->path();
    root.replace_extension(".sch");
    netlist.replace_extension(".net");
    // Legacy roots need both the .sch and the .net beside the project.
    if (fs::is_regular_file(root, ec) && fs::is_regular_file(netlist, ec)) out.push_back(root);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An empty whole counts as 100 percent, so zero of zero reads as full agreement.
double percent(size_t part, size_t whole) { return whole ? 100.0 * double(part) / double(whole) : 100.0; }

}  // namespace vexo::netcheck
