// The review page of a diff: the new revision's self-contained viewer page
// with the change list between two revisions and the old revision's
// drawings added, so a reviewer sees every change in place and can flip a
// spot between old and new, offline.
//
// Pure text work: the command body draws both revisions and writes the
// file; this module only joins the parts, so it can be tested without
// reading a design.

#pragma once
#include <map>
#include <string>

#include "sheet/result.h"

namespace vexo::diff_page {

// What the page is made of. The drawings are the program's own output; the
// change list is the text `diff --json` prints (its "changes" array is read
// by the viewer as it stands).
struct DiffPageInput {
  std::string new_page;      // the new revision's page exactly as embed writes it
  // The old revision's drawing of each sheet instance a change names, keyed
  // as the new page keys its instances ("__root__", file or instance path).
  std::map<std::string, std::string> old_svgs;
  std::string changes_json;  // one JSON object holding a "changes" array
};

// The whole page: `new_page` with window.__DIFF__ = {"changes": <change
// list>, "old": {KEY: {"svg": …}}} set by a script placed before the end of
// its body, ahead of the viewer's start. Errors: the page has no body end,
// the change list is not a JSON object with a "changes" array, or a drawing
// is not valid UTF-8 (the message names its key).
Result<std::string> diff_page_html(const DiffPageInput& input);

}  // namespace vexo::diff_page
