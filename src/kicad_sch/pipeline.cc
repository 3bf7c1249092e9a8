// render_kicad: the KiCad pipeline (model, drawing choice, annotation,
// composition).

#include <algorithm>
#include <cmath>

#include "kicad_annotate/kicad_annotate.h"
#include "kicad_doc/kicad_doc.h"
#include "kicad_full/kicad_full.h"
#include "kicad_meta/kicad_meta.h"
#include "kicad_plain/kicad_plain.h"
#include "kicad_sch/kicad_sch.h"
#include "sheet/big_buffer.h"
#include "sheet/svg.h"

namespace vexo::kicad_sch {
namespace {

// A real KiCad drawing carries hundreds of stroke declarations; an error
// page or a blank sheet carries few.
constexpr size_t kMinServiceStrokes = 60;
constexpr std::string_view kKicadBackground = "#fbfbf6";

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// Non-overlapping occurrences of "stroke:", counting stops at `limit`.
size_t count_strokes(std::string_view body, size_t limit) {
  constexpr std::string_view kStroke = "stroke:";
  size_t count = 0;
  for (size_t at = body.find(kStroke); at != std::string_view::npos && count < limit;
       at = body.find(kStroke, at + kStroke.size()))
    ++count;
  return count;
}

// The drawing to annotate: a usable supplied one, else the service's, else
// nothing (a service failure is silent by design).
std::string choose_drawing(std::string_view text, const std::optional<std::string>& base_drawing) {
  if (base_drawing && (contains(*base_drawing, "<path") || contains(*base_drawing, "<text")))
    return *base_drawing;
  Result<std::string> fetched = fetch_service_drawing(text, service_config_from_env());
  return fetched.ok() ? std::move(fetched).value() : std::string();
}

// The built-in drawing stands in only when nothing was supplied and the
// annotated body is empty or nearly so, for a sheet that has something to
// draw: parts, child sheets, or placed symbols that are no parts (power
// symbols, flags, logos).
bool wants_builtin_drawing(const std::string& body, const sheet::SheetMeta& meta,
                           const kicad_doc::Document& doc,
                           const std::optional<std::string>& base_drawing) {
  if (base_drawing.has_value()) return false;
  if (meta.components.empty() && meta.sub_sheets.empty() && doc.symbols.empty()) return false;
  return count_strokes(body, kMinServiceStrokes) < kMinServiceStrokes;
}

std::string plain_body(const kicad_doc::Document& doc, const sheet::SheetMeta& meta) {
  std::string drawn = kicad_plain::plain_drawing(doc);
  if (!drawn.empty()) drawn += kicad_plain::sheet_frames(meta.sub_sheets);
  return drawn;
}

// Where the full drawing's sheet sits in its design, from the sheet path its
// nets were named under ("/" for a root, "/A/B/" below it), and what its
// project adds to the page.
kicad_full::SheetContext sheet_context(const std::string& sheet_path, std::string_view file_name,
                                       const kicad_project::PageSetup& project) {
  kicad_full::SheetContext context;
  context.project_name = project.project_name;
  context.variables = project.variables;
  context.drawing_sheet = project.drawing_sheet;
  // The title block names the file, not the folder it was read from.
  const size_t slash = file_name.rfind('/');
  context.file_name = file_name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  context.sheet_path = sheet_path;
  if (sheet_path.size() > 1) {
    const size_t start = sheet_path.rfind('/', sheet_path.size() - 2) + 1;
    context.sheet_name = sheet_path.substr(start, sheet_path.size() - 1 - start);
  }
  return context;
}

// The project a file drawn on its own belongs to, as KiCad names it: the
// file's base name.
std::string project_of(std::string_view file_name) {
  const size_t slash = file_name.rfind('/');
  std::string_view name = file_name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

// The page of one design instance, in place of what the nets' sheet path
// tells.
void apply_page(kicad_full::SheetContext& context, const kicad_design::PageContext& page) {
  context.sheet_path = page.sheet_path;
  context.sheet_name = page.sheet_name;
  context.page_number = page.page_number;
  context.page_count = page.page_count;
}

// The built-in drawing of the sheet; empty when it draws nothing. Only the
// full drawing marks nets, so only it pays for tracing them.
struct BuiltinBody {
  std::string svg;
  bool page_frame = false;  // the page frame and title block are drawn
};

BuiltinBody builtin_body(kicad_doc::Document& doc, const sheet::SheetMeta& meta, Drawing drawing,
                         const kicad_nets::DesignContext* design, std::string_view file_name,
                         const kicad_project::PageSetup* project,
                         const kicad_design::InstanceView* instance) {
  // A large sheet's drawing is as large as its text: what reading and
  // tracing let go is handed back first, not kept resident beneath it.
  constexpr size_t kLargeSheet = size_t{1} << 20;
  switch (drawing) {
    case Drawing::kFull: {
      const std::string sheet_path = kicad_nets::assign_nets(doc, design);
      if (doc.source_bytes >= kLargeSheet) sheet::release_free_heap();
      kicad_project::PageSetup read;
      if (!project && design && design->load)
        read = kicad_project::load_page_setup(design->load, design->root_file);
      kicad_full::SheetContext context =
          sheet_context(sheet_path, file_name, project ? *project : read);
      if (instance) apply_page(context, instance->page);
      return {kicad_full::full_drawing(doc, context), kicad_full::draws_page_frame(context)};
    }
    case Drawing::kPlain:
      if (doc.source_bytes >= kLargeSheet) sheet::release_free_heap();
      return {plain_body(doc, meta), false};
  }
  return {};
}

// The full drawing draws the page frame and title block: the view box grows
// to hold the whole page, so the viewer's first view shows the sheet as its
// author laid it out and nothing drawn lies outside it.
void include_page(sheet::ViewBox& box, const sheet::ViewBox& page) {
  const double x0 = std::min(box.x, page.x), y0 = std::min(box.y, page.y);
  const double x1 = std::max(box.x + box.w, page.x + page.w);
  const double y1 = std::max(box.y + box.h, page.y + page.h);
  box = {x0, y0, x1 - x0, y1 - y0};
}

// Without a page frame the view box frames the drawing: the parts, wires
// and child sheets the metadata spans, and the free items, labels and
// buses beside them (their anchor points, 5 mm around, as the metadata's).
void include_free_items(sheet::ViewBox& box, const kicad_doc::Document& doc) {
  double x0 = box.x + 5, y0 = box.y + 5, x1 = box.x + box.w - 5, y1 = box.y + box.h - 5;
  auto add = [&](kicad_doc::Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  };
  for (const auto& t : doc.texts) add(t.at);
  for (const auto& l : doc.labels) add(l.at);
  for (const auto& b : doc.buses)
    for (const auto& p : b.points) add(p);
  for (const auto& g : doc.graphics)
    for (const auto& p : g.points) add(p);
  for (const auto& t : doc.text_boxes) {
    add(t.at);
    add({t.at.x + t.size.x, t.at.y + t.size.y});
  }
  for (const auto& i : doc.images) add(i.at);
  box = {x0 - 5, y0 - 5, x1 - x0 + 10, y1 - y0 + 10};
}

// Each sheet box whose child was not read, marked.
std::string unread_child_marks(const kicad_doc::Document& doc,
                               const std::vector<std::string>& problems) {
  std::string out;
  for (size_t i = 0; i < problems.size() && i < doc.sheets.size(); ++i) {
    const kicad_doc::ChildSheet& box = doc.sheets[i];
    if (problems[i].empty() || !box.has_at) continue;
    sheet::append_unread_sheet_mark(
        out, {box.at.x, box.at.y, box.at.x + std::abs(box.size.x), box.at.y + std::abs(box.size.y)},
        problems[i]);
  }
  return out;
}

// The sheet of a model whose drawing to annotate was already chosen. The
// model is let go before the composition copies the body.
sheet::RenderedSheet render_model(kicad_doc::Document doc, sheet::SheetMeta meta,
                                  std::string chosen_drawing,
                                  const std::optional<std::string>& base_drawing, Drawing drawing,
                                  const kicad_nets::DesignContext* design,
                                  std::string_view file_name,
                                  const kicad_project::PageSetup* project,
                                  const kicad_design::InstanceView* instance) {
  std::string body = kicad_annotate::annotate_drawing(chosen_drawing, doc);
  std::string().swap(chosen_drawing);
  if (wants_builtin_drawing(body, meta, doc, base_drawing)) {
    BuiltinBody drawn = builtin_body(doc, meta, drawing, design, file_name, project, instance);
    if (!drawn.svg.empty()) {
      body = std::move(drawn.svg);
      if (drawn.page_frame) include_page(meta.view_box, kicad_full::page_box(doc.paper));
      else if (drawing == Drawing::kFull) include_free_items(meta.view_box, doc);
    }
  }
  if (instance) body += unread_child_marks(doc, instance->box_problems);
  doc = kicad_doc::Document();
  std::string svg = sheet::compose_sheet_svg(sheet::svg_start_tag(meta.view_box, ""),
                                             kKicadBackground, meta.view_box, body, meta);
  return {std::move(svg), std::move(meta)};
}

}  // namespace

std::optional<Drawing> parse_drawing(std::string_view name) {
  if (name == "full") return Drawing::kFull;
  if (name == "plain") return Drawing::kPlain;
  return std::nullopt;
}

sheet::RenderedSheet render_kicad(std::string_view text,
                                  const std::optional<std::string>& base_drawing, Drawing drawing,
                                  const kicad_nets::DesignContext* design, std::string_view file_name,
                                  std::string* text_owner,
                                  const kicad_project::PageSetup* project,
                                  const kicad_design::InstanceView* instance) {
  kicad_doc::Document doc = kicad_doc::build_document(text);
  if (instance)
    kicad_design::show_instance(doc, instance->symbols);
  else
    kicad_design::show_as_root(doc, project_of(file_name));
  sheet::SheetMeta meta = kicad_meta::sheet_meta(doc);
  std::string chosen = choose_drawing(text, base_drawing);
  // The model holds its own copies: from here on the text is not read.
  if (text_owner) std::string().swap(*text_owner);
  return render_model(std::move(doc), std::move(meta), std::move(chosen), base_drawing, drawing,
                      design, file_name, project, instance);
}

sheet::RenderedSheet render_kicad_document(kicad_doc::Document doc,
                                           const std::optional<std::string>& base_drawing,
                                           Drawing drawing,
                                           const kicad_nets::DesignContext* design,
                                           std::string_view file_name,
                                           const kicad_project::PageSetup* project,
                                           const kicad_design::InstanceView* instance) {
  if (instance) kicad_design::show_instance(doc, instance->symbols);
  sheet::SheetMeta meta = kicad_meta::sheet_meta(doc);
  const bool usable = base_drawing && (contains(*base_drawing, "<path") || contains(*base_drawing, "<text"));
  return render_model(std::move(doc), std::move(meta), usable ? *base_drawing : std::string(),
                      base_drawing, drawing, design, file_name, project, instance);
}

}  // namespace vexo::kicad_sch
