// The review page `diff --out` writes: the new revision drawn as embed
// draws it, the change list, and the old revision's drawing of every sheet
// a change names, joined by the diff_page module.

#pragma once
#include <string>

#include "dispatch/dispatch.h"
#include "main/design_render.h"
#include "sheet/result.h"

namespace vexo::cli {

// The page for `changes_json` (the text `diff --json` prints) between two
// revisions read with load_design; `new_page` is the page embed writes for
// `new_rev`. A sheet is looked up in the old revision by its instance path
// below the root (so a root uuid that changed still finds it), else by its
// key; a sheet the old revision lacks or cannot draw simply has no old
// drawing. Errors: diff_page_html's (no page, no change list).
Result<std::string> review_page(std::string new_page, const LoadedDesign& old_rev,
                                const LoadedDesign& new_rev, const std::string& changes_json,
                                dispatch::Drawing drawing);

}  // namespace vexo::cli
