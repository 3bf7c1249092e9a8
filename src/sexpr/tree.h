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
//
// Reading rules: white space (SPACE, TAB, LF, CR, FF, VT) separates atoms;
// "(" opens a list and ")" closes the innermost open one (a stray ")" is
// ignored, lists still open at the end are closed there). A double quote
// starts a string that ends at the next double quote not escaped by a
// backslash; inside it parentheses are plain characters, and a string never
// closed runs to the end of the text. Nothing here fails: a text too large
// for 32-bit offsets (4 GiB) reads as an empty tree with too_large() set.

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

  // A list-like node whose children are the top-level nodes of the text.
  Node root() const;
  // The text was 4 GiB or more and was not read.
  bool too_large() const { return too_large_; }
  size_t node_count() const { return count_; }
  std::string_view text() const { return text_; }

 private:
  friend class Node;
  struct Slot {
    uint32_t begin;  // offset of the node's first byte in the text
    uint32_t extent; // atom: length in bytes; list: index one past its last descendant
  };
  static constexpr unsigned kChunkBits = 16;
  const Slot& slot(uint32_t i) const { return chunks_[i >> kChunkBits][i & ((1u << kChunkBits) - 1)]; }
  Slot& slot(uint32_t i) { return chunks_[i >> kChunkBits][i & ((1u << kChunkBits) - 1)]; }
  uint32_t push(Slot s);
  void read();

  std::string_view text_;
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  uint32_t count_ = 0;
  bool too_large_ = false;
};

// Resolves the escapes of a string atom's inner text (see Node::text).
std::string unescape(std::string_view inner);

}  // namespace vexo::sexpr
