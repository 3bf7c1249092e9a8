// The S-expression tree of one KiCad text, read once.
//
// A KiCad file (.kicad_sch) is one S-expression. Tree reads it in a single
// linear pass and keeps 8 bytes per node: where the node starts in the text
// and either its length (atoms) or the index one past its last descendant
// (lists). Nodes point into the text, which the caller keeps alive; nothing is
// copied. The build is iterative (open lists are chained through the nodes
// themselves), so any nesting depth costs no stack and no memory beyond the
// nodes, and nodes grow in fixed chunks, so memory stays below 8 bytes per
// byte of text even on hostile input and near 1.5 on real files.
// for_each_item reads a whole file one item at a time into one reused tree,
// so a reader that keeps only what it takes from each item needs memory for
// the largest item only.
//
// Reading rules: white space (SPACE, TAB, LF, CR, FF, VT) separates atoms;
// "(" opens a list and ")" closes the innermost open one (a stray ")" is
// ignored, lists still open at the end are closed there). A double quote
// starts a string that ends at the next double quote not escaped by a
// backslash; inside it parentheses are plain characters, and a string never
// closed runs to the end of the text. Nothing here fails: a text too large
// for 31-bit offsets (2 GiB) reads as an empty tree with too_large() set.

#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::sexpr {

class Tree;

// A cursor on one node (or on nothing: then it converts to false). Cheap to
// copy; valid while its Tree and the Tree's text live.
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return tree_ != nullptr; }

  bool is_list() const;
  bool is_atom() const { return tree_ != nullptr && !is_list(); }
  // An atom written in double quotes.
  bool is_string() const;

  // An atom as written, quotes and escapes included; the whole list text,
  // from "(" through its ")" (or the end of the text), for a list (found by
  // rescanning the list: linear in its length, meant for tests and
  // diagnostics).
  std::string_view raw() const;
  // An atom's value: a string without its quotes, escapes resolved (\n, \t,
  // \r, \", \\; any other escaped character stands for itself); a bare atom
  // as written; empty for a list or nothing.
  std::string text() const;
  // A bare atom read as a decimal number (digits with an optional sign,
  // fraction and exponent; no "nan" or "inf" spellings); nothing otherwise.
  // Huge exponents give ±infinity.
  std::optional<double> number() const;

  // First child, next sibling; nothing past the end.
  Node first() const;
  Node next() const;
  // A list's first child when it is a bare atom (its keyword); else empty.
  std::string_view head() const;
  // The first child list whose keyword is `keyword`; nothing when none.
  Node child(std::string_view keyword) const;
  // The i-th child (0 is the keyword of a keyword list); nothing past the end.
  Node at(size_t i) const;
  // The i-th child read as a number, `fallback` when absent or not a number.
  double number_at(size_t i, double fallback = 0) const;
  // True when a bare atom equal to `word` is a child (KiCad's older flags,
  // such as "hide" or "bold").
  bool has_word(std::string_view word) const;

  bool operator==(const Node&) const = default;

 private:
  friend class Tree;
  static constexpr uint32_t kRoot = UINT32_MAX;
  Node(const Tree* tree, uint32_t index, uint32_t limit)
      : tree_(tree), index_(index), limit_(limit) {}
  const Tree* tree_ = nullptr;
  uint32_t index_ = 0;  // this node; kRoot for the root
  uint32_t limit_ = 0;  // one past the parent's last descendant
};

// Children of a node, for range-for loops: for (Node c : children(list)).
class Children {
 public:
  class iterator {
   public:
    explicit iterator(Node n) : node_(n) {}
    Node operator*() const { return node_; }
    iterator& operator++() {
      node_ = node_.next();
      return *this;
    }
    bool operator!=(const iterator& other) const { return !(node_ == other.node_); }

   private:
    Node node_;
  };
  explicit Children(Node parent) : first_(parent ? parent.first() : Node()) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(Node()); }

 private:
  Node first_;
};
inline Children children(Node parent) { return Children(parent); }

class Tree {
 public:
  // Reads `text`, which must outlive the tree and every Node of it.
  explicit Tree(std::string_view text);
  explicit Tree(const char* text) : Tree(std::string_view(text)) {}
  // A temporary text would die before its nodes.
  explicit Tree(std::string&& text) = delete;
  // An empty tree, for read_next.
  Tree() = default;

  // Reads the first node at or after `pos` (white space and stray ")"
  // skipped) as the tree's only top-level node, replacing what the tree
  // held (its memory is reused); returns the offset after that node, the
  // end of the text when there is none. `text` must be below 2 GiB.
  size_t read_next(std::string_view text, size_t pos);

  // A list-like node whose children are the top-level nodes of the text.
  Node root() const;
  // The text was 4 GiB or more and was not read.
  bool too_large() const { return too_large_; }
  static constexpr size_t kMaxText = size_t{1} << 31;
  size_t node_count() const { return count_; }
  std::string_view text() const { return text_; }

 private:
  friend class Node;
  struct Slot {
    uint32_t begin;  // offset of the node's first byte in the text; top bit set for lists
    uint32_t extent; // atom: length in bytes; list: index one past its last descendant
  };
  static constexpr uint32_t kListBit = uint32_t{1} << 31;
  static uint32_t offset(const Slot& s) { return s.begin & ~kListBit; }
  static constexpr unsigned kChunkBits = 16;
  const Slot& slot(uint32_t i) const { return chunks_[i >> kChunkBits][i & ((1u << kChunkBits) - 1)]; }
  Slot& slot(uint32_t i) { return chunks_[i >> kChunkBits][i & ((1u << kChunkBits) - 1)]; }
  uint32_t push(Slot s);
  void grow_first_chunk();
  // Reads nodes from `pos`: all of them, or with `one` only the first
  // complete top-level node. Returns the offset where reading stopped.
  size_t read(size_t pos, bool one);

  std::string_view text_;
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  // The first chunk starts small and doubles up to a full chunk, so a small
  // text (a fuzz input, a test) does not pay for 512 KiB of nodes.
  uint32_t first_chunk_capacity_ = 0;
  uint32_t count_ = 0;
  bool too_large_ = false;
};

// Resolves the escapes of a string atom's inner text (see Node::text).
std::string unescape(std::string_view inner);

// Reads `text` item by item and calls `fn` with each: every top-level node,
// except that a top-level list whose keyword is `container` is not
// delivered itself: its children are, one at a time. The nodes are those a
// whole Tree of the text has, read by the same rules; each is valid only
// during its call. Returns false (and calls nothing) for a text of 2 GiB or
// more. Linear in the text; memory for the largest item only.
template <class Fn>
bool for_each_item(std::string_view text, std::string_view container, Fn&& fn);

namespace detail {
// The offset of the next byte that is no white space and no ")" when
// `skip_close`, from `pos`.
size_t skip_space(std::string_view text, size_t pos, bool skip_close);
// The bare atom right after the "(" at `open` (white space allowed before
// it); empty when the list starts with anything else.
std::string_view keyword_after(std::string_view text, size_t open, size_t* end);
}  // namespace detail

template <class Fn>
bool for_each_item(std::string_view text, std::string_view container, Fn&& fn) {
  if (text.size() >= Tree::kMaxText) return false;
  Tree scratch;
  size_t pos = detail::skip_space(text, 0, true);
  while (pos < text.size()) {
    size_t after_keyword = 0;
    if (text[pos] == '(' && detail::keyword_after(text, pos, &after_keyword) == container) {
      pos = after_keyword;
      for (;;) {
        pos = detail::skip_space(text, pos, false);
        if (pos >= text.size()) return true;
        if (text[pos] == ')') {
          ++pos;
          break;
        }
        pos = scratch.read_next(text, pos);
        fn(scratch.root().first());
      }
    } else {
      pos = scratch.read_next(text, pos);
      if (Node item = scratch.root().first()) fn(item);
    }
    pos = detail::skip_space(text, pos, true);
  }
  return true;
}

}  // namespace vexo::sexpr
