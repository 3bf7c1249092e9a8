#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "assets/assets.h"
#include "dispatch/dispatch.h"
#include "main/commands.h"
#include "main/design_files.h"
#include "main/embed.h"
#include "main/paths.h"
#include "sheet/big_buffer.h"
#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::cli {

namespace {

// Every occurrence of `from` replaced by `to`, left to right, replacements
// never rescanned. Built in one pass: replacing in place moves the rest of
// the text each time, and a large full drawing has a closing tag ("</") every
// few dozen bytes.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t done = 0;
  for (; at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done);
    out += to;
    done = at + from.size();
  }
  out.append(text, done);
  text = std::move(out);
}

// The ready-made drawing stored beside a schematic as <path>.base.svg. A
// missing, unreadable or non-UTF-8 file simply means there is none.
std::optional<std::string> read_base_drawing(const std::string& schematic_path) {
  Result<std::string> bytes = read_whole_file(schematic_path + ".base.svg");
  if (!bytes.ok() || !sheet::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(bytes).value();
}

// A child's file text resolved against the sheet directory; an absolute file
// text stands for itself. Relative results are opened against the working
// directory, as the user typed them.
std::string child_path(const std::string& sheet_dir, const std::string& file) {
  if (!file.empty() && file.front() == '/') return file;
  std::string path = sheet_dir;
  if (path.empty() || path.back() != '/') path += '/';
  return path + file;
}

// Renders every direct child the root names that can be read, into `bundle`,
// each as that file of the root's design. Returns how many sub-sheet entries
// were rendered (two entries naming one file count twice but share one key).
size_t bundle_children(const sheet::SheetMeta& root, const std::string& sheet_dir,
                       dispatch::Drawing drawing, const kicad_nets::DesignContext& design,
                       SheetBundle& bundle) {
  size_t included = 0;
  for (const sheet::SubSheet& sub : root.sub_sheets) {
    const std::string path = child_path(sheet_dir, sub.file);
    Result<std::string> bytes = read_whole_file(path);
    if (!bytes.ok() || dispatch::unsupported_format(*bytes)) continue;
    kicad_nets::DesignContext child = design;
    child.file = sub.file;
    bundle[sub.file] =
        dispatch::render_schematic_bytes(std::move(*bytes), read_base_drawing(path), drawing, &child, path);
    ++included;
  }
  return included;
}

}  // namespace

std::string bundle_json(const SheetBundle& bundle) {
  std::string out = "{";
  for (const auto& [key, entry] : bundle) {
    if (out.size() > 1) out += ',';
    sheet::append_json_string(out, key);
    out += ":{\"meta\":";
    out += sheet::meta_json_sorted(entry.meta);
    out += ",\"svg\":";
    sheet::append_json_string(out, entry.svg);
    out += '}';
  }
  out += '}';
  return out;
}

std::string script_safe(std::string_view script) {
  std::string out(script);
  replace_all(out, "</", "<\\/");
  replace_all(out, "<!--", "\\u003c!--");
  return out;
}

std::string embed_page(std::string_view page_template, std::string_view viewer_js,
                       const sheet::RenderedSheet& root, const SheetBundle& bundle) {
  std::string data = "window.__SCH__={svg:" + sheet::json_string(root.svg) +
                     ",meta:" + sheet::meta_json_compact(root.meta) +
                     "};window.__SHEETS__=" + bundle_json(bundle) + ";";
  std::string block = "<script>" + script_safe(data) + "</script>\n<script>";
  block += viewer_js;
  block += "</script>";
  std::string page(page_template);
  replace_all(page, kViewerScriptTag, block);
  return page;
}

Status cmd_embed(const std::string& file, const std::optional<std::string>& out,
                 const std::optional<std::string>& sheet_dir, dispatch::Drawing drawing) {
  Result<std::string> bytes = read_whole_file(file);
  if (!bytes.ok()) return Error("read " + display_path(file));
  if (std::optional<std::string> refused = dispatch::unsupported_format(*bytes)) return Error(*refused);
  // The model of a sheet takes about three times its text.
  sheet::prepare_heap_for(3 * bytes->size());
  SheetBundle bundle;
  sheet::RenderedSheet& root = bundle["__root__"];
  // One design context for the page: the nets are traced once, from this
  // file down, and every bundled sheet shows the same names.
  const kicad_nets::DesignContext design = design_context(file);
  root = dispatch::render_schematic_bytes(std::move(*bytes), read_base_drawing(file), drawing, &design, file);
  // Copied before the children go in: a child listed as "__root__" would
  // replace the bundle entry, never the page's own sheet.
  const sheet::RenderedSheet page_sheet = root;
  const size_t included =
      sheet_dir ? bundle_children(page_sheet.meta, *sheet_dir, drawing, design, bundle) : 0;

  const std::string out_path = out ? *out : replace_extension(file, "schview.html");
  const std::string page =
      embed_page(assets::index_html(), assets::viewer_js(), page_sheet, bundle);
  if (Status written = write_whole_file(out_path, page); !written.ok()) return written;
  std::cout << "OK: embed -> " << display_path(out_path) << " (" << page_sheet.meta.comp_count
            << " components, " << included << " child sheets bundled)\n";
  return Status::Ok();
}

}  // namespace vexo::cli
