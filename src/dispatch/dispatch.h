// The render dispatch: the one entry through which every command turns a
// schematic into a RenderedSheet.
//
// The format is recognised by content: Compound File → Altium reader,
// "<eagle" + "<schematic" → EAGLE reader, a KiCad 4/5 legacy sheet → the
// legacy reader, everything else the KiCad pipeline. A failing reader logs
// one line to stderr and the dispatch falls through; the KiCad pipeline
// always yields a sheet. Command bodies first ask unsupported_format, so a
// file that is no schematic is refused rather than drawn as an empty sheet.

#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kicad_sch/kicad_sch.h"
#include "sheet/sheet.h"

namespace vexo::dispatch {

// How a KiCad sheet is drawn when no render service or base drawing draws it.
using kicad_sch::Drawing;

// Why a file's bytes cannot be drawn: a board, a symbol library, an EAGLE
// binary file from before 6.0, a compound file that is no Altium schematic,
// or anything else that no reader recognises. Nothing for bytes a reader
// takes, and for an empty or blank file (drawn as an empty sheet).
std::optional<std::string> unsupported_format(std::string_view bytes);

// Any bytes → a complete sheet. `base_drawing` is a pre-rendered KiCad
// drawing (embed's ".base.svg"); render passes none. `design` places a KiCad
// file in its design, for design-wide net names (embed and serve pass one;
// other formats ignore it). `file_name` is the schematic's path or name when
// known: an EAGLE frame and a KiCad title block show it. `project`, when
// given, is what the KiCad design's project adds to the page (variables, its
// own drawing sheet); without one, `design`'s project is read when there is
// a design, else none.
sheet::RenderedSheet render_schematic_bytes(std::string_view bytes,
                                            const std::optional<std::string>& base_drawing,
                                            Drawing drawing,
                                            const kicad_nets::DesignContext* design = nullptr,
                                            std::string_view file_name = {},
                                            const kicad_project::PageSetup* project = nullptr);

// As above for bytes the caller hands over: a KiCad sheet's text is let go
// once its model is read, so a large file and its drawing are never held at
// once.
sheet::RenderedSheet render_schematic_bytes(std::string&& bytes,
                                            const std::optional<std::string>& base_drawing,
                                            Drawing drawing,
                                            const kicad_nets::DesignContext* design = nullptr,
                                            std::string_view file_name = {},
                                            const kicad_project::PageSetup* project = nullptr);

// As above for text already decoded (never goes through the Altium check).
// The live server calls it for posted schematics.
sheet::RenderedSheet render_schematic_text(std::string_view text,
                                           const std::optional<std::string>& base_drawing,
                                           Drawing drawing,
                                           const kicad_nets::DesignContext* design = nullptr,
                                           std::string_view file_name = {},
                                           const kicad_project::PageSetup* project = nullptr);

// A KiCad 4/5 sheet shown as one instance of its design: as above, with
// `instance` giving that instance's references, page and unread children.
// The sheet's symbols come from the cache through `design`'s loader.
sheet::RenderedSheet render_legacy_instance(std::string_view text,
                                            const std::optional<std::string>& base_drawing,
                                            Drawing drawing,
                                            const kicad_nets::DesignContext& design,
                                            std::string_view file_name,
                                            const kicad_design::InstanceView& instance);

// Sheet `page` (1-based) of a multi-page file, the design's page that
// render --sheet, embed and serve draw: an EAGLE/Fusion text's sheet in its
// own coordinates and frame. Errors as the EAGLE reader's ("eagle: no sheet
// 4 (the file has 3)").
Result<sheet::RenderedSheet> render_page(std::string_view bytes, std::string_view file_name,
                                         size_t page);

// An Altium sheet of a design whose sheet symbols' children were not all
// read: `unread`, per sheet symbol in record order, is empty or why not;
// those symbols are drawn marked. Errors as the Altium reader's.
Result<sheet::RenderedSheet> render_altium_sheet(std::string_view bytes, std::string_view file_name,
                                                 const std::vector<std::string>& unread);

}  // namespace vexo::dispatch
