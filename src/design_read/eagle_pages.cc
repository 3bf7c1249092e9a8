// An EAGLE/Fusion file's sheets as the pages of a design.

#include "design_read/design_read.h"
#include "design_read/root.h"
#include "eagle_sch/eagle_sch.h"

namespace vexo::design_read {

kicad_design::Design eagle_design(const std::string& root_path, const std::string& opened,
                                  std::string_view text) {
  kicad_design::Design design = root_only(root_path, opened);
  Result<std::vector<std::string>> pages = eagle_sch::eagle_pages(text);
  // One page draws as the file always has; an unreadable text keeps the
  // dispatch's own fallback and its diagnostic.
  if (!pages.ok() || pages->size() < 2) return design;
  design.instances.clear();
  design.page_order.clear();
  for (size_t n = 1; n <= pages->size(); ++n) {
    const std::string& named = (*pages)[n - 1];
    kicad_design::SheetInstance& page = design.instances.emplace_back();
    page.path = "/" + std::to_string(n);
    page.name = named.empty() ? "Sheet " + std::to_string(n) : named;
    page.sheet_path = n == 1 ? "/" : "/" + page.name + "/";
    page.opened = opened;
    page.page = std::to_string(n);
    page.parent = n - 1;  // its own: pages stand side by side, none above another
    page.page_of_file = n;
    design.page_order.push_back(n - 1);
  }
  return design;
}

}  // namespace vexo::design_read
