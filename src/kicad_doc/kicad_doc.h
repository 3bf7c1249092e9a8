// The KiCad document model: everything of one .kicad_sch that the metadata,
// the drawings, the annotation and the nets read, built once from the
// S-expression tree of the file.
//
// Records are plain: texts are owned (escapes resolved), numbers are sheet
// millimetres as written (library symbol geometry keeps KiCad's y-up library
// coordinates; placed geometry is y down), lists keep file order. The builder
// never fails: a missing item is an empty list, a missing field its default,
// and an unreadable number reads as its default. It reads only fixed paths of
// the tree, so any nesting depth costs nothing, and what it keeps is bounded
// by what the text holds.
//
// The `net` members are empty after the build; the net computation fills
// them for the drawings to mark.

#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sheet/sheet.h"

namespace vexo::sexpr {
class Node;
}

namespace vexo::kicad_doc {

using sheet::Point;

// (color R G B A): 0–255 channels, alpha 0–1. KiCad writes 0 0 0 0 for "use
// the default colour"; `set` is false then and when no colour was written.
struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  bool set = false;
};

enum class StrokeType : uint8_t { kDefault, kSolid, kDash, kDot, kDashDot, kDashDotDot };

// (stroke (width W) (type T) (color …)); width 0 means the default width.
struct Stroke {
  double width = 0;
  StrokeType type = StrokeType::kDefault;
  Color color;
};

enum class FillType : uint8_t { kNone, kOutline, kBackground, kColor };

// (fill (type T) (color …)); KiCad 6's "none"/"outline"/"background" and
// later "color".
struct Fill {
  FillType type = FillType::kNone;
  Color color;
};

enum class HJustify : uint8_t { kCenter, kLeft, kRight };
enum class VJustify : uint8_t { kCenter, kTop, kBottom };

// (effects (font (face F) (size H W) (thickness T) bold italic (color …))
//          (justify left|right top|bottom mirror) hide)
// Members are ordered for size: a large sheet holds tens of thousands.
struct Effects {
  std::string face;            // empty: KiCad's default font
  double size_h = 1.27;        // glyph height
  double size_w = 1.27;
  double thickness = 0;        // 0: default for the size
  double line_spacing = 1;
  Color color;
  HJustify h = HJustify::kCenter;
  VJustify v = VJustify::kCenter;
  bool bold = false, italic = false;
  bool mirror = false;
  // Hidden by any form: "(hide yes)" in the effects or the owning property,
  // or the bare word "hide" of older files.
  bool hide = false;
  // Hidden only by the bare word "hide" (files before KiCad 8): the plain
  // metadata still widens the view box for such texts, as it always has.
  bool hide_bare_only = false;
};

// (property "NAME" "VALUE" (id N) (at X Y A) (effects …)).
struct Field {
  std::string name;
  std::string value;
  Point at;                  // sheet position for placed items; library coords in lib symbols
  double angle = 0;
  Effects effects;           // effects.hide also covers a property-level (hide yes)
  int id = -1;               // -1 when not written (KiCad 7 and later)
  bool has_at = false;
  bool show_name = false;
};

// Where a library symbol, label or sheet item sits: (at X Y A) and mirror.
enum class Mirror : uint8_t { kNone, kX, kY };

// A library graphic item. Points by kind:
//   rectangle: start, end; circle: centre (radius below); arc: start, mid,
//   end; polyline and bezier: their points; text: its position; text box:
//   start, end (the box's opposite corners).
struct Graphic {
  enum class Kind { kRectangle, kCircle, kArc, kPolyline, kBezier, kText, kTextBox };
  Kind kind = Kind::kPolyline;
  std::vector<Point> points;
  double radius = 0;         // circles
  Stroke stroke;
  Fill fill;
  std::string text;          // texts and text boxes
  double angle = 0;          // texts and text boxes
  Effects effects;           // texts and text boxes
};

enum class PinShape : uint8_t {
  kLine, kInverted, kClock, kInvertedClock, kInputLow, kClockLow, kOutputLow,
  kEdgeClockHigh, kNonLogic
};

// A library pin: (pin TYPE SHAPE (at X Y A) (length L) hide (name …) (number …)).
struct Pin {
  std::string electrical_type;  // "input", "passive", "power_in", …
  PinShape shape = PinShape::kLine;
  std::string shape_name;       // as written ("line", "inverted", …)
  Point at;                     // connection point, library coordinates (y up)
  double angle = 0;             // degrees; the pin runs from `at` this way
  double length = 2.54;
  std::string name;
  std::string number;
  Effects name_effects;
  Effects number_effects;
  bool hide = false;
};

// One unit/body style of a library symbol: the nested (symbol "NAME_U_B").
// Unit 0 holds what every unit shares; body style 1 is the normal body, 2
// the De Morgan one, 0 both. Items written directly in the library symbol
// (not in a unit) form a leading unit 0, body style 0.
struct LibUnit {
  std::string name;
  int unit = 0;
  int body_style = 0;
  std::vector<Graphic> graphics;  // file order
  std::vector<Pin> pins;          // file order
};

// One entry of lib_symbols.
struct LibSymbol {
  std::string name;                // full name, e.g. "Device:R"
  std::string extends;             // parent symbol name; empty when none
  bool power = false;              // (power)
  double pin_names_offset = 0.508; // (pin_names (offset …))
  bool pin_names_hide = false;
  bool pin_numbers_hide = false;
  bool in_bom = true, on_board = true;
  std::vector<Field> fields;
  std::vector<LibUnit> units;      // file order
};

// A library symbol placed on the sheet.
struct Placement {
  double x = 0, y = 0;
  double angle = 0;  // degrees
  Mirror mirror = Mirror::kNone;
};

// (instances (project "P" (path "/…" (reference "R1") (unit 1)))), and the
// entries of KiCad 6's top-level symbol_instances.
struct SymbolInstance {
  std::string project;
  std::string path;
  std::string reference;
  int unit = 0;
  std::string value, footprint;  // symbol_instances only
};

struct PlacedSymbol {
  std::string lib_id;
  std::string lib_name;          // empty when not written
  Placement placement;
  bool has_at = false;
  int unit = 1;
  int body_style = 1;            // (convert N) or (body_style N)
  bool in_bom = true, on_board = true, dnp = false;
  std::string uuid;
  std::vector<Field> fields;     // file order
  std::vector<SymbolInstance> instances;
  // Pin number → net name; filled by the net computation.
  std::map<std::string, std::string> pin_nets;
};

// A wire or a bus: (wire (pts (xy …) …) (stroke …)).
struct Line {
  std::vector<Point> points;
  Stroke stroke;
  std::string uuid;
  std::string net;
};

struct BusEntry {
  Point at;
  Point size;  // the entry runs from `at` to `at` + size
  Stroke stroke;
  std::string net;
};

struct Junction {
  Point at;
  bool has_at = false;
  double diameter = 0;  // 0: default
  Color color;
  std::string net;
};

struct NoConnect {
  Point at;
  std::string net;
};

enum class LabelKind { kLocal, kGlobal, kHierarchical, kDirective };

// label, global_label, hierarchical_label and directive_label.
struct Label {
  LabelKind kind = LabelKind::kLocal;
  std::string text;
  Point at;
  double angle = 0;
  bool has_at = false;
  std::string shape;           // input, output, bidirectional, tri_state, passive, dot, round, …
  double length = 0;           // directive labels
  Effects effects;
  std::vector<Field> fields;   // e.g. Intersheetrefs on global labels
  std::string uuid;
  std::string net;
};

// A pin on a child-sheet box: (pin "NAME" SHAPE (at X Y A) (effects …)).
struct SheetPin {
  std::string name;
  std::string shape;  // input, output, bidirectional, tri_state, passive
  Point at;
  double angle = 0;
  Effects effects;
  std::string uuid;
  std::string net;
};

// (instances (project "P" (path "/…" (page "2")))) of a child sheet, and the
// entries of the top-level sheet_instances.
struct SheetInstance {
  std::string project;
  std::string path;
  std::string page;
};

struct ChildSheet {
  Point at;
  bool has_at = false;
  Point size;
  bool has_size = false;
  Stroke stroke;
  Fill fill;
  std::string uuid;
  std::vector<Field> fields;  // Sheetname / Sheetfile (ids 0 / 1 in older files)
  std::vector<SheetPin> pins;
  std::vector<SheetInstance> instances;
};

// A free text: (text "T" (at X Y A) (effects …)).
struct Text {
  std::string text;
  Point at;
  double angle = 0;
  Effects effects;
};

// (text_box "T" (at X Y A) (size W H) (stroke …) (fill …) (effects …)); KiCad 7
// writes (start)/(end) instead of at/size, read into the same fields.
struct TextBox {
  std::string text;
  Point at;
  Point size;
  double angle = 0;
  // (margins L T R B) between the box and its text; absent in KiCad 7 files.
  std::array<double, 4> margins{};
  bool has_margins = false;
  Stroke stroke;
  Fill fill;
  Effects effects;
};

// (bus_alias "NAME" (members "A" "B[0..3]" …)): a name for a group of nets
// that group bus names may use.
struct BusAlias {
  std::string name;
  std::vector<std::string> members;
};

struct Image {
  Point at;
  double scale = 1;
  std::string data;  // base64 PNG, the pieces joined
};

struct TitleBlock {
  std::string title, date, rev, company;
  std::array<std::string, 9> comments;  // comment 1 … 9
};

struct Paper {
  std::string size = "A4";   // A0–A5, A–E, USLetter, USLegal, USLedger, User, …
  double width = 0, height = 0;  // user size only
  bool portrait = false;
};

// One .kicad_sch.
struct Document {
  int version = 0;
  std::string generator;
  std::string uuid;
  Paper paper;
  TitleBlock title_block;
  std::vector<LibSymbol> lib_symbols;
  std::vector<PlacedSymbol> symbols;
  std::vector<Line> wires;
  std::vector<Line> buses;
  std::vector<BusEntry> bus_entries;
  std::vector<Junction> junctions;
  std::vector<NoConnect> no_connects;
  std::vector<Label> labels;              // file order, all kinds
  std::vector<ChildSheet> sheets;
  std::vector<Text> texts;
  std::vector<TextBox> text_boxes;
  std::vector<Graphic> graphics;          // free polylines, rectangles, circles, arcs, beziers
  std::vector<Image> images;
  std::vector<SheetInstance> sheet_instances;
  std::vector<SymbolInstance> symbol_instances;  // KiCad 6
  std::vector<BusAlias> bus_aliases;
  size_t source_bytes = 0;                // length of the text read, for work budgets
  bool too_large = false;                 // the text could not be read (4 GiB or more)
};

// The document of a whole .kicad_sch text. Items are taken from the
// top-level kicad_sch list; a text without one (a fragment) is read as if its
// top-level lists stood inside one. Never fails.
Document build_document(std::string_view text);

// As above from a tree already read (its text must still be alive).
Document build_document(sexpr::Node root);

// Lookup of library symbols by the names placed symbols use.
class Library {
 public:
  explicit Library(const std::vector<LibSymbol>& symbols);
  // The first library symbol named exactly `name`; nullptr when none.
  const LibSymbol* exact(std::string_view name) const;
  // What a placed symbol draws: its lib_name when the library has exactly
  // that name, else its lib_id exactly, else the first symbol whose short
  // name (short_symbol_name) equals the lib_id's; nullptr when none.
  const LibSymbol* find(const PlacedSymbol& placed) const;
  // As find without the short-name step.
  const LibSymbol* find_exact(const PlacedSymbol& placed) const;

 private:
  const std::vector<LibSymbol>* symbols_;
  std::unordered_map<std::string_view, size_t> by_name_;
  std::unordered_map<std::string, size_t> by_short_name_;
};

// The part after the last colon, without a trailing "_" + digits suffix:
// Lib:R_1 → R, Lib:R_Small → R_Small, Lib:R_ → R_.
std::string short_symbol_name(std::string_view name);

// KiCad's mark of a virtual symbol (power symbols, flags, logos, also those
// whose library symbol lacks the power flag): a reference beginning with
// '#'. Such a symbol is no part, though its pins still join nets.
inline bool is_virtual_reference(std::string_view reference) {
  return reference.starts_with('#');
}

// The value of the first field named `name`; nullptr when none.
const Field* find_field(const std::vector<Field>& fields, std::string_view name);

}  // namespace vexo::kicad_doc
