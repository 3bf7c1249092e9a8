#include "diff_page/diff_page.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::diff_page {

namespace {

// Every occurrence of `from` in `text` replaced by `to`, in one pass.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t done = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
    out.append(text, done, at - done);
    out += to;
    done = at + from.size();
  }
  out.append(text, done);
  return out;
}

// A script text made safe inside an HTML script element, as embed makes its
// own: no "</" can end the element and no "<!--" can switch the parser's
// state. Both forms occur only inside JSON strings, which read them back as
// the same characters.
std::string script_safe(std::string_view script) {
  return replaced(replaced(script, "</", "<\\/"), "<!--", "\\u003c!--");
}

Status check_changes(const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error("change list is not a JSON object");
  auto changes = doc.find("changes");
  if (changes == doc.end() || !changes->is_array()) return Error("change list has no \"changes\" array");
  return Status::Ok();
}

}  // namespace

Result<std::string> diff_page_html(const DiffPageInput& input) {
  // The viewer's own scripts are script-safe, so the template's body end is
  // the last one in the page.
  const size_t body_end = input.new_page.rfind("</body>");
  if (body_end == std::string::npos) return Error("the new revision's page has no </body>");
  if (Status ok = check_changes(input.changes_json); !ok.ok()) return Error(ok.error());
  std::string data = "window.__DIFF__={\"changes\":" + input.changes_json + ",\"old\":{";
  bool first = true;
  for (const auto& [key, svg] : input.old_svgs) {
    if (!sheet::is_valid_utf8(key) || !sheet::is_valid_utf8(svg)) {
      return Error("old drawing of sheet " + sheet::decode_utf8_lossy(key) + " is not valid UTF-8");
    }
    if (!first) data += ',';
    first = false;
    sheet::append_json_string(data, key);
    data += ":{\"svg\":";
    sheet::append_json_string(data, svg);
    data += '}';
  }
  data += "}};";
  // The viewer starts once the document is parsed, so a script after its
  // own still runs first.
  std::string page;
  page.reserve(input.new_page.size() + data.size() + 32);
  page.append(input.new_page, 0, body_end);
  page += "<script>" + script_safe(data) + "</script>\n";
  page.append(input.new_page, body_end);
  return page;
}

}  // namespace vexo::diff_page
