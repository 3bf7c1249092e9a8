// A KiCad drawing sheet (.kicad_wks, and the older page_layout form): the
// frame, title block and decorations a project draws on every page, read
// into plain records for the full drawing to place on a page.
//
// Positions are millimetres from one corner of the page's drawing area (the
// page less its margins), as written; the drawing turns them into page
// points. The reader never fails: an empty, unreadable or foreign text is a
// sheet with no items, not marked as read (KiCad draws its default sheet in
// place of one it cannot read, and nothing for one read without items).

#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kicad_doc/kicad_doc.h"

namespace vexo::kicad_wks {

using sheet::Point;

// The corner of the drawing area a position is measured from; x grows
// away from the corner's side, y away from its edge.
enum class Corner : uint8_t { kRightBottom, kRightTop, kLeftBottom, kLeftTop };

struct Position {
  Point at;
  Corner corner = Corner::kRightBottom;
};

// Which pages draw an item.
enum class Pages : uint8_t { kAll, kFirstOnly, kNotFirst };

// (setup …): the defaults items fall back to, and the page margins.
struct Setup {
  double text_w = 1.5, text_h = 1.5;
  double line_width = 0.15;
  double text_line_width = 0.15;
  double left = 10, right = 10, top = 10, bottom = 10;
};

// One item: line, rect, tbtext, polygon or bitmap. Repeated items are
// drawn `repeat` times, each `step` further (in the corner's directions)
// and, for texts, with the last character of the text raised by
// `label_step`.
struct Item {
  enum class Kind : uint8_t { kLine, kRect, kText, kPolygon, kBitmap };
  Kind kind = Kind::kLine;
  Position start;            // lines, rects; the position of texts, polygons, bitmaps
  Position end;              // lines, rects
  int repeat = 1;            // at least 1, at most kMaxRepeat
  Point step;
  int label_step = 1;
  double line_width = 0;     // 0: the setup's
  Pages pages = Pages::kAll;
  // Texts: as written, legacy %-codes already turned into ${…} variables.
  std::string text;
  double size_w = 0, size_h = 0;  // 0: the setup's
  bool bold = false, italic = false;
  kicad_doc::HJustify h = kicad_doc::HJustify::kLeft;
  kicad_doc::VJustify v = kicad_doc::VJustify::kCenter;
  double angle = 0;          // texts and polygons, degrees counter-clockwise
  double max_len = 0, max_height = 0;  // texts shrink to fit; 0: no limit
  // Polygons: outlines relative to the position, each drawn filled.
  std::vector<std::vector<Point>> outlines;
  // Bitmaps: the PNG bytes and the scale.
  std::string png;
  double scale = 1;
};

inline constexpr int kMaxRepeat = 1000;

struct DrawingSheet {
  Setup setup;
  std::vector<Item> items;  // file order, which is drawing order
  bool read = false;        // the text held a drawing sheet
};

// The drawing sheet of a .kicad_wks text. Never fails (see above).
DrawingSheet read_drawing_sheet(std::string_view text);

}  // namespace vexo::kicad_wks
