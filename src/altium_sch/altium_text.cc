/*
 * Text helpers for Altium strings. A shared walker steps through UTF-8 characters and pairs each
 * one with a trailing-backslash overbar mark. On top of it, one helper measures advances in ems,
 * one strips the marks, and one writes escaped SVG with overlined runs in tspans. Parameter lookup
 * resolves "=NAME" texts, with "*" and empty values showing nothing.
 */
#include "altium_sch/altium_text.h"

#include "sheet/svg.h"
#include "sheet/text.h"

namespace vexo::altium_sch {

namespace {

// Length of the UTF-8 sequence starting with `lead` (1 for stray bytes).
size_t sequence_length(unsigned char lead) {
  // Continuation bytes (0x80 to 0xBF) and ASCII fall through to 1, so stray bytes advance one at a
  // time.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Calls `emit(character, overlined)` for each character of `text`, a
// backslash directly after a character marking it overlined. A backslash
// with nothing to mark (leading, or after another mark) stays literal.
template <typename Emit>
void for_each_marked(std::string_view text, Emit emit) {
  size_t i = 0;
  while (i < text.size()) {
    // Clamps a sequence cut off at the end of the text so the view never runs past it.
    const size_t n = std::min(sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::string_view ch = text.substr(i, n);
    i += n;
    // For "S\H\", S and H are each marked. A backslash is never itself marked, so in "a\\\\" the
    // first backslash marks a and the second stays literal.
    const bool marked = ch != "\\" && i < text.size() && text[i] == '\\';
    if (marked) ++i;
    emit(ch, marked);
  }
}

}  // namespace

double sans_text_ems(std::string_view text) {
  // Advances in thousandths of an em of the characters from " " to "~".
  static constexpr short kWidths[95] = {
      278, 278, 519, 556, 556, 833, 667, 278, 278, 278, 389, 666, 278, 333, 278, 370,
      556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 482,
      1000, 704, 630, 704, 741, 593, 556, 778, 722, 260, 482, 630, 500, 907, 778, 834,
      593, 834, 611, 556, 574, 704, 611, 963, 630, 594, 574, 278, 370, 278, 584, 500,
      333, 519, 611, 482, 611, 556, 315, 611, 556, 240, 240, 500, 240, 852, 556, 594,
      611, 611, 352, 426, 352, 556, 482, 741, 500, 482, 444, 334, 260, 334, 584};
  double ems = 0;
  for_each_marked(text, [&](std::string_view ch, bool) {
    const auto c = static_cast<unsigned char>(ch[0]);
    // Only each character's lead byte is looked at; anything outside printable ASCII counts as 0.6
    // em.
    ems += (c >= 32 && c <= 126 ? kWidths[c - 32] : 600) / 1000.0;
  });
  return ems;
}

void add_param(ParamMap& params, std::string_view name, std::string_view text) {
  // emplace leaves an existing key untouched, which is what makes the first parameter of a name
  // win.
  params.emplace(sheet::to_upper_unicode(name), std::string(text));
}

std::optional<std::string> shown_text(const std::string& text, const ParamMap* params) {
  if (text.empty() || text == "*") return std::nullopt;
  if (text.front() != '=' || !params) return text;
  auto it = params->find(sheet::to_upper_unicode(std::string_view(text).substr(1)));
  if (it == params->end()) return text;
  // Example: text "=VALUE" with VALUE mapped to "*" shows nothing, while a missing VALUE shows
  // "=VALUE" itself.
  if (it->second.empty() || it->second == "*") return std::nullopt;
  return it->second;
}

std::string strip_overbars(std::string_view text) {
  // Fast path: text without a backslash cannot carry a mark.
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  for_each_marked(text, [&](std::string_view ch, bool) { out += ch; });
  return out;
}

void append_marked_text(std::string& out, std::string_view text) {
  if (text.find('\\') == std::string_view::npos) {
    sheet::append_xml_escaped(out, text);
    return;
  }
  bool open = false;
  for_each_marked(text, [&](std::string_view ch, bool marked) {
    // A tspan opens at the first marked character of a run and closes at the next unmarked one.
    // One left open at the end is closed after the loop.
    if (marked && !open) out += "<tspan text-decoration=\"overline\">";
    if (!marked && open) out += "</tspan>";
    open = marked;
    sheet::append_xml_escaped(out, ch);
  });
  if (open) out += "</tspan>";
}

}  // namespace vexo::altium_sch
