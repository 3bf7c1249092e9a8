// annotate_drawing: the walk over KiCad's own SVG that tags symbol strokes.
//
// The drawing is outside input: it is only scanned and copied. Every byte of
// its inner content is kept; the only change is a data-cref attribute added
// to the start tags of strokes that can be attributed to a placed symbol.

#include <algorithm>
#include <cmath>
#include <limits>

#include "kicad_annotate/annotate.h"
#include "kicad_annotate/kicad_annotate.h"
#include "kicad_annotate/regex.h"
#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::kicad_annotate {

namespace {

// The patterns of one walk, compiled once for the life of the process.
struct DrawingPatterns {
  // Only g, path, rect and circle start tags and </g> are matched; every other element, and all
  // text between matches, is copied through untouched by Walk::run.
  std::unique_ptr<RE2> tag = regex::compile(
      R"re(<g\b[^>]*>|</g>|<path\b[^>]*>|<rect\b[^>]*>|<circle\b[^>]*>)re");
  std::unique_ptr<RE2> stroke = regex::compile(R"re(stroke:\s*#([0-9A-Fa-f]{6}))re");
  std::unique_ptr<RE2> path_data = regex::compile(R"re(\bd="([^"]*)")re");
  // The attributes must appear in this order, each double-quoted, for a rect to be read.
  std::unique_ptr<RE2> rect = regex::compile(
      R"re(x="([-\d.]+)"\s*y="([-\d.]+)"\s*width="([-\d.]+)"\s*height="([-\d.]+)")re");
  // point needs only the centre, for bounding text strokes; circle also needs the radius, for
  // matching a symbol stroke.
  std::unique_ptr<RE2> point = regex::compile(R"re(cx="([-\d.]+)"\s*cy="([-\d.]+)")re");
  std::unique_ptr<RE2> circle = regex::compile(
      R"re(cx="([-\d.]+)"\s*cy="([-\d.]+)"\s*r="([-\d.]+)")re");
  std::unique_ptr<RE2> transform = regex::compile(R"re(transform="([^"]*)")re");
  std::unique_ptr<RE2> number = regex::compile(R"re(-?\d+\.?\d*)re");
};

const DrawingPatterns& patterns() {
  static const DrawingPatterns compiled;
  return compiled;
}

// kNone means no stroke colour is set here, which lets an element or group fall back on the
// enclosing group's colour.
enum class Colour { kNone, kRed, kOther };

// One open ordinary group. `stroke` is the colour of the nearest group at or
// below this one that sets any, so an element asks only the top entry.
struct GroupEntry {
  Colour stroke = Colour::kNone;
  Affine matrix;
};

// Returns the first capture group of the first match; nothing when there is no match or the
// pattern captures nothing.
std::optional<std::string_view> group1(const RE2& re, std::string_view text) {
  auto g = regex::first_match(re, text);
  if (!g || g->size() < 2) return std::nullopt;
  return (*g)[1];
}

double number_at(const regex::Groups& g, size_t i) { return regex::read_number(g[i]); }

// Example: stroke:#C80000 gives kRed, stroke:#000000 gives kOther, and a tag without a stroke
// colour gives kNone.
Colour own_colour(std::string_view tag) {
  if (tag.find("stroke:") == std::string_view::npos) return Colour::kNone;  // spares the pattern
  auto hex = group1(*patterns().stroke, tag);
  if (!hex) return Colour::kNone;
  return is_reddish(*hex) ? Colour::kRed : Colour::kOther;
}

// Composes the tag's transform attribute, when present, onto the current matrix through
// apply_transform_attribute; without one the current matrix is kept.
Affine with_own_transform(const Affine& current, std::string_view tag) {
  auto value = group1(*patterns().transform, tag);
  return value ? apply_transform_attribute(current, *value) : current;
}

// Five points: the first corner is repeated so the outline is closed, like a path that returns to
// its start.
std::vector<sheet::Point> rect_outline(double x, double y, double w, double h) {
  return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
}

// Where a stroked-text group's content ends: the "</g>" that balances its
// start tag (counting every "<g" as an opening), or the end of the text.
// Returns (content end, position after the closing).
std::pair<size_t, size_t> text_group_extent(std::string_view inner, size_t pos) {
  // Example: content "<path/><g><path/></g></g>" from pos: the inner "<g" raises depth to 2, the
  // first "</g>" lowers it to 1 and the second to 0, whose offset ends the content. With no
  // balancing closing, everything to the end of the text is content.
  size_t depth = 1;
  size_t i = pos;
  while (i < inner.size()) {
    if (inner.compare(i, 2, "<g") == 0) {
      ++depth;
      i += 2;
    } else if (inner.compare(i, 4, "</g>") == 0) {
      if (--depth == 0) return {i, i + 4};
      i += 4;
    } else {
      ++i;
    }
  }
  return {inner.size(), inner.size()};
}

// Copies the inner drawing tag by tag into out_. It keeps a stack of open ordinary groups for the
// inherited stroke colour and the accumulated transform, and tags red strokes and stroked-text
// groups with the reference their geometry matches.
class Walk {
 public:
  Walk(std::string_view inner, const ReferenceGeometry& geometry, AnnotationStats& stats)
      : inner_(inner), geometry_(geometry), texts_(geometry), stats_(stats) {
    // The extra eighth is room for the added data-cref attributes, so appending rarely
    // reallocates.
    out_.reserve(inner.size() + inner.size() / 8);
  }

  std::string run() {
    const RE2& tag_re = *patterns().tag;
    const re2::StringPiece whole(inner_.data(), inner_.size());
    re2::StringPiece match;
    while (pos_ < inner_.size() &&
           tag_re.Match(whole, pos_, inner_.size(), RE2::UNANCHORED, &match, 1)) {
      const size_t start = static_cast<size_t>(match.data() - inner_.data());
      out_.append(inner_.substr(pos_, start - pos_));
      // pos_ moves past the tag before on_tag runs, so text_group can read the group's content
      // from pos_ and move it on past the closing tag.
      pos_ = start + match.size();
      on_tag(std::string_view(match.data(), match.size()));
    }
    out_.append(inner_.substr(pos_));
    return std::move(out_);
  }

 private:
  const Affine& current() const { return stack_.empty() ? identity_ : stack_.back().matrix; }

  void on_tag(std::string_view tag) {
    if (tag == "</g>") {
      if (!stack_.empty()) stack_.pop_back();
      out_.append(tag);
    } else if (tag.starts_with("<g")) {
      // Stroked-text groups never enter the stack, because text_group consumes their content and
      // closing tag itself.
      if (tag.find(R"(class="stroked-text")") != std::string_view::npos) return text_group(tag);
      Colour colour = own_colour(tag);
      if (colour == Colour::kNone && !stack_.empty()) colour = stack_.back().stroke;
      // current() is read before the push, so the new entry's matrix is the parent's matrix
      // composed with this group's transform.
      stack_.push_back({colour, with_own_transform(current(), tag)});
      out_.append(tag);
    } else {
      element(tag);
    }
  }

  // Only strokes that resolve to red count as symbol strokes; other colours, or no colour at all,
  // are copied untagged.
  bool is_symbol_stroke(std::string_view tag) const {
    Colour colour = own_colour(tag);
    if (colour == Colour::kNone && !stack_.empty()) colour = stack_.back().stroke;
    return colour == Colour::kRed;
  }

  // symbol_strokes counts every red stroke and tagged_strokes only those the geometry attributed,
  // so their difference is the red strokes left unmatched.
  void element(std::string_view tag) {
    std::optional<RefIndex> ref;
    if (is_symbol_stroke(tag)) {
      ++stats_.symbol_strokes;
      ref = match_element(tag);
    }
    if (ref) {
      ++stats_.tagged_strokes;
      out_.append(add_cref(tag, geometry_.references[*ref]));
    } else {
      out_.append(tag);
    }
  }

  // Anything not a path or rect is treated as a circle, the only other element the tag pattern
  // yields; an element whose attributes fail to parse is left unmatched.
  std::optional<RefIndex> match_element(std::string_view tag) const {
    const Affine& m = current();
    if (tag.starts_with("<path")) {
      auto data = group1(*patterns().path_data, tag);
      return data ? match_path(*data, m, geometry_) : std::nullopt;
    }
    if (tag.starts_with("<rect")) {
      auto g = regex::first_match(*patterns().rect, tag);
      if (!g) return std::nullopt;
      return match_points(rect_outline(number_at(*g, 1), number_at(*g, 2), number_at(*g, 3),
                                       number_at(*g, 4)),
                          m, geometry_);
    }
    auto g = regex::first_match(*patterns().circle, tag);
    if (!g) return std::nullopt;
    return match_circle({number_at(*g, 1), number_at(*g, 2)}, number_at(*g, 3), m, geometry_);
  }

  void text_group(std::string_view start_tag) {
    const Affine m = with_own_transform(current(), start_tag);
    // The content runs from just after the start tag to the balancing </g>; pos_ jumps past it, so
    // run never sees the strokes inside.
    const auto [content_end, after] = text_group_extent(inner_, pos_);
    const std::string_view content = inner_.substr(pos_, content_end - pos_);
    pos_ = after;
    // The group is attributed as one piece by the box of all its strokes, so every stroke in it
    // gets the same reference or none.
    const auto ref = texts_.attribute(text_box(content, m));
    out_.append(start_tag);
    ++stats_.text_groups;
    if (ref) {
      ++stats_.tagged_text_groups;
      append_tagged(content, geometry_.references[*ref]);
    } else {
      out_.append(content);
    }
    out_.append("</g>");
  }

  // The box of a stroked text's strokes, mapped by the text group's matrix.
  static sheet::BBox text_box(std::string_view content, const Affine& m);

  // Only path, rect and circle tags inside the text get data-cref; nested g tags and any text
  // between tags are copied unchanged.
  void append_tagged(std::string_view content, const std::string& reference) {
    size_t from = 0;
    regex::for_each_match(*patterns().tag, content, [&](const regex::Groups& g) {
      const std::string_view tag = *g[0];
      const size_t start = static_cast<size_t>(tag.data() - content.data());
      out_.append(content.substr(from, start - from));
      from = start + tag.size();
      const bool stroke = tag.starts_with("<path") || tag.starts_with("<rect") ||
                          tag.starts_with("<circle");
      if (stroke) {
        out_.append(add_cref(tag, reference));
      } else {
        out_.append(tag);
      }
    });
    out_.append(content.substr(from));
  }

  // A view of the caller's drawing, which must outlive the walk.
  const std::string_view inner_;
  const ReferenceGeometry& geometry_;
  const TextAttribution texts_;
  AnnotationStats& stats_;
  const Affine identity_{};
  std::vector<GroupEntry> stack_;
  std::string out_;
  size_t pos_ = 0;
};

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The numbers of path data as -?\d+\.?\d* finds them. ASCII data (all that
// KiCad writes) is scanned by hand, which is several times faster than the
// pattern; other data goes through the pattern for its Unicode digits.
std::vector<double> path_numbers(std::string_view data) {
  std::vector<double> numbers;
  if (!is_ascii(data)) {
    regex::for_each_match(*patterns().number, data, [&](const regex::Groups& g) {
      numbers.push_back(regex::read_number(g[0]));
    });
    return numbers;
  }
  // Example: "M10.5,-3L4 7" gives 10.5, -3, 4 and 7. A '-' or '.' not followed by a digit is
  // skipped, so ".5" yields 5, as the pattern would.
  size_t i = 0;
  while (i < data.size()) {
    const size_t start = i;
    // The i + 1 bound keeps a trailing '-' from being taken as a sign, so data[i] below stays in
    // range.
    if (data[i] == '-' && i + 1 < data.size() && is_digit(data[i + 1])) ++i;
    if (!is_digit(data[i])) {
      i = start + 1;
      continue;
    }
    while (i < data.size() && is_digit(data[i])) ++i;
    if (i < data.size() && data[i] == '.') ++i;
    while (i < data.size() && is_digit(data[i])) ++i;
    numbers.push_back(regex::read_number(data.substr(start, i - start)));
  }
  return numbers;
}

// Local box of one stroke inside a stroked text; nothing when it has none.
std::optional<sheet::BBox> stroke_box(std::string_view tag) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (tag.starts_with("<path")) {
    auto data = group1(*patterns().path_data, tag);
    if (!data) return std::nullopt;
    const std::vector<double> numbers = path_numbers(*data);
    if (numbers.size() < 2) return std::nullopt;
    sheet::BBox box{inf, inf, -inf, -inf};
    // Numbers pair up as x then y in order of appearance, with command letters already skipped by
    // path_numbers; an odd last number is dropped.
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
      box.x0 = std::fmin(box.x0, numbers[i]);
      box.x1 = std::fmax(box.x1, numbers[i]);
      box.y0 = std::fmin(box.y0, numbers[i + 1]);
      box.y1 = std::fmax(box.y1, numbers[i + 1]);
    }
    return box;
  }
  if (tag.starts_with("<rect")) {
    auto g = regex::first_match(*patterns().rect, tag);
    if (!g) return std::nullopt;
    const double x = number_at(*g, 1), y = number_at(*g, 2);
    return sheet::BBox{x, y, x + number_at(*g, 3), y + number_at(*g, 4)};
  }
  if (tag.starts_with("<circle")) {
    auto g = regex::first_match(*patterns().point, tag);
    if (!g) return std::nullopt;
    // A circle counts as its centre alone, because the point pattern does not read the radius.
    const double x = number_at(*g, 1), y = number_at(*g, 2);
    return sheet::BBox{x, y, x, y};
  }
  return std::nullopt;
}

void widen(sheet::BBox& box, sheet::Point p) {
  box.x0 = std::fmin(box.x0, p.x);
  box.y0 = std::fmin(box.y0, p.y);
  box.x1 = std::fmax(box.x1, p.x);
  box.y1 = std::fmax(box.y1, p.y);
}

// All four corners are mapped because the matrix may rotate or mirror, and the result is the box
// of the mapped corners. With no stroke found, it stays {inf, inf, -inf, -inf}.
sheet::BBox Walk::text_box(std::string_view content, const Affine& m) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  sheet::BBox box{inf, inf, -inf, -inf};
  regex::for_each_match(*patterns().tag, content, [&](const regex::Groups& g) {
    auto local = stroke_box(*g[0]);
    if (!local) return;
    widen(box, apply(m, {local->x0, local->y0}));
    widen(box, apply(m, {local->x1, local->y0}));
    widen(box, apply(m, {local->x1, local->y1}));
    widen(box, apply(m, {local->x0, local->y1}));
  });
  return box;
}

}  // namespace

// Example: `<path d="M0 0" />` with reference U1 becomes `<path d="M0 0" data-cref="U1"/>`. "/>"
// is tried before ">" because every "/>" also ends in ">"; a tag ending in neither is returned
// unchanged.
std::string add_cref(std::string_view tag, std::string_view reference) {
  // Trims only trailing whitespace: taking the prefix of s up to the end of the trimmed view keeps
  // any leading space.
  const auto without_trailing_space = [](std::string_view s) {
    const std::string_view trimmed = sheet::trim_unicode(s);
    if (trimmed.empty()) return std::string_view();
    return s.substr(0, static_cast<size_t>(trimmed.data() - s.data()) + trimmed.size());
  };
  const std::string_view body = without_trailing_space(tag);
  for (std::string_view closing : {"/>", ">"}) {
    if (!body.ends_with(closing)) continue;
    std::string out(without_trailing_space(body.substr(0, body.size() - closing.size())));
    out += " data-cref=\"";
    sheet::append_xml_escaped(out, reference);
    out += '"';
    out += closing;
    return out;
  }
  return std::string(tag);
}

// Example: C80000 gives red 200, green 0, blue 0 and counts as reddish; 808080 does not, and
// FF2020 does, since 255 - 32 = 223. Red must exceed both other channels by more than 20; any
// non-hex character, or a length other than six, gives false.
bool is_reddish(std::string_view rrggbb) {
  if (rrggbb.size() != 6) return false;
  int channel[3] = {0, 0, 0};
  for (size_t i = 0; i < 6; ++i) {
    const char c = rrggbb[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    channel[i / 2] = channel[i / 2] * 16 + digit;
  }
  return channel[0] - channel[1] > 20 && channel[0] - channel[2] > 20;
}

// Takes everything after the '>' of the first <svg start tag up to the last </svg>, or to the end
// when there is none. It is empty when there is no <svg or when the closing comes before the
// content.
std::string_view inner_content(std::string_view drawing) {
  const size_t svg = drawing.find("<svg");
  if (svg == std::string_view::npos) return {};
  const size_t close = drawing.find('>', svg);
  if (close == std::string_view::npos) return {};
  const size_t start = close + 1;
  size_t end = drawing.rfind("</svg>");
  if (end == std::string_view::npos) end = drawing.size();
  if (end < start) return {};
  return drawing.substr(start, end - start);
}

std::string annotate_with_stats(std::string_view drawing, const kicad_doc::Document& doc,
                                AnnotationStats& stats) {
  const std::string_view inner = inner_content(drawing);
  // A drawing without inner content yields an empty string without building the reference
  // geometry.
  if (inner.empty()) return {};
  const auto geometry = build_reference_geometry(doc);
  return Walk(inner, geometry, stats).run();
}

std::string annotate_drawing(std::string_view drawing, const kicad_doc::Document& doc) {
  AnnotationStats ignored;
  return annotate_with_stats(drawing, doc, ignored);
}

}  // namespace vexo::kicad_annotate
