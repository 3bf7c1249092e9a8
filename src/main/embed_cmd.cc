#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "assets/assets.h"
#include "dispatch/dispatch.h"
#include "main/commands.h"
#include "dispatch/format.h"
#include "kicad_design/kicad_design.h"
#include "main/atomic_write.h"
#include "main/design_nets.h"
#include "main/design_render.h"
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

void warn(const std::string& text) {
  const std::string line = "warning: " + sheet::decode_utf8_lossy(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The files of the root's direct children that the page's design table
// already carries, drawn and readable: the sheet bundle leaves them out, as
// the viewer finds a child by its file name in the design too.
std::set<std::string> files_in_design(const kicad_design::Design& design) {
  std::set<std::string> files;
  for (size_t i = 1; i < design.instances.size(); ++i) {
    const kicad_design::SheetInstance& in = design.instances[i];
    if (in.parent == 0 && in.problem.empty()) files.insert(in.file);
  }
  return files;
}

// Renders every direct child the root names that the sheet directory holds,
// into `bundle`, each as that file of the root's design; a child in
// `in_design` is counted but not drawn again. A name is read as a
// design's child is (inside the sheet directory's tree or an allowed folder,
// regular files only); one refused is named on stderr. Returns how many
// sub-sheet entries were rendered (two entries naming one file count twice
// but share one key).
size_t bundle_children(const sheet::SheetMeta& root, const std::string& sheet_dir,
                       dispatch::Drawing drawing, const kicad_nets::DesignContext& design,
                       const std::vector<std::string>& allow_dirs,
                       const std::set<std::string>& in_design, SheetBundle& bundle) {
  kicad_design::FilePolicy policy;
  policy.allowed_dirs = allow_dirs;
  size_t included = 0;
  for (const sheet::SubSheet& sub : root.sub_sheets) {
    Result<std::string> bytes = kicad_design::read_child_file(sheet_dir, sub.file, policy);
    if (!bytes.ok()) {
      warn("sheet " + sub.name + " (" + sub.file + ") not bundled: " + bytes.error());
      continue;
    }
    if (dispatch::unsupported_format(*bytes)) continue;
    if (in_design.count(sub.file)) {
      ++included;
      continue;
    }
    std::string path = sheet_dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += sub.file;
    kicad_nets::DesignContext child = design;
    child.file = sub.file;
    bundle[sub.file] =
        dispatch::render_schematic_bytes(std::move(*bytes), read_base_drawing(path), drawing, &child, path);
    ++included;
  }
  return included;
}

// Every instance below the root drawn, by index (the root's and unread
// ones' entries stay empty), and every instance's metadata.
void draw_instances(const LoadedDesign& loaded, dispatch::Drawing drawing,
                    const sheet::RenderedSheet& root, std::vector<std::string>& svgs,
                    std::vector<sheet::SheetMeta>& metas) {
  const size_t count = loaded.design.instances.size();
  svgs.assign(count, {});
  metas.assign(count, {});
  metas[0] = root.meta;
  for (size_t i = 1; i < count; ++i) {
    if (!loaded.design.instances[i].problem.empty()) continue;
    Result<sheet::RenderedSheet> drawn = render_instance(loaded, i, drawing, true);
    if (!drawn.ok()) {
      warn(drawn.error());
      continue;
    }
    svgs[i] = std::move(drawn->svg);
    metas[i] = std::move(drawn->meta);
  }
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
                       const sheet::RenderedSheet& root, const SheetBundle& bundle,
                       std::string_view design_json) {
  std::string data = "window.__SCH__={svg:" + sheet::json_string(root.svg) +
                     ",meta:" + sheet::meta_json_compact(root.meta) +
                     "};window.__SHEETS__=" + bundle_json(bundle) + ";";
  std::string block = "<script>" + script_safe(data) + "</script>\n";
  if (!design_json.empty()) {
    block += "<script>" + script_safe("window.__DESIGN__=" + std::string(design_json) + ";");
    block += "</script>\n";
  }
  block += "<script>";
  block += viewer_js;
  block += "</script>";
  std::string page(page_template);
  replace_all(page, kViewerScriptTag, block);
  return page;
}

Result<EmbeddedPage> embed_design_page(const std::string& file,
                                       const std::optional<std::string>& sheet_dir,
                                       dispatch::Drawing drawing, const DesignOptions& options) {
  using Clock = std::chrono::steady_clock;
  EmbeddedPage built;
  auto step = Clock::now();
  Result<std::shared_ptr<const LoadedDesign>> read = load_design(file, options);
  if (!read.ok()) return Error(read.error());
  const LoadedDesign& loaded = **read;
  built.format = loaded.format;
  built.read_ms = milliseconds_since(step);
  step = Clock::now();
  SheetBundle bundle;
  sheet::RenderedSheet& root = bundle["__root__"];
  // One design context for the page: the nets are traced once, from this
  // file down, and every bundled sheet shows the same names.
  Result<sheet::RenderedSheet> drawn_root = render_instance(loaded, 0, drawing, true);
  if (!drawn_root.ok()) return Error(drawn_root.error());
  root = std::move(drawn_root).value();
  // Copied before the children go in: a child listed as "__root__" would
  // replace the bundle entry, never the page's own sheet.
  const sheet::RenderedSheet page_sheet = root;
  // The whole design, when there is more than the root: every instance's
  // drawing and references, keyed as instance_key says. Children it carries
  // are left out of the sheet bundle.
  built.instances = loaded.design.instances.size();
  const bool writes_design = built.instances > 1;
  built.included =
      sheet_dir ? bundle_children(page_sheet.meta, *sheet_dir, drawing, loaded.nets,
                                  options.allow_dirs,
                                  writes_design ? files_in_design(loaded.design) : std::set<std::string>(),
                                  bundle)
                : 0;
  std::string design;
  if (writes_design) {
    std::vector<std::string> svgs;
    std::vector<sheet::SheetMeta> metas;
    draw_instances(loaded, drawing, page_sheet, svgs, metas);
    // Only a KiCad design's nets are traced across its sheets; the viewer
    // reads other designs' nets from their drawings.
    const std::string nets = loaded.design.is_kicad ? design_net_index(loaded) : std::string();
    design = design_json(loaded.design, metas, &svgs, loaded.design.is_kicad ? &nets : nullptr);
  }
  built.page = embed_page(assets::index_html(), assets::viewer_js(), page_sheet, bundle, design);
  built.render_ms = milliseconds_since(step);
  built.root_meta = page_sheet.meta;
  return built;
}

Status cmd_embed(const std::string& file, const std::optional<std::string>& out,
                 const std::optional<std::string>& sheet_dir, dispatch::Drawing drawing,
                 const DesignOptions& options, RunReport* report) {
  using Clock = std::chrono::steady_clock;
  RunReport ignored;
  RunReport& r = report ? *report : ignored;
  Result<EmbeddedPage> built = embed_design_page(file, sheet_dir, drawing, options);
  if (!built.ok()) return Error(built.error());
  const sheet::SheetMeta& root_meta = built->root_meta;
  const size_t included = built->included;
  const size_t instances = built->instances;
  r.format = built->format;
  r.read_ms = built->read_ms;
  r.render_ms = built->render_ms;
  const std::string out_path = out ? *out : replace_extension(file, "schview.html");
  const std::string& page = built->page;
  r.sheets = std::max<size_t>(1 + included, instances);
  r.components = root_meta.comp_count;
  r.child_sheets = root_meta.sub_sheets;
  r.child_sheets_bundled = included;
  auto step = Clock::now();
  if (Status written = write_file_atomically(out_path, page); !written.ok()) return written;
  r.outputs.emplace_back("html", out_path);
  r.write_ms = milliseconds_since(step);
  if (report == nullptr) {
    std::cout << "OK: embed -> " << display_path(out_path) << " (" << root_meta.comp_count
              << " components, " << included << " child sheets bundled";
    if (instances > 1) std::cout << ", " << instances << " sheet instances";
    std::cout << ")\n";
  }
  return Status::Ok();
}

}  // namespace vexo::cli
