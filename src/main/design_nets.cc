/*
 * Builds the JSON net index from a loaded design. For each sheet instance in page order that has
 * no problem, collect_instance adds that instance's nets and pins to a map keyed by net name, and
 * design_net_index then writes the map as nested JSON objects. Designs that are not KiCad, or
 * whose nets were not traced, give "{}". std::map keeps nets in name order, while each net's
 * instances stay in the page order they were appended in.
 */
#include "main/design_nets.h"

#include <map>
#include <vector>

#include "kicad_nets/kicad_nets.h"
#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::cli {
namespace {

// Per net, the instances holding it in page order, each with its pins as
// flat ("REF.pin", name) pairs.
using NetSheets = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Each net of the instance is first inserted with an empty list, so nets touching no part still
// list it. Each pin that has a net then adds two strings, "REF.pin" and its name, with "~" written
// as empty: U1 pin 2 named "~" gives "U1.2","". Pins with no net are skipped.
void collect_instance(const kicad_nets::DesignNets& traced, const std::string& path,
                      const std::string& key, std::map<std::string, NetSheets>& index) {
  std::map<std::string, std::vector<std::string>> pins;
  for (const std::string& net : traced.instance_nets(path)) pins[net];
  for (const kicad_nets::PinNet& p : traced.instance_pins(path)) {
    if (p.net.empty()) continue;
    std::vector<std::string>& list = pins[p.net];
    list.push_back(p.reference + "." + p.pin);
    list.push_back(p.name == "~" ? std::string() : p.name);
  }
  // The instance is appended after earlier instances in each net's list, which keeps page order.
  for (auto& [net, list] : pins) index[net].emplace_back(key, std::move(list));
}

// Each string goes through decode_utf8_lossy before JSON escaping, so any bytes in names still
// give valid JSON strings.
void append_strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    sheet::append_json_string(out, sheet::decode_utf8_lossy(list[i]));
  }
  out += ']';
}

}  // namespace

std::string design_net_index(const LoadedDesign& loaded) {
  if (!loaded.design.is_kicad) return "{}";
  const kicad_nets::DesignNets* traced = kicad_nets::traced_design(loaded.nets);
  if (!traced) return "{}";
  std::map<std::string, NetSheets> index;
  for (size_t i : loaded.design.page_order) {
    const kicad_design::SheetInstance& in = loaded.design.instances[i];
    // Instances with a recorded problem are left out of the index entirely.
    if (in.problem.empty()) collect_instance(*traced, in.path, instance_key(loaded.design, i), index);
  }
  std::string out = "{";
  bool first = true;
  for (const auto& [net, sheets] : index) {
    if (!first) out += ',';
    first = false;
    sheet::append_json_string(out, sheet::decode_utf8_lossy(net));
    out += ":{";
    for (size_t s = 0; s < sheets.size(); ++s) {
      if (s) out += ',';
      // Instance keys are written without the lossy decoding applied to net names and pin strings.
      sheet::append_json_string(out, sheets[s].first);
      out += ':';
      append_strings(out, sheets[s].second);
    }
    out += '}';
  }
  return out + "}";
}

}  // namespace vexo::cli
