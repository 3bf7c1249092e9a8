#include "main/review_page.h"

#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "diff_page/diff_page.h"

namespace vexo::cli {

namespace {

// The keys of the sheets the change list names, in the new page's terms.
std::set<std::string> changed_sheets(const std::string& changes_json) {
  std::set<std::string> keys;
  nlohmann::json doc = nlohmann::json::parse(changes_json, nullptr, false);
  if (!doc.is_object() || !doc.contains("changes") || !doc["changes"].is_array()) return keys;
  for (const nlohmann::json& change : doc["changes"]) {
    if (!change.is_object()) continue;
    auto sheet = change.find("sheet");
    keys.insert(sheet != change.end() && sheet->is_string() ? sheet->get<std::string>() : "__root__");
  }
  return keys;
}

// An instance path without its root's uuid: "" for the root, "/<sheet uuid>…" below.
std::string below_root(const std::string& path) {
  const size_t second = path.find('/', 1);
  return second == std::string::npos ? std::string() : path.substr(second);
}

std::optional<size_t> old_instance(const LoadedDesign& old_rev, const LoadedDesign& new_rev,
                                   const std::string& key) {
  const auto& olds = old_rev.design.instances;
  const auto& news = new_rev.design.instances;
  for (size_t n = 0; n < news.size(); ++n) {
    if (instance_key(new_rev.design, n) != key) continue;
    for (size_t o = 0; o < olds.size(); ++o) {
      if (below_root(olds[o].path) == below_root(news[n].path)) return o;
    }
  }
  for (size_t o = 0; o < olds.size(); ++o) {
    if (instance_key(old_rev.design, o) == key) return o;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> review_page(std::string new_page, const LoadedDesign& old_rev,
                                const LoadedDesign& new_rev, const std::string& changes_json,
                                dispatch::Drawing drawing) {
  diff_page::DiffPageInput input;
  input.new_page = std::move(new_page);
  input.changes_json = changes_json;
  for (const std::string& key : changed_sheets(changes_json)) {
    const std::optional<size_t> index = old_instance(old_rev, new_rev, key);
    if (!index || !old_rev.design.instances[*index].problem.empty()) continue;
    // The old revision is drawn from its own text only: a ready-made
    // drawing beside the file belongs to the file as it is now.
    Result<sheet::RenderedSheet> drawn = render_instance(old_rev, *index, drawing, false);
    if (drawn.ok()) input.old_svgs[key] = std::move(drawn->svg);
  }
  return diff_page::diff_page_html(input);
}

}  // namespace vexo::cli
