// Tree: the one linear pass over the text, and the cursor that walks it.

#include "sexpr/tree.h"

#include <algorithm>

#include "sheet/text.h"

namespace vexo::sexpr {

namespace {

// Includes VT, which the block scanner's delimiter test does not.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A double quote ends a bare atom, so ab"c" reads as the atom ab followed by a string.
bool ends_atom(char c) { return is_space(c) || c == '(' || c == ')' || c == '"'; }

// Offset one past the string that opens at `open` (a double quote): after
// its closing quote, or the end of the text when it never closes (then
// `closed` is false).
size_t string_end(std::string_view text, size_t open, bool* closed = nullptr) {
  // A backslash skips the byte after it, so an escaped quote does not close the string; a
  // backslash as the last byte moves i past the end and the string counts as unclosed.
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      if (closed) *closed = true;
      return i + 1;
    }
  }
  if (closed) *closed = false;
  return text.size();
}

}  // namespace

// Offsets share 32 bits with the list flag, leaving 31 bits, so larger texts are dropped and the
// empty text_ makes root().raw() empty.
Tree::Tree(std::string_view text) : text_(text) {
  if (text.size() >= kMaxText) {
    too_large_ = true;
    text_ = {};
    return;
  }
  read(0, false);
}

// Resetting count_ keeps the allocated chunks, so each item read reuses the memory of the previous
// one.
size_t Tree::read_next(std::string_view text, size_t pos) {
  text_ = text;
  count_ = 0;
  return read(pos, true);
}

// Indices below 65536 live in the first chunk, which doubles as needed; past that, a full
// 65536-slot chunk is appended each time count_ reaches a chunk boundary, e.g. count_ 65536 gives
// 65536>>16 = 1 == chunks_.size().
uint32_t Tree::push(Slot s) {
  constexpr uint32_t kFullChunk = uint32_t{1} << kChunkBits;
  if (count_ < kFullChunk) {
    if (count_ == first_chunk_capacity_) grow_first_chunk();
  } else if ((count_ >> kChunkBits) == chunks_.size()) {
    chunks_.push_back(std::make_unique_for_overwrite<Slot[]>(kFullChunk));
  }
  slot(count_) = s;
  return count_++;
}

void Tree::grow_first_chunk() {
  constexpr uint32_t kSmallestChunk = 256;
  // Capacities go 256, 512, …, 65536, so the first chunk is full-sized before count_ can reach the
  // second chunk.
  const uint32_t capacity = first_chunk_capacity_ == 0
                                ? kSmallestChunk
                                : std::min(2 * first_chunk_capacity_, uint32_t{1} << kChunkBits);
  auto grown = std::make_unique_for_overwrite<Slot[]>(capacity);
  // Slots are uninitialized, so only the count_ slots already written are copied.
  if (!chunks_.empty()) std::copy_n(chunks_[0].get(), count_, grown.get());
  if (chunks_.empty()) chunks_.push_back(std::move(grown));
  else chunks_[0] = std::move(grown);
  first_chunk_capacity_ = capacity;
}

size_t Tree::read(size_t pos, bool one) {
  // Lists still open are chained through their own extent fields: each holds
  // the index of the list that encloses it (kNone at the top) until its ")"
  // replaces that with its real extent.
  constexpr uint32_t kNone = UINT32_MAX;
  uint32_t open = kNone;
  const std::string_view t = text_;
  size_t i = pos;
  while (i < t.size()) {
    const char c = t[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '(') {
      // The new list's extent temporarily holds the index of the enclosing open list, and open
      // moves to the new one.
      open = push({static_cast<uint32_t>(i) | kListBit, open});
      ++i;
    } else if (c == ')') {
      ++i;
      // A ")" with no open list is a stray close and is ignored.
      if (open != kNone) {
        Slot& s = slot(open);
        open = s.extent;
        // Because count_ is one past the last descendant pushed, "(a (b))" ends with slot 0 (list)
        // extent 4, slot 1 "a", slot 2 (list) extent 4, and slot 3 "b".
        s.extent = count_;
        // In single-item mode, reading stops as soon as the top-level list closes.
        if (one && open == kNone) return i;
      }
    } else {
      const size_t end = c == '"' ? string_end(t, i) : [&] {
        size_t j = i + 1;
        while (j < t.size() && !ends_atom(t[j])) ++j;
        return j;
      }();
      push({static_cast<uint32_t>(i), static_cast<uint32_t>(end - i)});
      i = end;
      // A top-level atom is a complete item by itself.
      if (one && open == kNone) return i;
    }
  }
  // Lists still open at the end of the text are closed there, each taking count_ as its extent.
  while (open != kNone) {
    Slot& s = slot(open);
    open = s.extent;
    s.extent = count_;
  }
  return t.size();
}

namespace detail {

size_t skip_space(std::string_view text, size_t pos, bool skip_close) {
  while (pos < text.size() && (is_space(text[pos]) || (skip_close && text[pos] == ')'))) ++pos;
  return pos;
}

// When the list begins with "(", ")" or a quote, the loop does not advance, so the keyword is
// empty and *end is its start.
std::string_view keyword_after(std::string_view text, size_t open, size_t* end) {
  size_t i = skip_space(text, open + 1, false);
  const size_t start = i;
  while (i < text.size() && !ends_atom(text[i])) ++i;
  *end = i;
  return text.substr(start, i - start);
}

}  // namespace detail

// The root's limit is count_, so its children are all the top-level nodes.
Node Tree::root() const { return Node(this, Node::kRoot, count_); }

bool Node::is_list() const {
  if (tree_ == nullptr) return false;
  if (index_ == kRoot) return true;
  return (tree_->slot(index_).begin & Tree::kListBit) != 0;
}

bool Node::is_string() const {
  return tree_ != nullptr && index_ != kRoot && !is_list() &&
         tree_->text_[Tree::offset(tree_->slot(index_))] == '"';
}

std::string_view Node::raw() const {
  if (tree_ == nullptr) return {};
  const std::string_view t = tree_->text_;
  if (index_ == kRoot) return t;
  const Tree::Slot& s = tree_->slot(index_);
  const size_t begin = Tree::offset(s);
  if (!is_list()) return t.substr(begin, s.extent);
  // Lists do not store their end: rescan to the ")" that balances the "("
  // (or the text's end), by the same rules as the build.
  size_t depth = 0;
  // Strings are skipped whole so that parentheses inside quotes do not change the depth; the -1
  // offsets the loop's increment.
  for (size_t i = begin; i < t.size(); ++i) {
    if (t[i] == '"') {
      i = string_end(t, i) - 1;
    } else if (t[i] == '(') {
      ++depth;
    } else if (t[i] == ')' && --depth == 0) {
      return t.substr(begin, i + 1 - begin);
    }
  }
  return t.substr(begin);
}

std::string Node::text() const {
  if (!is_atom()) return {};
  const std::string_view r = raw();
  if (r.front() != '"') return std::string(r);
  std::string_view inner = r.substr(1);
  bool closed = false;
  // string_end tells whether the closing quote exists; only then is it cut, so raw "\"ab"
  // (unclosed) gives inner ab.
  string_end(r, 0, &closed);
  if (closed) inner.remove_suffix(1);  // an unclosed string runs to the end
  return unescape(inner);
}

std::optional<double> Node::number() const {
  if (!is_atom() || is_string()) return std::nullopt;
  const std::string_view r = raw();
  size_t k = (r[0] == '-' || r[0] == '+') ? 1 : 0;
  // Requires a digit or dot after an optional sign, which rejects "-", "nan" and "inf" before they
  // reach parse_decimal.
  if (k >= r.size() || !((r[k] >= '0' && r[k] <= '9') || r[k] == '.')) return std::nullopt;
  return sheet::parse_decimal(r);
}

Node Node::first() const {
  if (!is_list()) return {};
  if (index_ == kRoot) return limit_ > 0 ? Node(tree_, 0, limit_) : Node();
  const uint32_t end = tree_->slot(index_).extent;
  // An empty list "()" has extent index_+1 and therefore no first child.
  return index_ + 1 < end ? Node(tree_, index_ + 1, end) : Node();
}

Node Node::next() const {
  if (tree_ == nullptr || index_ == kRoot) return {};
  // A list's sibling sits past all its descendants, at its extent, and an atom's sits at the next
  // index; anything at or past limit_ is outside the parent.
  const uint32_t after = is_list() ? tree_->slot(index_).extent : index_ + 1;
  return after < limit_ ? Node(tree_, after, limit_) : Node();
}

std::string_view Node::head() const {
  const Node f = first();
  return f.is_atom() && !f.is_string() ? f.raw() : std::string_view();
}

Node Node::child(std::string_view keyword) const {
  for (Node c = first(); c; c = c.next())
    if (c.is_list() && c.head() == keyword) return c;
  return {};
}

Node Node::at(size_t i) const {
  Node c = first();
  // Walking to the i-th child costs i steps.
  for (; c && i > 0; --i) c = c.next();
  return c;
}

double Node::number_at(size_t i, double fallback) const {
  return at(i).number().value_or(fallback);
}

bool Node::has_word(std::string_view word) const {
  for (Node c = first(); c; c = c.next())
    if (c.is_atom() && !c.is_string() && c.raw() == word) return true;
  return false;
}

std::string unescape(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    // A lone backslash as the last byte is kept as-is.
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      out += inner[i];
      continue;
    }
    const char e = inner[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      // Any other escaped character stands for itself, so a backslash-quote becomes " and a
      // doubled backslash becomes a single backslash.
      default: out += e; break;
    }
  }
  return out;
}

}  // namespace vexo::sexpr
