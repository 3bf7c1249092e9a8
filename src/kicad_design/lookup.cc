// Naming an instance: by instance path, sheet-name path or page.

#include <algorithm>

#include "kicad_design/kicad_design.h"
#include "sheet/text.h"

namespace vexo::kicad_design {
namespace {

// "SFP0", "/SFP0" and "/SFP0/" all name the sheet path "/SFP0/".
std::string as_sheet_path(std::string key) {
  // A key that is empty becomes "/", the root's sheet path; "SFP0" and "/SFP0" both become
  // "/SFP0/".
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  if (key.back() != '/') key += '/';
  return key;
}

// Fewer than ten digits always fit the value std::stoul returns, so the conversion below cannot
// throw.
bool all_digits(const std::string& text) {
  return !text.empty() && text.size() < 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The tries run in a fixed order, first match winning: instance path, sheet-name path, recorded
// page, then position in page order. A sheet named "3" is thus found before an instance whose page
// is "3".
Result<size_t> find_instance(const Design& design, const std::string& key) {
  const std::vector<SheetInstance>& all = design.instances;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].path == key) return i;
  const std::string sheet_path = as_sheet_path(key);
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].sheet_path == sheet_path) return i;
  for (size_t i = 0; i < all.size(); ++i)
    if (!all[i].page.empty() && all[i].page == key) return i;
  if (all_digits(key)) {
    const size_t n = std::stoul(key);
    if (n >= 1 && n <= design.page_order.size()) return design.page_order[n - 1];
  }
  return Error("no sheet instance \"" + key + "\" in the design (" + std::to_string(all.size()) +
               " instances)");
}

PageContext page_context(const Design& design, size_t index) {
  PageContext page;
  const SheetInstance& in = design.instances.at(index);
  page.instance_path = in.path;
  page.sheet_path = in.sheet_path;
  page.sheet_name = in.name;
  const auto at = std::find(design.page_order.begin(), design.page_order.end(), index);
  const size_t position = static_cast<size_t>(at - design.page_order.begin()) + 1;
  page.page_number = in.page.empty() ? std::to_string(position) : in.page;
  // The count is every instance, not only those in page order.
  page.page_count = std::to_string(design.instances.size());
  return page;
}

InstanceView instance_view(const Design& design, size_t index) {
  InstanceView view;
  const SheetInstance& in = design.instances.at(index);
  view.symbols = in.symbols;
  view.page = page_context(design, index);
  for (size_t child : in.children) {
    const SheetInstance& c = design.instances[child];
    // The list grows to the highest box index a child names; boxes without a child keep an empty
    // problem.
    if (view.box_problems.size() <= c.box) view.box_problems.resize(c.box + 1);
    view.box_problems[c.box] = c.problem;
  }
  return view;
}

std::string instance_key(const Design& design, size_t index) {
  const SheetInstance& in = design.instances.at(index);
  if (index == 0) return "__root__";
  size_t uses = 0;
  // The count includes the instance itself, so one means no other instance places the same file;
  // absolute names and names that are not valid UTF-8 fall back to the instance path.
  for (const SheetInstance& other : design.instances) uses += other.file == in.file;
  const bool plain = uses == 1 && !in.file.empty() && in.file != "__root__" && in.file.front() != '/' &&
                     sheet::is_valid_utf8(in.file);
  return plain ? in.file : in.path;
}

}  // namespace vexo::kicad_design
