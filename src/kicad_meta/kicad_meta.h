// The sheet metadata of a KiCad sheet: its components, child sheets and view
// box, read from the document model.
//
// Runs for every KiCad file whatever draws it; its components and child
// sheets feed the interactive overlay. It never fails: a document with
// nothing recognisable yields no components and the view box
// (-5, -5, 110, 110).

#pragma once
#include "kicad_doc/kicad_doc.h"
#include "sheet/sheet.h"

namespace vexo::kicad_meta {

// The sheet's components (file order; power symbols and symbols whose
// reference begins with '#' are none), child sheets
// (file order, those naming their file and placed) and view box, as a
// SheetMeta with comp_count set. Linear in the document: a body box whose
// outline would exceed the budget of placed points (only absurd sheets) is
// the 5.08 mm square of a symbol without geometry.
sheet::SheetMeta sheet_meta(const kicad_doc::Document& doc);

}  // namespace vexo::kicad_meta
