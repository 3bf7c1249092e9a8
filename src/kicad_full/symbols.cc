// Placed symbols: the placed unit and body style of the library symbol,
// pins, fields, the do-not-populate mark, all inside <g data-cref="REF">.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "kicad_full/draw.h"
#include "kicad_full/symbol.h"
#include "sheet/svg.h"

namespace vexo::kicad_full {

namespace {

using kicad_doc::Graphic;
using kicad_doc::LibSymbol;
using kicad_doc::LibUnit;
using kicad_doc::PlacedSymbol;
using kicad_doc::SymbolInstance;

// Takes the absolute angle modulo 180 and tests whether it lies strictly within 45 degrees of 90.
// For example, 270 folds to 90 and gives true, -90 folds to 90 and gives true, and 135 folds to
// 135 and gives false because |135-90| is not below 45.
bool quarter_turned(double angle) {
  const double a = std::fmod(std::fabs(angle), 180.0);
  return std::fabs(a - 90) < 45;
}

// The reference KiCad shows: the instance of this sheet when the file
// records one, else its first instance, else the Reference field.
std::string shown_reference(const kicad_doc::Document& doc, const PlacedSymbol& s,
                            const std::string& field_reference) {
  // The first choice is the symbol's own instance recorded for this file as root sheet, whose path
  // is "/" plus the document uuid; instances with an empty reference are passed over so a later
  // source can supply one.
  if (!doc.uuid.empty()) {
    const std::string root_path = "/" + doc.uuid;
    for (const auto& inst : s.instances)
      if (inst.path == root_path && !inst.reference.empty()) return inst.reference;
  }
  // The second choice is the document-wide symbol_instances table, keyed by "/" plus the placed
  // symbol's uuid.
  if (!s.uuid.empty()) {
    const std::string path = "/" + s.uuid;
    for (const auto& inst : doc.symbol_instances)
      if (inst.path == path && !inst.reference.empty()) return inst.reference;
  }
  // A child sheet drawn on its own does not know its path: its first
  // recorded instance is what KiCad shows for its first use.
  // An unannotated "R?" left by an earlier use is passed over for an
  // annotated one.
  const SymbolInstance* first = nullptr;
  // Returns the first non-empty reference not ending in '?'. For instances "R?" then "R5" the
  // result is "R5"; with only "R?" it is "R?"; with no non-empty reference it is the Reference
  // field's value.
  for (const auto& inst : s.instances) {
    if (inst.reference.empty()) continue;
    if (!inst.reference.ends_with('?')) return inst.reference;
    if (!first) first = &inst;
  }
  return first ? first->reference : field_reference;
}

// The value KiCad 6 shows: the root sheet's symbol_instances may give a
// placed symbol its own value (power symbols placed as "+3V3" from a "+3.3V"
// library symbol keep theirs there); else the Value field.
std::string shown_value(const kicad_doc::Document& doc, const PlacedSymbol& s) {
  // Uses the same table and key as the second lookup in shown_reference; entries with an empty
  // value are skipped.
  if (!s.uuid.empty()) {
    const std::string path = "/" + s.uuid;
    for (const auto& inst : doc.symbol_instances)
      if (inst.path == path && !inst.value.empty()) return inst.value;
  }
  // A symbol without a Value field shows an empty value.
  const kicad_doc::Field* value = kicad_doc::find_field(s.fields, "Value");
  return value ? value->value : std::string();
}

// Turns a 1-based unit into letters in bijective base 26, capped at four letters. Tracing 28: i=27
// gives 'B', then i=27/26-1=0 gives 'A', so the result is "AB". Unit 1 gives "A", unit 27 gives
// "AA", and units below 1 give "".
std::string unit_letters(int unit) {
  std::string s;
  int i = unit - 1;
  if (i < 0) return s;
  do {
    s.insert(s.begin(), static_cast<char>('A' + i % 26));
    i = i / 26 - 1;
  } while (i >= 0 && s.size() < 4);
  return s;
}

// Returns the highest unit number among the library units, and never less than 1, so units
// numbered 0 do not raise it.
int unit_count(const LibSymbol& lib) {
  int n = 1;
  for (const auto& u : lib.units) n = std::max(n, u.unit);
  return n;
}

// The unit and body style a placed symbol shows. Newer files may write 0
// for both and keep the unit in the symbol's instance.
struct Shown {
  // These defaults stand whenever the file writes 0 or a negative number.
  int unit = 1, body_style = 1;
};

// A positive unit on the placed symbol wins; otherwise the first instance with a positive unit is
// used. The body style has no instance fallback.
Shown shown_unit(const PlacedSymbol& s) {
  Shown shown;
  if (s.unit > 0)
    shown.unit = s.unit;
  else
    for (const auto& inst : s.instances)
      if (inst.unit > 0) {
        shown.unit = inst.unit;
        break;
      }
  if (s.body_style > 0) shown.body_style = s.body_style;
  return shown;
}

// A library unit or body style of 0 marks graphics and pins that every unit or every style draws.
bool unit_drawn(const LibUnit& u, const Shown& shown) {
  return (u.unit == 0 || u.unit == shown.unit) &&
         (u.body_style == 0 || u.body_style == shown.body_style);
}

// Built once per placed symbol in draw_symbols. The canvas pointer is only used to resolve
// sheet-level variables during text expansion.
struct SymbolContext {
  Canvas* canvas;
  const PlacedSymbol* placed;
  Shown shown;
  std::string reference;  // as shown, with the unit letter
  std::string value;      // as shown
};

// Variables resolve in this order: REFERENCE, UNIT and VALUE from the context, then the symbol's
// fields, then sheet and project variables. A field matches when the name equals its upper-cased
// name. Escaped names are unescaped after expansion, so they also apply to text that substituted
// values bring in.
std::string expand_for_symbol(const SymbolContext& sc, std::string_view text) {
  return unescape_names(expand_variables(text, [&](std::string_view name, std::string& value) {
    if (name == "REFERENCE") {
      value = sc.reference;
      return true;
    }
    if (name == "UNIT") {
      value = unit_letters(sc.shown.unit);
      return true;
    }
    if (name == "VALUE") {
      value = sc.value;
      return true;
    }
    for (const auto& f : sc.placed->fields) {
      std::string upper = f.name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper == name && upper != "REFERENCE") {
        value = f.value;
        return true;
      }
    }
    return sheet_variable(*sc.canvas, name, value);
  }));
}

void draw_body(Canvas& canvas, const LibSymbol& lib, const PlacedSymbol& s,
               const kicad_doc::Transform& t, const SymbolContext& sc) {
  // Background fills first, so outlines and pins are never hidden by them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& u : lib.units) {
      // Each unit is charged against the canvas budget before the drawn check, so skipped units
      // cost as much as drawn ones. Running out stops the rest of this symbol's body.
      if (!canvas.spend(1 + u.graphics.size() + u.pins.size())) return;
      if (!unit_drawn(u, sc.shown)) continue;
      for (const Graphic& g : u.graphics) {
        if (canvas.full()) return;
        const bool background = g.fill.type == kicad_doc::FillType::kBackground;
        // Pass 0 draws only background-filled graphics and pass 1 draws the rest.
        if ((pass == 0) != background) continue;
        if (g.kind == Graphic::Kind::kText) {
          if (g.effects.hide) continue;
          // Library texts keep KiCad's tenths of a degree in older files.
          const double angle = std::fabs(g.angle) >= 360 ? g.angle / 10 : g.angle;
          // The anchor is the text's first point moved into sheet coordinates; a text with no
          // points anchors at the transformed library origin.
          draw_owned_text(canvas.out, expand_for_symbol(sc, g.text), g.effects,
                          t.apply(g.points.empty() ? Point{} : g.points[0]), angle, s.placement,
                          colour_of(g.effects.color, colour::kBody));
          continue;
        }
        draw_graphic(canvas, g, &t, colour::kBody);
      }
    }
  }
}

void draw_pins(Canvas& canvas, const LibSymbol& lib, const PlacedSymbol& s,
               const kicad_doc::Transform& t, const SymbolContext& sc) {
  PinDrawing how;
  how.transform = &t;
  // An offset of zero or less draws names outside, beside the pin.
  how.names_inside = lib.pin_names_offset > 0;
  how.name_offset = lib.pin_names_offset;
  how.show_names = !lib.pin_names_hide;
  how.show_numbers = !lib.pin_numbers_hide;
  how.expand = [&](std::string_view text) { return expand_for_symbol(sc, text); };
  // The same per-unit charge is taken again here, separately from the body's two passes.
  for (const auto& u : lib.units) {
    if (!canvas.spend(1 + u.graphics.size() + u.pins.size())) return;
    if (!unit_drawn(u, sc.shown)) continue;
    for (const auto& pin : u.pins) {
      if (canvas.full()) return;
      std::string& out = canvas.out;
      // Every pin, hidden or not, gets a group carrying its number, its name unless that is empty
      // or "~", and its net looked up by pin number. Only visible pins get drawn content.
      out += "<g data-pin=\"";
      sheet::append_xml_escaped(out, pin.number);
      out += '"';
      if (!pin.name.empty() && pin.name != "~") {
        out += " data-pin-name=\"";
        sheet::append_xml_escaped(out, unescape_names(pin.name));
        out += '"';
      }
      if (auto it = s.pin_nets.find(pin.number); it != s.pin_nets.end())
        append_net(out, it->second);
      out += '>';
      if (!pin.hide) draw_pin(out, pin, how);
      out += "</g>";
    }
  }
}

void draw_fields(Canvas& canvas, const PlacedSymbol& s, const SymbolContext& sc) {
  for (const auto& f : s.fields) {
    if (canvas.full()) return;
    // Hidden fields and fields with no recorded position are skipped.
    if (f.effects.hide || !f.has_at) continue;
    std::string text;
    std::string_view colour = colour::kField;
    // The reference is taken as shown, with its unit letter and without expansion. The Value field
    // expands the shown value rather than the field's own text.
    if (f.name == "Reference") {
      text = sc.reference;
      colour = colour::kReference;
    } else if (f.name == "Value") {
      text = expand_for_symbol(sc, sc.value);
      colour = colour::kValue;
    } else {
      text = expand_for_symbol(sc, f.value);
    }
    // With show_name set, an empty value still draws as "Name: ".
    if (f.show_name) text = f.name + ": " + text;
    if (text.empty()) continue;
    draw_owned_text(canvas.out, text, f.effects, f.at, f.angle, s.placement,
                    colour_of(f.effects.color, colour));
  }
}

// KiCad crosses out a do-not-populate part over its body.
void draw_dnp(Canvas& canvas, const LibSymbol& lib, const SymbolContext& sc,
              const kicad_doc::Transform& t) {
  // The box spans every point of the non-text graphics of the drawn units, after the symbol's
  // transform; pins and texts do not widen it. With no points the bounds stay infinite, the check
  // below fails and nothing is drawn.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto widen = [&](Point p) {
    const Point q = t.apply(p);
    x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
  };
  for (const auto& u : lib.units) {
    if (!canvas.spend(1 + u.graphics.size() + u.pins.size())) return;
    if (!unit_drawn(u, sc.shown)) continue;
    for (const auto& g : u.graphics)
      if (g.kind != Graphic::Kind::kText)
        for (Point p : g.points) widen(p);
  }
  if (!(x0 <= x1 && y0 <= y1)) return;
  append_polyline(canvas.out, {{x0, y0}, {x1, y1}}, colour::kDnp, 0.6);
  append_polyline(canvas.out, {{x0, y1}, {x1, y0}}, colour::kDnp, 0.6);
}

}  // namespace

void draw_owned_text(std::string& out, std::string_view text, const kicad_doc::Effects& effects,
                     Point anchor, double angle, const kicad_doc::Placement& placement,
                     std::string_view colour) {
  if (text.empty()) return;
  size_t lines = 1;
  double w = 0;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    // With npos as the count, substr takes the rest of the text.
    const std::string_view line =
        text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    w = std::max(
        w, text_width(strip_markup(line), effects.size_w > 0 ? effects.size_w : effects.size_h));
    if (nl == std::string_view::npos) break;
    ++lines;
    start = nl + 1;
  }
  // For example, three lines at size 1.27 give 1.27 × (1 + 1.62 × 2) = 5.3848.
  const double h = effects.size_h * (1 + 1.62 * static_cast<double>(lines - 1));
  // The text's box around its anchor, in the symbol's frame (y down).
  double bx0 = -w / 2, bx1 = w / 2, by0 = -h / 2, by1 = h / 2;
  // Justification places the box relative to the anchor: left-justified text of width 4 spans 0 to
  // 4, so its centre sits 2 units right of the anchor before rotation.
  if (effects.h == kicad_doc::HJustify::kLeft) bx0 = 0, bx1 = w;
  if (effects.h == kicad_doc::HJustify::kRight) bx0 = -w, bx1 = 0;
  if (effects.v == kicad_doc::VJustify::kTop) by0 = 0, by1 = h;
  if (effects.v == kicad_doc::VJustify::kBottom) by0 = -h, by1 = 0;
  const bool text_vertical = quarter_turned(angle);
  // Only the placement's rotation and mirror apply, about the origin, because the result is an
  // offset added to the anchor.
  const kicad_doc::Transform t(kicad_doc::Placement{0, 0, placement.angle, placement.mirror});
  double cx = 0, cy = 0;
  // The box centre is the mean of two opposite corners after the quarter turn, the y flip and the
  // placement.
  for (Point corner : {Point{bx0, by0}, Point{bx1, by1}}) {
    // A vertical text's box turns a quarter counter-clockwise about its anchor.
    Point local = text_vertical ? Point{corner.y, -corner.x} : corner;
    const Point placed = t.offset({local.x, -local.y});
    cx += placed.x / 2;
    cy += placed.y / 2;
  }
  TextSpec spec = text_spec(effects, {anchor.x + cx, anchor.y + cy},
                            text_vertical != quarter_turned(placement.angle) ? 90 : 0);
  spec.h = kicad_doc::HJustify::kCenter;
  spec.v = kicad_doc::VJustify::kCenter;
  append_text(out, text, spec, colour);
}

void draw_symbols(Canvas& canvas) {
  const kicad_doc::Document& doc = *canvas.doc;
  const kicad_doc::Library library(doc.lib_symbols);
  std::unordered_map<const LibSymbol*, int> unit_counts;
  for (const PlacedSymbol& s : doc.symbols) {
    if (canvas.full()) return;
    const kicad_doc::Field* ref_field = nullptr;
    // If there are several Reference fields, the last one wins.
    for (const auto& f : s.fields)
      if (f.name == "Reference") ref_field = &f;
    // The group's data-cref holds this raw field value, not the shown reference with its unit
    // letter.
    const std::string cref = ref_field ? ref_field->value : std::string();
    const LibSymbol* lib = library.find(s);
    // A library symbol with no units of its own that extends another is drawn from the parent,
    // looked up by its exact name.
    if (lib && lib->units.empty() && !lib->extends.empty())
      if (const LibSymbol* parent = library.exact(lib->extends)) lib = parent;

    SymbolContext sc{&canvas, &s, shown_unit(s), shown_reference(doc, s, cref),
                     shown_value(doc, s)};
    if (lib && !unit_counts.contains(lib)) unit_counts[lib] = unit_count(*lib);
    // The unit letter is added only for symbols with more than one unit: unit 2 of "U1" shows as
    // "U1B".
    if (lib && unit_counts[lib] > 1) sc.reference += unit_letters(sc.shown.unit);

    std::string& out = canvas.out;
    out += "<g data-cref=\"";
    sheet::append_xml_escaped(out, cref);
    out += "\">";
    // The body, pins and do-not-populate cross need both a library symbol and a position. Fields
    // are drawn regardless, and pins come after the body so they sit above it.
    if (lib && s.has_at) {
      const kicad_doc::Transform t(s.placement);
      draw_body(canvas, *lib, s, t, sc);
      draw_pins(canvas, *lib, s, t, sc);
      if (s.dnp) draw_dnp(canvas, *lib, sc, t);
    }
    draw_fields(canvas, s, sc);
    canvas.out += "</g>";
  }
}

}  // namespace vexo::kicad_full
