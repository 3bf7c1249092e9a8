// read_drawing_sheet: the items of a .kicad_wks text, as KiCad 5 to 9 write
// them.

#include <algorithm>
#include <cmath>

#include "kicad_wks/kicad_wks.h"
#include "sexpr/tree.h"
#include "sheet/text.h"

namespace vexo::kicad_wks {
namespace {

using sexpr::Node;

// A missing child, a missing number or a non-finite one (NaN, infinity) all give `fallback`; range
// checks are left to callers.
double number_or(Node list, std::string_view keyword, double fallback) {
  const double v = list.child(keyword).number_at(1, fallback);
  return std::isfinite(v) ? v : fallback;
}

// A missing list gives the default Position; non-finite coordinates become 0, and a corner word
// that is absent or unknown leaves the default corner.
Position position_of(Node list) {
  Position p;
  if (!list) return p;
  p.at = {list.number_at(1), list.number_at(2)};
  if (!std::isfinite(p.at.x)) p.at.x = 0;
  if (!std::isfinite(p.at.y)) p.at.y = 0;
  const std::string_view corner = list.at(3).raw();
  if (corner == "rtcorner") p.corner = Corner::kRightTop;
  else if (corner == "lbcorner") p.corner = Corner::kLeftBottom;
  else if (corner == "ltcorner") p.corner = Corner::kLeftTop;
  return p;
}

// Older drawing sheets name their fields with %-codes.
std::string legacy_codes_to_variables(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    // The code character is consumed here, so a '%' that ends the text is copied as a plain
    // character by the branch above.
    const char code = text[++i];
    switch (code) {
      case '%': out += '%'; break;
      case 'K': out += "${KICAD_VERSION}"; break;
      case 'Z': out += "${PAPER}"; break;
      case 'Y': out += "${COMPANY}"; break;
      case 'D': out += "${ISSUE_DATE}"; break;
      case 'R': out += "${REVISION}"; break;
      case 'S': out += "${#}"; break;
      case 'N': out += "${##}"; break;
      case 'F': out += "${FILENAME}"; break;
      case 'L': out += "${LAYER}"; break;
      case 'P': out += "${SHEETPATH}"; break;
      case 'T': out += "${TITLE}"; break;
      case 'C':
        // Only digits 0 to 8 are accepted, so adding one gives COMMENT1 to COMMENT9; for example
        // %C3 becomes ${COMMENT4}. Any other character after %C leaves "%C" and is copied on the
        // next turn.
        if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '8') {
          out += "${COMMENT";
          out += static_cast<char>(text[++i] + 1);
          out += '}';
        } else {
          out += "%C";
        }
        break;
      default:
        out += '%';
        out += code;
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes written as hexadecimal pairs separated by blanks (KiCad's pngdata).
void append_hex_bytes(std::string_view text, std::string& out) {
  // `high` holds the first digit of a pair until its second arrives; any non-hex character resets
  // it, so "89 50" gives two bytes but "8 9" gives none.
  int high = -1;
  for (char c : text) {
    const int v = hex_value(c);
    if (v < 0) {
      high = -1;
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
}

// The PNG of a bitmap: hexadecimal pairs in (pngdata (data …) …), or one
// or more (data …) strings in base64 (newer files).
std::string png_of(Node bitmap) {
  std::string joined;
  // The presence of a pngdata list picks the encoding: hexadecimal inside it, otherwise base64
  // from the data lists directly under the bitmap.
  Node holder = bitmap.child("pngdata") ? bitmap.child("pngdata") : bitmap;
  const bool hex = static_cast<bool>(bitmap.child("pngdata"));
  for (Node c = holder.first(); c; c = c.next()) {
    if (!c.is_list() || c.head() != "data") continue;
    // Every atom after the data head, across all data lists in order, is joined into one string
    // before decoding.
    for (Node d = c.at(1); d; d = d.next()) joined += d.text();
  }
  std::string png;
  if (hex) append_hex_bytes(joined, png);
  else png = sheet::decode_base64(joined);
  return png;
}

void read_font(Node font, Item& item) {
  if (!font) return;
  // A style counts whether it is written as a bare word or as a list of its own.
  item.bold = font.has_word("bold") || static_cast<bool>(font.child("bold"));
  item.italic = font.has_word("italic") || static_cast<bool>(font.child("italic"));
  if (Node size = font.child("size")) {
    // std::fmax returns 0 for a NaN size, and the checks below catch infinity.
    item.size_w = std::fmax(0, size.number_at(1));
    item.size_h = std::fmax(0, size.number_at(2));
    if (!std::isfinite(item.size_w)) item.size_w = 0;
    if (!std::isfinite(item.size_h)) item.size_h = 0;
  }
  item.line_width = number_or(font, "linewidth", 0);
}

void read_justify(Node justify, Item& item) {
  // Words apply in order and later ones win, so "center right" gives a right, vertically centred
  // text.
  for (Node c = justify.at(1); c; c = c.next()) {
    const std::string_view w = c.raw();
    if (w == "center") item.h = kicad_doc::HJustify::kCenter, item.v = kicad_doc::VJustify::kCenter;
    else if (w == "right") item.h = kicad_doc::HJustify::kRight;
    else if (w == "left") item.h = kicad_doc::HJustify::kLeft;
    else if (w == "top") item.v = kicad_doc::VJustify::kTop;
    else if (w == "bottom") item.v = kicad_doc::VJustify::kBottom;
  }
}

// What every kind shares: repeats, steps, widths, the page option.
void read_common(Node node, Item& item) {
  const double repeat = number_or(node, "repeat", 1);
  // Clamping in double before the cast keeps huge or negative repeats within int; for example 1e12
  // becomes kMaxRepeat and -5 becomes 1.
  item.repeat = static_cast<int>(std::clamp(repeat, 1.0, double{kMaxRepeat}));
  item.step = {number_or(node, "incrx", 0), number_or(node, "incry", 0)};
  item.label_step = static_cast<int>(std::clamp(number_or(node, "incrlabel", 1), -1e6, 1e6));
  item.line_width = std::fmax(0, number_or(node, "linewidth", 0));
  // Every option list is scanned; when both words appear, the last one wins.
  for (Node c = node.first(); c; c = c.next()) {
    if (!c.is_list() || c.head() != "option") continue;
    for (Node w = c.at(1); w; w = w.next()) {
      if (w.raw() == "page1only") item.pages = Pages::kFirstOnly;
      if (w.raw() == "notonpage1") item.pages = Pages::kNotFirst;
    }
  }
}

// Common fields are read first, and the fields of each kind are set after them.
Item read_item(Node node, Item::Kind kind, bool legacy) {
  Item item;
  item.kind = kind;
  read_common(node, item);
  switch (kind) {
    case Item::Kind::kLine:
    case Item::Kind::kRect:
      item.start = position_of(node.child("start"));
      item.end = position_of(node.child("end"));
      break;
    case Item::Kind::kText:
      item.start = position_of(node.child("pos"));
      // The text is the atom just after the head; a list in that place gives empty text.
      item.text = node.at(1).is_atom() ? node.at(1).text() : std::string();
      if (legacy) item.text = legacy_codes_to_variables(item.text);
      read_font(node.child("font"), item);
      read_justify(node.child("justify"), item);
      item.angle = number_or(node, "rotate", 0);
      item.max_len = std::fmax(0, number_or(node, "maxlen", 0));
      item.max_height = std::fmax(0, number_or(node, "maxheight", 0));
      break;
    case Item::Kind::kPolygon:
      item.start = position_of(node.child("pos"));
      item.angle = number_or(node, "rotate", 0);
      for (Node c = node.first(); c; c = c.next()) {
        if (!c.is_list() || c.head() != "pts") continue;
        std::vector<Point> outline;
        for (Node xy = c.first(); xy; xy = xy.next())
          if (xy.is_list() && xy.head() == "xy") outline.push_back({xy.number_at(1), xy.number_at(2)});
        if (outline.size() >= 2) item.outlines.push_back(std::move(outline));
      }
      break;
    case Item::Kind::kBitmap:
      item.start = position_of(node.child("pos"));
      item.scale = number_or(node, "scale", 1);
      // A zero or negative scale falls back to 1.
      if (!(item.scale > 0)) item.scale = 1;
      item.png = png_of(node);
      break;
  }
  return item;
}

}  // namespace

DrawingSheet read_drawing_sheet(std::string_view text) {
  DrawingSheet sheet;
  // Text at or above the tree's limit is not parsed and gives an empty sheet whose read flag stays
  // false.
  if (text.size() >= sexpr::Tree::kMaxText) return sheet;
  const sexpr::Tree tree(text);
  Node top;
  // The first top-level list headed kicad_wks or page_layout is used, and anything before it is
  // ignored.
  for (Node c = tree.root().first(); c; c = c.next())
    if (c.is_list() && (c.head() == "kicad_wks" || c.head() == "page_layout")) {
      top = c;
      break;
    }
  if (!top) return sheet;
  sheet.read = true;
  // Files before the version stamp wrote %-codes.
  const bool legacy = top.head() == "page_layout" || !top.child("version");
  if (Node setup = top.child("setup")) {
    Setup& s = sheet.setup;
    if (Node size = setup.child("textsize")) {
      // Each dimension keeps its default when its number is missing.
      s.text_w = size.number_at(1, s.text_w);
      s.text_h = size.number_at(2, s.text_h);
    }
    s.line_width = number_or(setup, "linewidth", s.line_width);
    s.text_line_width = number_or(setup, "textlinewidth", s.text_line_width);
    s.left = number_or(setup, "left_margin", s.left);
    s.right = number_or(setup, "right_margin", s.right);
    s.top = number_or(setup, "top_margin", s.top);
    s.bottom = number_or(setup, "bottom_margin", s.bottom);
  }
  // Items keep their file order; atoms and unknown heads are skipped.
  for (Node c = top.first(); c; c = c.next()) {
    if (!c.is_list()) continue;
    const std::string_view head = c.head();
    if (head == "line") sheet.items.push_back(read_item(c, Item::Kind::kLine, legacy));
    else if (head == "rect") sheet.items.push_back(read_item(c, Item::Kind::kRect, legacy));
    else if (head == "tbtext") sheet.items.push_back(read_item(c, Item::Kind::kText, legacy));
    else if (head == "polygon") sheet.items.push_back(read_item(c, Item::Kind::kPolygon, legacy));
    else if (head == "bitmap") sheet.items.push_back(read_item(c, Item::Kind::kBitmap, legacy));
  }
  return sheet;
}

}  // namespace vexo::kicad_wks
