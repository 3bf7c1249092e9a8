#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sexpr/tree.h"

namespace vexo::sexpr {
namespace {

// The tree written back as nested [..] with atoms as their text(), so a
// case shows its whole shape in one string.
std::string shape(Node n) {
  if (n.is_atom()) return n.text();
  std::string out = "[";
  for (Node c = n.first(); c; c = c.next()) {
    if (out.size() > 1) out += ' ';
    out += shape(c);
  }
  return out + "]";
}

TEST(Tree, ReadingRules) {
  struct Case { std::string text; std::string want; };
  const Case cases[] = {
      {"", "[]"},
      {"(a b (c d) e)", "[[a b [c d] e]]"},
      {"(a \"x (y) z\" b)", "[[a x (y) z b]]"},          // parentheses in strings are text
      {R"((a "q\"(" b))", "[[a q\"( b]]"},               // an escaped quote does not end it
      {R"((a "back\\" b))", "[[a back\\ b]]"},           // an escaped backslash does not escape
      {R"((t "l1\nl2\tx"))", "[[t l1\nl2\tx]]"},
      {"(a \"never closed ) (b", "[[a never closed ) (b]]"},  // runs to the end
      {"(a (b", "[[a [b]]]"},                           // open lists close at the end
      {"a) b ) (c)", "[a b [c]]"},                      // stray ")" ignored
      {"(a\t\n\r\f\vb)", "[[a b]]"},
      {"(a\"b\"c)", "[[a b c]]"},                       // a quote starts a new atom
      {std::string("(a \0 b)", 7), std::string("[[a \0 b]]", 9)},  // NUL is an ordinary byte
      {"(\xff\xfe \"\xc3\")", "[[\xff\xfe \xc3]]"},     // bytes are not decoded
  };
  for (const auto& c : cases) {
    const Tree tree(c.text);
    EXPECT_EQ(shape(tree.root()), c.want) << c.text;
  }
}

TEST(Tree, NodesPointIntoTheText) {
  const std::string text = "(kicad_sch (at 1.5 -2) (property \"Ref\" \"R1\"))";
  const Tree tree(text);
  const Node sch = tree.root().first();
  EXPECT_EQ(sch.head(), "kicad_sch");
  EXPECT_EQ(sch.raw(), text);
  const Node at = sch.child("at");
  EXPECT_EQ(at.raw(), "(at 1.5 -2)");
  EXPECT_EQ(at.raw().data(), text.data() + 11);
  EXPECT_EQ(at.number_at(1), 1.5);
  EXPECT_EQ(at.number_at(2), -2);
  EXPECT_EQ(at.number_at(3, 7), 7);  // absent
  EXPECT_EQ(sch.child("property").at(2).raw(), "\"R1\"");
  EXPECT_FALSE(sch.child("missing"));
  EXPECT_FALSE(sch.child("missing").child("at").first());  // absent chains stay absent
}

TEST(Tree, Numbers) {
  struct Case { const char* atom; std::optional<double> want; };
  const Case cases[] = {
      {"12.5", 12.5}, {"-0.25", -0.25}, {".5", 0.5}, {"+3", 3}, {"1e3", 1000},
      {"1e999", std::numeric_limits<double>::infinity()},
      {"1.2.3", std::nullopt}, {"-", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"-inf", std::nullopt}, {"\"5\"", std::nullopt}, {"x5", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("(n ") + c.atom + ")";
    const Tree tree(text);
    EXPECT_EQ(tree.root().first().at(1).number(), c.want) << c.atom;
  }
}

TEST(Tree, MillionLevelsDeepWithoutStack) {
  const size_t depth = 1000000;
  std::string text(depth, '(');
  text += "deep";
  text += std::string(depth, ')');
  const Tree tree(text);
  EXPECT_EQ(tree.node_count(), depth + 1);
  Node n = tree.root().first();
  for (size_t i = 1; i < depth; ++i) n = n.first();
  EXPECT_EQ(n.head(), "deep");
  EXPECT_FALSE(tree.root().first().next());  // the outermost list spans everything
  // Unclosed, too: every list closes at the end.
  const std::string unclosed(depth, '(');
  const Tree open(unclosed);
  EXPECT_EQ(open.node_count(), depth);
  EXPECT_EQ(open.root().first().raw().size(), depth);
}

TEST(Tree, SiblingsSkipWholeSubtrees) {
  const Tree tree("(a (b (c d) e) (f) g)");
  std::vector<std::string> heads;
  for (Node c : children(tree.root().first())) heads.push_back(c.is_list() ? "(" + std::string(c.head()) : c.text());
  EXPECT_EQ(heads, (std::vector<std::string>{"a", "(b", "(f", "g"}));
}

// Item by item, a text reads as the whole tree does: the container's
// children, then every other top-level node, by the same rules.
TEST(ForEachItem, SameItemsAsTheWholeTree) {
  const std::string cases[] = {
      "(kicad_sch (version 1) (a \"(\" b) x (c (d)))",
      "(kicad_sch (a) ) ) (b) \"s\" (kicad_sch (c))",
      "( kicad_sch (a (b",                       // never closed
      "(kicad_sch \"never closed (a)",
      "(a) (kicad_schx (b)) (\"kicad_sch\" (c))",  // no container
      "",
      ")))",
  };
  for (const auto& text : cases) {
    std::vector<std::string> whole;
    const Tree tree(text);
    for (Node top : children(tree.root())) {
      if (top.is_list() && top.head() == "kicad_sch") {
        for (Node c = top.first().next(); c; c = c.next()) whole.push_back(shape(c));
      } else {
        whole.push_back(shape(top));
      }
    }
    std::vector<std::string> items;
    EXPECT_TRUE(for_each_item(text, "kicad_sch", [&](Node item) { items.push_back(shape(item)); }));
    EXPECT_EQ(items, whole) << text;
  }
}

}  // namespace
}  // namespace vexo::sexpr
