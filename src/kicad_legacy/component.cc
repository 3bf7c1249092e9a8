// Placed symbols ($Comp … $EndComp) and the library symbols they draw.

#include <cmath>
#include <set>
#include <unordered_map>

#include "kicad_doc/placement.h"
#include "kicad_legacy/fields.h"
#include "kicad_legacy/kicad_legacy.h"
#include "kicad_legacy/sheet_items.h"

namespace vexo::kicad_legacy {

namespace {

using kicad_doc::LibSymbol;
using kicad_doc::PlacedSymbol;
using kicad_doc::Point;
using Words = std::vector<std::string>;

// A sheet of unknown symbols gets a few lines, not thousands.
constexpr size_t kMaxWarnings = 20;

// F n "text" H|V x y size flags hjust vjust+style ["name"]. Flags 0001
// hide the field; H/V and the position are relative to the unturned
// symbol (the position is placed by read_component).
kicad_doc::Field placed_field_of(const Words& w) {
  kicad_doc::Field f;
  f.id = int_of(word_at(w, 1), -1);
  f.name = field_name(f.id, word_at(w, 10));
  f.value = overbar_markup(word_at(w, 2));
  f.angle = word_at(w, 3) == "V" ? 90 : 0;
  f.at = {mm_of(word_at(w, 4)), mm_of(word_at(w, 5))};
  f.has_at = true;
  f.effects.size_h = f.effects.size_w = mm_of(word_at(w, 6));
  f.effects.hide = (int_of(word_at(w, 7)) & 1) != 0;
  f.effects.h = h_justify(word_at(w, 8));
  apply_style(word_at(w, 9), f.effects);
  return f;
}

// The value of KEY="VALUE" among the words of an AR line; empty when absent.
std::string ar_value(std::string_view line, std::string_view key) {
  const std::string needle = std::string(key) + "=\"";
  const size_t at = line.find(needle);
  if (at == std::string_view::npos) return {};
  const size_t start = at + needle.size();
  const size_t end = line.find('"', start);
  return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// AR Path="/SHEET…/COMPONENT" Ref="R1" Part="1": the reference in one sheet
// instance. The model keys instances by the path of sheets below the root,
// without the symbol's own timestamp.
kicad_doc::SymbolInstance instance_of(std::string_view line) {
  kicad_doc::SymbolInstance instance;
  const std::string path = ar_value(line, "Path");
  instance.path = "/" + std::string(kLegacyRootUuid);
  size_t start = path.find_first_not_of('/');
  while (start != std::string::npos) {
    const size_t slash = path.find('/', start);
    if (slash == std::string::npos) break;  // the last part is the symbol itself
    instance.path += "/" + uuid_of_timestamp(path.substr(start, slash - start));
    start = path.find_first_not_of('/', slash);
  }
  instance.reference = ar_value(line, "Ref");
  instance.unit = int_of(ar_value(line, "Part"), 0);
  return instance;
}

// A library symbol under `name` standing for one the cache lacks: KiCad's
// square with "??" in it.
LibSymbol unknown_symbol(const std::string& name) {
  LibSymbol s;
  s.name = name;
  kicad_doc::LibUnit& unit = s.units.emplace_back();
  kicad_doc::Graphic box;
  box.kind = kicad_doc::Graphic::Kind::kRectangle;
  box.points = {{-5.08, 5.08}, {5.08, -5.08}};
  unit.graphics.push_back(box);
  kicad_doc::Graphic marks;
  marks.kind = kicad_doc::Graphic::Kind::kText;
  marks.text = "??";
  marks.points = {{0, 0}};
  marks.effects.size_h = marks.effects.size_w = 3.81;
  unit.graphics.push_back(std::move(marks));
  return s;
}

}  // namespace

std::vector<std::string> cache_names(const std::string& lib_id) {
  std::vector<std::string> names = {lib_id};
  const size_t colon = lib_id.find(':');
  if (colon != std::string::npos) {
    std::string flat = lib_id;
    for (char& c : flat)
      if (c == ':' || c == '/') c = '_';
    names.push_back(flat);
    names.push_back(lib_id.substr(colon + 1));
  }
  return names;
}

namespace {

// KiCad 5 joined a power symbol's net by its hidden power pin's name, and
// later KiCad names it by the value: a legacy power symbol whose value
// differs from that name ("+3,3V" on a "+3.3V" pin) takes the pin's name as
// its value, as KiCad does when it opens the sheet, so both join one net.
void match_power_values(kicad_doc::Document& doc) {
  const kicad_doc::Library library(doc.lib_symbols);
  for (PlacedSymbol& placed : doc.symbols) {
    const LibSymbol* lib = library.exact(placed.lib_id);
    if (!lib || !lib->power) continue;
    const kicad_doc::Pin* power_pin = nullptr;
    for (const kicad_doc::LibUnit& unit : lib->units)
      for (const kicad_doc::Pin& pin : unit.pins)
        if (!power_pin && pin.hide && pin.electrical_type == "power_in") power_pin = &pin;
    if (!power_pin || power_pin->name.empty()) continue;
    for (kicad_doc::Field& f : placed.fields)
      if (f.name == "Value") f.value = power_pin->name;
  }
}

}  // namespace

kicad_doc::Placement placement_of_matrix(double x, double y, const int matrix[4]) {
  // Try every quarter turn with and without a mirror: the one whose
  // transform of the unit vectors matches the matrix.
  for (const kicad_doc::Mirror mirror : {kicad_doc::Mirror::kNone, kicad_doc::Mirror::kX}) {
    for (int quarter = 0; quarter < 4; ++quarter) {
      const kicad_doc::Placement candidate{0, 0, 90.0 * quarter, mirror};
      const kicad_doc::Transform t(candidate);
      const Point ex = t.offset({1, 0}), ey = t.offset({0, 1});
      if (std::lround(ex.x) == matrix[0] && std::lround(ey.x) == matrix[1] &&
          std::lround(ex.y) == matrix[2] && std::lround(ey.y) == matrix[3])
        return {x, y, candidate.angle, mirror};
    }
  }
  return {x, y, 0, kicad_doc::Mirror::kNone};
}

PlacedSymbol read_component(LineReader& lines) {
  PlacedSymbol s;
  std::string l_reference;
  bool has_reference_field = false;
  Words w;
  std::string_view line;
  int matrix[4] = {1, 0, 0, -1};
  while (lines.peek(line)) {
    // An unterminated component ends where the next block starts.
    if (line.starts_with("$") && !line.starts_with("$EndComp")) break;
    lines.next(line);
    split_words(line, w);
    const std::string_view key = word_at(w, 0);
    if (key == "$EndComp") break;
    if (key == "L") {
      s.lib_id = std::string(word_at(w, 1));
      l_reference = std::string(word_at(w, 2));
    } else if (key == "U") {
      s.unit = std::max(1, int_of(word_at(w, 1), 1));
      s.body_style = std::max(1, int_of(word_at(w, 2), 1));
      s.uuid = uuid_of_timestamp(word_at(w, 3));
    } else if (key == "P") {
      s.placement.x = mm_of(word_at(w, 1));
      s.placement.y = mm_of(word_at(w, 2));
      s.has_at = true;
    } else if (key == "AR") {
      if (s.instances.size() < 256) s.instances.push_back(instance_of(line));
    } else if (key == "F") {
      s.fields.push_back(placed_field_of(w));
      has_reference_field |= s.fields.back().id == 0;
    } else if (w.size() == 4 && !line.empty() && (line[0] == '\t' || line[0] == ' ')) {
      for (int i = 0; i < 4; ++i) matrix[i] = int_of(w[static_cast<size_t>(i)]);
    }
  }
  s.placement = placement_of_matrix(s.placement.x, s.placement.y, matrix);
  // Field positions are written as if the symbol were not turned: the
  // model keeps them where they are drawn.
  for (kicad_doc::Field& f : s.fields) {
    const double dx = f.at.x - s.placement.x, dy = f.at.y - s.placement.y;
    f.at = {s.placement.x + matrix[0] * dx + matrix[1] * dy,
            s.placement.y + matrix[2] * dx + matrix[3] * dy};
  }
  if (!has_reference_field && !l_reference.empty()) {
    kicad_doc::Field ref;
    ref.id = 0;
    ref.name = "Reference";
    ref.value = l_reference;
    ref.effects.hide = true;
    s.fields.insert(s.fields.begin(), std::move(ref));
  }
  return s;
}

void attach_symbols(kicad_doc::Document& doc, const std::vector<LibSymbol>& cache,
                    bool report_each, std::vector<std::string>& warnings) {
  std::unordered_map<std::string_view, const LibSymbol*> by_name;
  for (const LibSymbol& s : cache) by_name.emplace(s.name, &s);
  std::set<std::string> attached;
  for (const PlacedSymbol& placed : doc.symbols) {
    if (!attached.insert(placed.lib_id).second) continue;
    const LibSymbol* found = nullptr;
    for (const std::string& name : cache_names(placed.lib_id)) {
      if (const auto it = by_name.find(name); it != by_name.end()) {
        found = it->second;
        break;
      }
    }
    if (found) {
      LibSymbol& copy = doc.lib_symbols.emplace_back(*found);
      copy.name = placed.lib_id;
      continue;
    }
    doc.lib_symbols.push_back(unknown_symbol(placed.lib_id));
    const kicad_doc::Field* ref = kicad_doc::find_field(placed.fields, "Reference");
    if (report_each && warnings.size() < kMaxWarnings)
      warnings.push_back("symbol " + placed.lib_id + " (" + (ref ? ref->value : "?") +
                         ") is not in the symbol cache: drawn as a box");
  }
  match_power_values(doc);
}

}  // namespace vexo::kicad_legacy
