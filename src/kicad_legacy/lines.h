// The line and token level of the legacy KiCad text formats (schematic and
// symbol library). Internal to kicad_legacy.
//
// Both formats are lines of blank-separated words, some of them quoted
// strings, with lengths in mils. Every word comes from an untrusted file: an
// unreadable or non-finite number reads as its fallback, never as an error,
// so a damaged file still reads as far as it makes sense.

#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vexo::kicad_legacy {

// One mil in millimetres: legacy files measure in thousandths of an inch.
inline constexpr double kMilToMm = 0.0254;

// Reads a text line by line: "\n" or "\r\n" ends a line, the last line
// needs no end.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  // The next line without its end; false at the end of the text.
  bool next(std::string_view& line);
  // The next line without consuming it; false at the end of the text.
  bool peek(std::string_view& line) const;

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The words of a line. A word that starts with a double quote runs to the
// closing unescaped quote (or the line's end), its \" and \\ resolved;
// other words end at a blank. `out` is reused to spare allocations.
void split_words(std::string_view line, std::vector<std::string>& out);

// A word read as a number; `fallback` when it is not one or not finite.
double number_of(std::string_view word, double fallback = 0);
// A word read as an integer (a number with a fraction is cut); `fallback`
// when it is not one or lies beyond ±1e9.
int int_of(std::string_view word, int fallback = 0);
// A length in mils read as millimetres; 0 when unreadable. Values beyond
// ±1e9 mils (25 km) are cut there, so later arithmetic stays finite.
double mm_of(std::string_view word);

// The i-th word, or an empty view past the end.
inline std::string_view word_at(const std::vector<std::string>& words, size_t i) {
  return i < words.size() ? std::string_view(words[i]) : std::string_view();
}

// KiCad 5 toggles an overbar with each "~" ("~RESET~ x" bars RESET), and
// writes "~~" for a literal tilde; the model writes the bar as "~{…}". A
// text that is exactly "~" is KiCad's mark for an empty value and stays.
std::string overbar_markup(std::string_view legacy);

// The hexadecimal timestamp KiCad 5 gives each item, as the identifier
// KiCad 6 made of it ("5623625A" → "00000000-0000-0000-0000-00005623625a").
std::string uuid_of_timestamp(std::string_view timestamp);

}  // namespace vexo::kicad_legacy
