// Matching a drawing's shapes against the reference geometry: path outlines
// by segment votes, circles by key, stroked texts by nearby anchors.

#include <algorithm>
#include <cmath>
#include <limits>

#include "kicad_annotate/annotate.h"
#include "sheet/text.h"

namespace vexo::kicad_annotate {

namespace {

// Byte length of the Unicode White_Space character at text[i], 0 when the
// character there is none.
size_t space_length(std::string_view text, size_t i) {
  // Reads past the end give 0, which no branch below accepts, so a multibyte sequence cut off at
  // the end yields 0.
  const auto byte = [&](size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned c = byte(i);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
  if (c == 0xE1 && byte(i + 1) == 0x9A && byte(i + 2) == 0x80) return 3;
  if (c == 0xE2 && byte(i + 1) == 0x80) {
    const unsigned d = byte(i + 2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9F) return 3;
  if (c == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;
  return 0;
}

// H, V and C split tokens like any command, but path_points reads no points from them; 'e' is not
// a command, so an exponent such as 1e-3 stays inside its number token.
bool is_command_letter(char c) {
  switch (c) {
    case 'A': case 'C': case 'H': case 'L': case 'M': case 'V': case 'Z':
    case 'a': case 'c': case 'h': case 'l': case 'm': case 'v': case 'z':
      return true;
    default:
      return false;
  }
}

// Path data split into tokens: command letters stand alone, everything else
// is separated by white space only.
std::vector<std::string_view> path_tokens(std::string_view data) {
  // Example: "M1 2L3,4" gives M, 1, 2, L and "3,4"; the comma leaves "3,4" one token, which later
  // fails to read as a pair.
  std::vector<std::string_view> tokens;
  size_t start = 0, i = 0;
  const auto flush = [&](size_t end) {
    if (end > start) tokens.push_back(data.substr(start, end - start));
  };
  while (i < data.size()) {
    if (size_t n = space_length(data, i)) {
      flush(i);
      i += n;
      start = i;
    } else if (is_command_letter(data[i])) {
      flush(i);
      tokens.push_back(data.substr(i, 1));
      start = ++i;
    } else {
      ++i;
    }
  }
  flush(data.size());
  return tokens;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<sheet::Point> read_pair(std::string_view x, std::string_view y) {
  auto vx = sheet::parse_decimal(x), vy = sheet::parse_decimal(y);
  if (!vx || !vy) return std::nullopt;
  return sheet::Point{*vx, *vy};
}

// Box of the points, NaN coordinates ignored.
sheet::BBox box_of(const std::vector<sheet::Point>& points) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  sheet::BBox box{inf, inf, -inf, -inf};
  for (const auto& p : points) {
    box.x0 = std::fmin(box.x0, p.x);
    box.y0 = std::fmin(box.y0, p.y);
    box.x1 = std::fmax(box.x1, p.x);
    box.y1 = std::fmax(box.y1, p.y);
  }
  return box;
}

// The circle lookups shift each key integer by -1, 0, +1; a shift beyond the
// 32-bit range names a key no circle can have.
std::optional<CircleKey> shifted(const CircleKey& k, int dx, int dy, int dr) {
  const int64_t x = int64_t{k.x} + dx, y = int64_t{k.y} + dy, r = int64_t{k.r} + dr;
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // At the 32-bit edge the shifted key is dropped rather than wrapped.
  if (x < lo || x > hi || y < lo || y > hi || r < lo || r > hi) return std::nullopt;
  return CircleKey{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(r)};
}

// Looks the 27 neighbours of `key` up, x shift outermost, then y, then r;
// the first or the last hit in that order.
std::optional<RefIndex> circle_near(const CircleKey& key, const ReferenceGeometry& geometry,
                                    bool last_wins) {
  std::optional<RefIndex> found;
  // At most 27 lookups; shifts that leave the 32-bit range are skipped.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dr = -1; dr <= 1; ++dr) {
        auto k = shifted(key, dx, dy, dr);
        if (!k) continue;
        auto it = geometry.circles.find(*k);
        if (it == geometry.circles.end()) continue;
        found = it->second;
        if (!last_wins) return found;
      }
  return found;
}

}  // namespace

std::vector<sheet::Point> path_points(std::string_view data) {
  const auto tokens = path_tokens(data);
  std::vector<sheet::Point> points;
  // Starting in M reads numbers before any command as move pairs.
  char command = 'M';
  size_t i = 0;
  while (i < tokens.size()) {
    const std::string_view token = tokens[i];
    // Any lone ASCII letter becomes the command, including ones the tokenizer does not split on,
    // such as S or Q; their arguments are then skipped one token at a time.
    if (token.size() == 1 && is_ascii_letter(token[0])) {
      command = token[0];
      // Z repeats the first point of the whole path, not of the current subpath, and adds nothing
      // to an empty list: "M 0 0 L 10 0 Z" gives (0,0), (10,0), (0,0).
      if ((command == 'Z' || command == 'z') && !points.empty()) points.push_back(points.front());
      ++i;
    } else if (command == 'L' || command == 'M' || command == 'l' || command == 'm') {
      if (i + 1 < tokens.size())
        if (auto p = read_pair(token, tokens[i + 1])) points.push_back(*p);
      // Two tokens are consumed even when they do not read as numbers, so one bad pair drops only
      // that pair.
      i += 2;
    } else if (command == 'A' || command == 'a') {
      // An arc has seven arguments; only the last two, its end point, are kept.
      if (i + 6 < tokens.size())
        if (auto p = read_pair(tokens[i + 5], tokens[i + 6])) points.push_back(*p);
      i += 7;
    } else {
      ++i;
    }
  }
  return points;
}

std::optional<RefIndex> match_points(const std::vector<sheet::Point>& points, const Affine& m,
                                     const ReferenceGeometry& geometry) {
  std::vector<sheet::Point> mapped;
  mapped.reserve(points.size());
  for (const auto& p : points) mapped.push_back(apply(m, p));

  std::unordered_map<RefIndex, size_t> votes;
  std::optional<RefIndex> best;
  size_t best_votes = 0;
  for (size_t i = 1; i < mapped.size(); ++i) {
    auto it = geometry.segments.find(segment_key(mapped[i - 1], mapped[i]));
    if (it == geometry.segments.end()) continue;
    // A reference takes the lead only by strictly passing the best count, so ties stay with
    // whoever reached it first: votes A, B give A; A, B, B give B.
    const size_t n = ++votes[it->second];
    if (n > best_votes) {
      best_votes = n;
      best = it->second;
    }
  }
  // The circle fallback runs only when no segment matched and there are at least two points; with
  // fewer, nothing is returned.
  if (best || mapped.size() < 2) return best;

  const sheet::BBox box = box_of(mapped);
  const sheet::Point centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
  // Half the mean of width and height: a box 4 wide and 2 high gives r = (4 + 2) / 4 = 1.5.
  const double r = ((box.x1 - box.x0) + (box.y1 - box.y0)) / 4;
  // The first hit wins here, while match_circle keeps the last.
  return circle_near(circle_key(centre, r), geometry, /*last_wins=*/false);
}

std::optional<RefIndex> match_path(std::string_view data, const Affine& m,
                                   const ReferenceGeometry& geometry) {
  return match_points(path_points(data), m, geometry);
}

std::optional<RefIndex> match_circle(sheet::Point centre, double r, const Affine& m,
                                     const ReferenceGeometry& geometry) {
  return circle_near(circle_key(apply(m, centre), r), geometry, /*last_wins=*/true);
}

}  // namespace vexo::kicad_annotate
