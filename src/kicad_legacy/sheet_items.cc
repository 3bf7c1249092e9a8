// The items of a legacy sheet: header and title block, wires, buses, bus
// entries, junctions, no-connect marks, texts and labels, child sheets and
// images. Placed symbols are read in component.cc.

#include <cmath>

#include "kicad_legacy/fields.h"
#include "kicad_legacy/kicad_legacy.h"
#include "kicad_legacy/sheet_items.h"

namespace vexo::kicad_legacy {

namespace {

using kicad_doc::Document;
using kicad_doc::Point;
using Words = std::vector<std::string>;

Point at_mils(const Words& w, size_t i) { return {mm_of(word_at(w, i)), mm_of(word_at(w, i + 1))}; }

// The next line's words; false at the end of the text.
bool next_words(LineReader& lines, Words& w) {
  std::string_view line;
  if (!lines.next(line)) return false;
  split_words(line, w);
  return true;
}

// $Descr SIZE WIDTH HEIGHT [portrait], then the title block up to
// $EndDescr.
void read_descr(const Words& head, LineReader& lines, Document& doc) {
  doc.paper.size = std::string(word_at(head, 1));
  if (doc.paper.size == "User") {
    doc.paper.width = mm_of(word_at(head, 2));
    doc.paper.height = mm_of(word_at(head, 3));
  }
  doc.paper.portrait = word_at(head, 4) == "portrait";
  Words w;
  std::string_view line;
  kicad_doc::TitleBlock& t = doc.title_block;
  while (lines.next(line)) {
    split_words(line, w);
    const std::string_view key = word_at(w, 0);
    if (key == "$EndDescr") return;
    const std::string value(word_at(w, 1));
    if (key == "Title") t.title = value;
    else if (key == "Date") t.date = value;
    else if (key == "Rev") t.rev = value;
    else if (key == "Comp") t.company = value;
    else if (key.starts_with("Comment")) {
      const int n = int_of(key.substr(7));
      if (n >= 1 && n <= 9) t.comments[static_cast<size_t>(n - 1)] = value;
    }
  }
}

// Wire KIND Line, then "x1 y1 x2 y2" on the next line.
void read_wire(const Words& head, LineReader& lines, Document& doc) {
  Words w;
  if (!next_words(lines, w)) return;
  const Point a = at_mils(w, 0), b = at_mils(w, 2);
  const std::string_view kind = word_at(head, 1);
  if (kind == "Wire") {
    doc.wires.push_back({{a, b}, {}, {}, {}});
  } else if (kind == "Bus") {
    doc.buses.push_back({{a, b}, {}, {}, {}});
  } else if (kind == "Notes") {
    kicad_doc::Graphic g;
    g.kind = kicad_doc::Graphic::Kind::kPolyline;
    g.points = {a, b};
    g.stroke.type = kicad_doc::StrokeType::kDash;
    doc.graphics.push_back(std::move(g));
  }
}

// Entry Wire Line / Entry Bus Bus, then "x1 y1 x2 y2": the entry runs from
// the first point to the second.
void read_entry(LineReader& lines, Document& doc) {
  Words w;
  if (!next_words(lines, w)) return;
  const Point a = at_mils(w, 0), b = at_mils(w, 2);
  doc.bus_entries.push_back({a, {b.x - a.x, b.y - a.y}, {}, {}});
}

std::string label_shape(std::string_view word) {
  if (word == "Input") return "input";
  if (word == "Output") return "output";
  if (word == "BiDi") return "bidirectional";
  if (word == "3State") return "tri_state";
  return "passive";
}

// The text line under a Text item: "\n" written out stands for a line break.
std::string text_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += line[i];
    }
  }
  return overbar_markup(out);
}

// Text KIND x y spin size [shape] italic thickness, then the text. Labels
// and notes turn a quarter per spin step from "reads to the right"; global
// and hierarchical labels count from "reads to the left".
void read_text(const Words& head, LineReader& lines, Document& doc) {
  std::string_view line;
  if (!lines.next(line)) return;
  const std::string_view kind = word_at(head, 1);
  const Point at = at_mils(head, 2);
  const int spin = ((int_of(word_at(head, 4)) % 4) + 4) % 4;
  kicad_doc::Effects effects;
  effects.size_h = effects.size_w = mm_of(word_at(head, 5));
  const bool shaped = kind == "GLabel" || kind == "HLabel";
  const size_t style_at = shaped ? 7 : 6;
  effects.italic = word_at(head, style_at) == "Italic";
  effects.bold = int_of(word_at(head, style_at + 1)) != 0;
  if (kind == "Notes") {
    effects.h = spin >= 2 ? kicad_doc::HJustify::kRight : kicad_doc::HJustify::kLeft;
    effects.v = kicad_doc::VJustify::kBottom;
    doc.texts.push_back({text_line(line), at, spin % 2 == 1 ? 90.0 : 0.0, effects});
    return;
  }
  kicad_doc::Label label;
  label.text = text_line(line);
  label.at = at;
  label.has_at = true;
  label.effects = effects;
  if (kind == "Label") {
    label.kind = kicad_doc::LabelKind::kLocal;
    label.angle = 90.0 * spin;
  } else if (shaped) {
    label.kind = kind == "GLabel" ? kicad_doc::LabelKind::kGlobal : kicad_doc::LabelKind::kHierarchical;
    static constexpr double kShapedAngle[] = {180, 90, 0, 270};
    label.angle = kShapedAngle[spin];
    label.shape = label_shape(word_at(head, 6));
  } else {
    return;
  }
  doc.labels.push_back(std::move(label));
}

// Sheet pin sides: L left, R right, T top, B bottom; the model turns a pin
// by the direction it points out of the box.
double sheet_pin_angle(std::string_view side) {
  if (side == "L") return 180;
  if (side == "T") return 90;
  if (side == "B") return 270;
  return 0;
}

std::string sheet_pin_shape(std::string_view code) {
  if (code == "I") return "input";
  if (code == "O") return "output";
  if (code == "B") return "bidirectional";
  if (code == "T") return "tri_state";
  return "passive";
}

kicad_doc::Field sheet_field(int id, const Words& w, Point at, kicad_doc::VJustify v) {
  kicad_doc::Field f;
  f.id = id;
  f.name = id == 0 ? "Sheetname" : "Sheetfile";
  f.value = std::string(word_at(w, 1));
  f.at = at;
  f.has_at = true;
  f.effects.size_h = f.effects.size_w = mm_of(word_at(w, 2));
  f.effects.h = kicad_doc::HJustify::kLeft;
  f.effects.v = v;
  return f;
}

// $Sheet: S x y w h, U timestamp, F0 "name" size, F1 "file" size, then pins
// F<n> "name" shape side x y size, up to $EndSheet.
void read_sheet(LineReader& lines, Document& doc) {
  kicad_doc::ChildSheet& s = doc.sheets.emplace_back();
  Words w;
  std::string_view line;
  Words name, file;
  while (lines.next(line)) {
    split_words(line, w);
    const std::string_view key = word_at(w, 0);
    if (key == "$EndSheet") break;
    if (key == "S") {
      s.at = at_mils(w, 1);
      s.size = at_mils(w, 3);
      s.has_at = s.has_size = true;
    } else if (key == "U") {
      s.uuid = uuid_of_timestamp(word_at(w, 1));
    } else if (key == "F0") {
      name = w;
    } else if (key == "F1") {
      file = w;
    } else if (key.size() > 1 && key[0] == 'F') {
      kicad_doc::SheetPin& pin = s.pins.emplace_back();
      pin.name = overbar_markup(word_at(w, 1));
      pin.shape = sheet_pin_shape(word_at(w, 2));
      pin.angle = sheet_pin_angle(word_at(w, 3));
      pin.at = at_mils(w, 4);
      pin.effects.size_h = pin.effects.size_w = mm_of(word_at(w, 6));
    }
  }
  // KiCad sets the name above the box and the file below it, a little off.
  const double name_size = mm_of(word_at(name, 2)), file_size = mm_of(word_at(file, 2));
  s.fields.push_back(sheet_field(0, name, {s.at.x, s.at.y - 0.2 * name_size - 0.3},
                                 kicad_doc::VJustify::kBottom));
  s.fields.push_back(sheet_field(1, file, {s.at.x, s.at.y + s.size.y + 0.2 * file_size + 0.3},
                                 kicad_doc::VJustify::kTop));
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// $Bitmap: Pos x y, Scale s, Data, the PNG as hex bytes, EndData,
// $EndBitmap.
void read_bitmap(LineReader& lines, Document& doc) {
  kicad_doc::Image img;
  Words w;
  std::string_view line;
  std::string png;
  bool in_data = false;
  while (lines.next(line)) {
    if (in_data) {
      if (line.starts_with("EndData")) {
        in_data = false;
        continue;
      }
      for (size_t i = 0; i + 1 < line.size(); ++i) {
        const int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
        if (hi < 0 || lo < 0) continue;
        png += static_cast<char>(hi * 16 + lo);
        ++i;
      }
      continue;
    }
    split_words(line, w);
    const std::string_view key = word_at(w, 0);
    if (key == "$EndBitmap") break;
    if (key == "Pos") img.at = at_mils(w, 1);
    else if (key == "Scale") img.scale = number_of(word_at(w, 1), 1);
    else if (key == "Data") in_data = true;
  }
  img.data = base64(png);
  doc.images.push_back(std::move(img));
}

}  // namespace

bool is_legacy_schematic(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos &&
         text.substr(start).starts_with("EESchema Schematic File Version");
}

SheetHeader read_sheet_items(std::string_view text, Document& doc) {
  SheetHeader header;
  LineReader lines(text);
  Words w;
  std::string_view line;
  while (lines.next(line)) {
    if (line.starts_with("LIBS:")) {
      if (header.libraries.size() < 64) header.libraries.emplace_back(line.substr(5));
      continue;
    }
    split_words(line, w);
    const std::string_view key = word_at(w, 0);
    if (key == "$Comp") doc.symbols.push_back(read_component(lines));
    else if (key == "Wire") read_wire(w, lines, doc);
    else if (key == "Entry") read_entry(lines, doc);
    else if (key == "Connection") doc.junctions.push_back({at_mils(w, 2), true, 0, {}, {}});
    else if (key == "NoConn") doc.no_connects.push_back({at_mils(w, 2), {}});
    else if (key == "Text") read_text(w, lines, doc);
    else if (key == "$Sheet") read_sheet(lines, doc);
    else if (key == "$Bitmap") read_bitmap(lines, doc);
    else if (key == "$Descr") read_descr(w, lines, doc);
    else if (key == "$EndSCHEMATC") break;
  }
  return header;
}

}  // namespace vexo::kicad_legacy
