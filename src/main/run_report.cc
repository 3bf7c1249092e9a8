/*
 * Builds the JSON text of a RunReport by hand, appending every key in one fixed order to a single
 * string. append_key decides on the comma from the string's length, so keys must go into a string
 * that holds only this object, starting right after its brace. Texts pass through lossy UTF-8
 * decoding before quoting. Counts are written with to_string, and timings are rounded to three
 * decimals.
 */
#include "main/run_report.h"

#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::cli {

namespace {

void append_key(std::string& out, std::string_view key) {
  // After the opening "{" the size is 1, so the first key gets no comma and every later key does.
  if (out.size() > 1) out += ',';
  sheet::append_json_string(out, key);
  out += ':';
}

void append_text(std::string& out, std::string_view raw) {
  sheet::append_json_string(out, sheet::decode_utf8_lossy(raw));
}

// Milliseconds rounded to a microsecond: enough for timing, short to read.
void append_ms(std::string& out, double ms) {
  // Scales to microseconds, adds 0.5 and truncates. For example, 12.34567 ms gives 12345.67 + 0.5
  // = 12346.17, which truncates to 12346 and yields 12.346.
  sheet::append_json_number(out, static_cast<double>(static_cast<int64_t>(ms * 1000 + 0.5)) / 1000);
}

void append_child_sheets(std::string& out, const std::vector<sheet::SubSheet>& subs) {
  out += '[';
  for (size_t i = 0; i < subs.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"name\":";
    append_text(out, subs[i].name);
    out += ",\"file\":";
    append_text(out, subs[i].file);
    out += '}';
  }
  out += ']';
}

void append_timing(std::string& out, const RunReport& r) {
  // Fixed key order; total_ms is whatever the caller stored, not the sum of the steps.
  const std::pair<const char*, double> steps[] = {
      {"read", r.read_ms}, {"render", r.render_ms}, {"write", r.write_ms}, {"total", r.total_ms}};
  out += '{';
  for (size_t i = 0; i < std::size(steps); ++i) {
    if (i > 0) out += ',';
    sheet::append_json_string(out, steps[i].first);
    out += ':';
    append_ms(out, steps[i].second);
  }
  out += '}';
}

}  // namespace

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string report_json(const RunReport& r) {
  std::string out = "{";
  append_key(out, "command");
  append_text(out, r.command);
  append_key(out, "ok");
  // "ok" is derived only from whether an error is set.
  out += r.error ? "false" : "true";
  append_key(out, "file");
  append_text(out, r.file);
  append_key(out, "format");
  append_text(out, r.format);
  append_key(out, "sheets");
  out += std::to_string(r.sheets);
  append_key(out, "components");
  out += std::to_string(r.components);
  append_key(out, "child_sheets");
  append_child_sheets(out, r.child_sheets);
  // The key is left out entirely when unset, as for render.
  if (r.child_sheets_bundled) {
    append_key(out, "child_sheets_bundled");
    out += std::to_string(*r.child_sheets_bundled);
  }
  append_key(out, "warnings");
  out += '[';
  for (size_t i = 0; i < r.warnings.size(); ++i) {
    if (i > 0) out += ',';
    append_text(out, r.warnings[i]);
  }
  out += ']';
  append_key(out, "outputs");
  out += '{';
  // Written as an object in vector order, one member per recorded output.
  for (size_t i = 0; i < r.outputs.size(); ++i) {
    if (i > 0) out += ',';
    append_text(out, r.outputs[i].first);
    out += ':';
    append_text(out, r.outputs[i].second);
  }
  out += '}';
  append_key(out, "timing_ms");
  append_timing(out, r);
  append_key(out, "error");
  // An absent error is written as JSON null, not as an empty string.
  if (r.error) {
    append_text(out, *r.error);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

}  // namespace vexo::cli
