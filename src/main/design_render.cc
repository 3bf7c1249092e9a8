/*
 * Reads a design once from its root and then works on one sheet instance at a time. load_design
 * checks the root's bytes and format, reads the hierarchy and builds the one nets context every
 * instance shares. render_instance reads an instance's file afresh on each call and sends it to
 * the page, marked, legacy KiCad or current KiCad drawer. instance_metas gathers metadata by
 * drawing for non-KiCad designs and by parsing alone for KiCad ones, and design_json writes the
 * instance table in page order.
 */
#include "main/design_render.h"

#include "dispatch/format.h"

#include <algorithm>
#include <cstdio>

#include "design_read/design_read.h"
#include "kicad_doc/kicad_doc.h"
#include "kicad_legacy/kicad_legacy.h"
#include "kicad_meta/kicad_meta.h"
#include "kicad_sch/kicad_sch.h"
#include "main/design_files.h"
#include "main/paths.h"
#include "sheet/big_buffer.h"
#include "sheet/json.h"
#include "sheet/text.h"

namespace vexo::cli {
namespace {

// A missing, unreadable or non-UTF-8 `<path>.base.svg` means there is no ready-made drawing, never
// an error.
std::optional<std::string> read_base_drawing(const std::string& schematic_path) {
  Result<std::string> bytes = read_whole_file(schematic_path + ".base.svg");
  if (!bytes.ok() || !sheet::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(bytes).value();
}

// An instance whose read already failed gives its recorded problem. Otherwise its opened file is
// read again under the default DesignLimits size cap. at() throws std::out_of_range for an index
// past the table.
Result<std::string> instance_text(const LoadedDesign& loaded, size_t index) {
  const kicad_design::SheetInstance& in = loaded.design.instances.at(index);
  if (!in.problem.empty()) return Error("sheet " + in.sheet_path + " (" + in.file + "): " + in.problem);
  Result<std::string> text = kicad_design::read_regular_file(in.opened, kicad_design::DesignLimits{}.max_file_bytes);
  if (!text.ok()) return Error("read " + display_path(in.opened) + ": " + text.error());
  return text;
}

// Appends `,"key":value` with the value JSON-escaped; the key is written raw, so it must need no
// escaping.
void append_field(std::string& out, const char* key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  sheet::append_json_string(out, value);
}

}  // namespace

Result<std::shared_ptr<const LoadedDesign>> load_design(const std::string& root_path,
                                                        const DesignOptions& options) {
  kicad_design::FilePolicy policy;
  policy.allowed_dirs = options.allow_dirs;
  std::string format;
  {
    // The root's own failure keeps the message callers have always had.
    Result<std::string> root = kicad_design::read_regular_file(root_path, policy.limits.max_file_bytes);
    // Only the display path is reported here; the read error's own text is dropped.
    if (!root.ok()) return Error("read " + display_path(root_path));
    // A refused format stops here with the dispatch's message, before any child file is opened.
    if (std::optional<std::string> refused = dispatch::unsupported_format(*root)) return Error(*refused);
    format = dispatch::format_name(dispatch::detect_format(*root));
  }
  // The root is read a second time; the first read served only format detection.
  Result<kicad_design::Design> design = design_read::read_any_design(root_path, policy);
  if (!design.ok()) return Error(display_path(root_path) + ": " + design.error());
  for (const std::string& warning : design->warnings) {
    // Warnings are decoded lossily so bytes that are not valid UTF-8 never reach stderr as they
    // are.
    const std::string line = "warning: " + sheet::decode_utf8_lossy(warning) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  auto loaded = std::make_shared<LoadedDesign>();
  loaded->design = std::move(design).value();
  loaded->format = std::move(format);
  loaded->nets = design_context(root_path, options.allow_dirs);
  // Handed out as shared_ptr to const, so callers can share one loaded design but not change it.
  return std::shared_ptr<const LoadedDesign>(std::move(loaded));
}

Result<sheet::RenderedSheet> render_instance(const LoadedDesign& loaded, size_t index,
                                             dispatch::Drawing drawing, bool with_base_drawing) {
  Result<std::string> text = instance_text(loaded, index);
  if (!text.ok()) return Error(text.error());
  const kicad_design::SheetInstance& in = loaded.design.instances[index];
  // The model of a sheet takes about three times its text.
  sheet::prepare_heap_for(3 * text->size());
  std::optional<std::string> base;
  if (with_base_drawing) base = read_base_drawing(in.opened);
  // A page of a multi-page file (page_of_file above zero) is drawn by its page number alone,
  // without the drawing mode, base drawing or nets.
  if (in.page_of_file > 0) return dispatch::render_page(*text, in.opened, in.page_of_file);
  if (!loaded.design.is_kicad) {
    const std::vector<std::string> unread = kicad_design::instance_view(loaded.design, index).box_problems;
    // The marked drawer is tried only when some child box was left unread; if it fails, the plain
    // byte drawer below draws the sheet without marks.
    if (std::any_of(unread.begin(), unread.end(), [](const std::string& p) { return !p.empty(); })) {
      Result<sheet::RenderedSheet> marked = dispatch::render_altium_sheet(*text, in.opened, unread);
      if (marked.ok()) return marked;
    }
    return dispatch::render_schematic_bytes(std::move(*text), base, drawing, &loaded.nets, in.opened);
  }
  // A copy of the shared context pointed at this instance's file and path, so the shared one stays
  // untouched between instances.
  kicad_nets::DesignContext nets = loaded.nets;
  nets.file = in.file;
  nets.instance = in.path;
  const kicad_design::InstanceView view = kicad_design::instance_view(loaded.design, index);
  if (kicad_legacy::is_legacy_schematic(*text))
    return dispatch::render_legacy_instance(*text, base, drawing, nets, in.opened, view);
  std::string owned = std::move(*text);
  // The view points into `owned`'s buffer, so `owned` must stay alive and unchanged until
  // render_kicad returns.
  const std::string_view view_text = owned;
  return kicad_sch::render_kicad(view_text, base, drawing, &nets, in.opened, &owned, nullptr, &view);
}

std::vector<sheet::SheetMeta> instance_metas(const LoadedDesign& loaded) {
  std::vector<sheet::SheetMeta> metas(loaded.design.instances.size());
  // Any instance whose drawing fails keeps a default-constructed meta.
  if (!loaded.design.is_kicad) {
    // Other formats have no model apart from their drawing.
    for (size_t i = 0; i < metas.size(); ++i) {
      Result<sheet::RenderedSheet> drawn = render_instance(loaded, i, dispatch::Drawing::kFull, false);
      if (drawn.ok()) metas[i] = std::move(drawn->meta);
    }
    return metas;
  }
  for (size_t i = 0; i < metas.size(); ++i) {
    Result<std::string> text = instance_text(loaded, i);
    if (!text.ok()) continue;
    // Unreadable instances are skipped, leaving their meta default; the instance's symbols are
    // applied before the meta is taken, so it reflects this instance.
    kicad_doc::Document doc = kicad_legacy::document_of(*text, loaded.nets.load, loaded.design.instances[i].opened);
    kicad_design::show_instance(doc, loaded.design.instances[i].symbols);
    metas[i] = kicad_meta::sheet_meta(doc);
  }
  return metas;
}

Result<size_t> find_named_instance(const kicad_design::Design& design, const std::string& name) {
  Result<size_t> index = kicad_design::find_instance(design, name);
  // The key comparison runs only when find_instance fails, and the first matching index wins; if
  // nothing matches, find_instance's error is returned.
  for (size_t i = 0; i < design.instances.size() && !index.ok(); ++i)
    if (instance_key(design, i) == name) index = i;
  return index;
}

std::string design_json(const kicad_design::Design& design,
                        const std::vector<sheet::SheetMeta>& metas,
                        const std::vector<std::string>* svgs,
                        const std::string* net_index) {
  std::string out = "{\"root\":\"__root__\",\"project\":";
  sheet::append_json_string(out, sheet::decode_utf8_lossy(design.project));
  out += ",\"instances\":[";
  // page_order holds indices into instances, so the table's order can differ from index order.
  for (size_t n = 0; n < design.page_order.size(); ++n) {
    const size_t i = design.page_order[n];
    const kicad_design::SheetInstance& in = design.instances[i];
    const kicad_design::PageContext page = kicad_design::page_context(design, i);
    if (n > 0) out += ',';
    out += "{\"key\":";
    sheet::append_json_string(out, instance_key(design, i));
    append_field(out, "path", in.path);
    append_field(out, "sheet_path", sheet::decode_utf8_lossy(in.sheet_path));
    append_field(out, "name", sheet::decode_utf8_lossy(in.name));
    append_field(out, "file", sheet::decode_utf8_lossy(in.file));
    append_field(out, "page", sheet::decode_utf8_lossy(page.page_number));
    // The root is its own parent and gets an empty parent key.
    append_field(out, "parent", in.parent == i ? std::string() : instance_key(design, in.parent));
    append_field(out, "problem", in.problem);
    out += ",\"depth\":" + std::to_string(in.depth);
    out += ",\"meta\":";
    // An instance past the end of `metas` gets a null meta.
    out += i < metas.size() ? sheet::meta_json_compact(metas[i]) : "null";
    if (svgs && i < svgs->size() && !(*svgs)[i].empty()) {
      out += ",\"svg\":";
      sheet::append_json_string(out, (*svgs)[i]);
    }
    out += '}';
  }
  out += ']';
  // net_index is inserted verbatim and must already be valid JSON.
  if (net_index) out += ",\"nets\":" + *net_index;
  out += '}';
  return out;
}

}  // namespace vexo::cli
