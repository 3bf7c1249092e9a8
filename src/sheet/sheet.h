// The sheet records every schematic reader produces, and their JSON forms.
//
// A reader (KiCad, EAGLE/Fusion, Altium) describes what it drew as a
// SheetMeta; the render dispatch hands it out beside the composed SVG as a
// RenderedSheet. Coordinates are sheet millimetres, x right, y down, in the
// same space as the SVG's viewBox.

#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexo::sheet {

struct Point {
  double x = 0;
  double y = 0;
};

// A box as four reals, minimum corner first.
struct BBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// An SVG viewBox: origin and size.
struct ViewBox {
  double x = 0, y = 0, w = 0, h = 0;
};

// One placed part. Texts are empty, never absent. Two gates of one part
// yield two components with the same reference.
struct Component {
  std::string reference;    // R1, U3
  std::string value;
  std::string footprint;    // footprint or package name
  std::string lcsc;         // LCSC catalogue number when the design names one
  std::string description;
  std::string datasheet;
  double x = 0;             // placement origin
  double y = 0;
  BBox bbox;                // the drawn body on the sheet
  uint64_t pin_count = 0;   // 0 when the reader cannot tell
  // Written to the metadata only when set, so sheets without them keep
  // their metadata byte for byte.
  std::string manufacturer; // from "Manufacturer" or "MFR"
  std::string mpn;          // from "MPN" or "Manufacturer Part Number"
  bool dnp = false;         // do not populate
  bool exclude_from_bom = false;
  // The part's further fields (user fields such as "Tolerance"), in file
  // order, empty values left out. Only the pages' metadata carries them (a
  // BOM column may show any), so the metadata file keeps its form.
  std::vector<std::pair<std::string, std::string>> fields;
  // The format's own id of the placed part (Altium's UNIQUEID) where the
  // reader keeps one, for matching a part across revisions; no metadata
  // carries it.
  std::string uuid;
};

// A hierarchical child sheet placed on this sheet.
struct SubSheet {
  std::string name;  // display name, may be empty
  std::string file;  // the child's file name exactly as the parent writes it
  BBox bbox;         // the sheet symbol's box on this sheet
};

// What a reader found on one sheet. comp_count always equals
// components.size(): build it with make_meta.
struct SheetMeta {
  ViewBox view_box;
  std::vector<Component> components;
  uint64_t comp_count = 0;
  std::vector<SubSheet> sub_sheets;
};

// The composed SVG document and its metadata; owned by the caller.
struct RenderedSheet {
  std::string svg;
  SheetMeta meta;
};

// Forms a SheetMeta from a reader's result, setting comp_count.
SheetMeta make_meta(ViewBox view_box, std::vector<Component> components,
                    std::vector<SubSheet> sub_sheets);

// The metadata file of `render --meta`: two-space indentation, keys in
// declaration order, no trailing newline.
std::string meta_json_indented(const SheetMeta& meta);

// The same tokens without whitespace (embed's window.__SCH__.meta and the
// live server's current sheet), each part's further fields included.
std::string meta_json_compact(const SheetMeta& meta);

// Compact, with the keys of every object in ascending byte order (the entries
// of embed's child-sheet bundle).
std::string meta_json_sorted(const SheetMeta& meta);

}  // namespace vexo::sheet
