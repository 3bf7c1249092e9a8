/*
 * Matches elements by their local name, steps over non-element nodes, and walks a subtree in
 * document order with loops only. next_element_in goes down to the first element child, or else
 * climbs through parents to the nearest next sibling, and stops at root so the walk never leaves
 * the subtree. find_first_named is built on this walk.
 */
#include "eagle_sch/xml_view.h"

#include "sheet/text.h"

namespace vexo::eagle_sch {

std::string_view local_name(pugi::xml_node node) {
  if (node.type() != pugi::node_element) return {};
  std::string_view name = node.name();
  // rfind makes the last colon count, so "a:b:wire" gives "wire".
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_element_named(pugi::xml_node node, std::string_view name) {
  return node.type() == pugi::node_element && local_name(node) == name;
}

pugi::xml_node first_element_child(pugi::xml_node node) {
  pugi::xml_node child = node.first_child();
  while (child && child.type() != pugi::node_element) child = child.next_sibling();
  return child;
}

pugi::xml_node next_element_sibling(pugi::xml_node node) {
  pugi::xml_node next = node.next_sibling();
  while (next && next.type() != pugi::node_element) next = next.next_sibling();
  return next;
}

pugi::xml_node next_element_in(pugi::xml_node root, pugi::xml_node node) {
  if (pugi::xml_node child = first_element_child(node)) return child;
  // When node is root and has no element child, the loop is skipped and the walk ends at once.
  while (node && node != root) {
    if (pugi::xml_node next = next_element_sibling(node)) return next;
    node = node.parent();
  }
  return {};
}

pugi::xml_node find_first_named(pugi::xml_node root, std::string_view name) {
  // Root is checked here because next_element_in never returns root itself.
  if (is_element_named(root, name)) return root;
  for (pugi::xml_node n = next_element_in(root, root); n; n = next_element_in(root, n)) {
    if (local_name(n) == name) return n;
  }
  return {};
}

std::string_view element_text(pugi::xml_node node) {
  const pugi::xml_node first = node.first_child();
  // Only the first child is read, so text placed after a leading comment reads as empty.
  if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) return {};
  return sheet::trim_unicode(first.value());
}

std::string_view attr_text(pugi::xml_node node, const char* name) {
  return node.attribute(name).value();
}

double attr_number(pugi::xml_node node, const char* name) {
  const pugi::xml_attribute attr = node.attribute(name);
  // An absent attribute gives 0 without parsing.
  if (!attr) return 0;
  return sheet::parse_decimal(attr.value()).value_or(0);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Adding 32 lowers only A–Z, so UTF-8 bytes and other characters must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace vexo::eagle_sch
