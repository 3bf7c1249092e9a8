// Reading helpers over the pugixml tree of an EAGLE file.
//
// Elements are matched by local name (the part after the last ':'), numbers
// and texts follow the attribute conventions of the EAGLE reader, and every
// walk is a loop over parent/sibling links, so no nesting depth can exhaust
// the stack.

#pragma once
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace vexo::eagle_sch {

// The tag name after the last ':' ("eagle:wire" → "wire"); empty for
// non-elements.
std::string_view local_name(pugi::xml_node node);

// True when `node` is an element whose local name is `name`.
bool is_element_named(pugi::xml_node node, std::string_view name);

// The first / next element child, skipping text, comments and the like.
pugi::xml_node first_element_child(pugi::xml_node node);
pugi::xml_node next_element_sibling(pugi::xml_node node);

// The element after `node` in document order inside `root`'s subtree (root
// itself excluded), or a null node at the end.
pugi::xml_node next_element_in(pugi::xml_node root, pugi::xml_node node);

// The first element named `name` among `root` and its descendants, in
// document order; null when there is none.
pugi::xml_node find_first_named(pugi::xml_node root, std::string_view name);

// The text of the element's first child when that child is a text node
// (character data or CDATA), trimmed of Unicode white space; empty otherwise.
std::string_view element_text(pugi::xml_node node);

// The attribute's text, empty when absent.
std::string_view attr_text(pugi::xml_node node, const char* name);

// The attribute read as a decimal number, untrimmed; 0 when absent or
// unreadable. NaN and infinities pass through.
double attr_number(pugi::xml_node node, const char* name);

// Equality ignoring ASCII case only.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// Visits every element below `root` (root excluded) in document order:
// enter(node) on the way down, leave(node) once all its descendants are
// done. Iterative; linear in the number of nodes.
template <class Enter, class Leave>
void walk_elements(pugi::xml_node root, Enter&& enter, Leave&& leave) {
  pugi::xml_node node = first_element_child(root);
  while (node) {
    enter(node);
    if (pugi::xml_node child = first_element_child(node)) {
      node = child;
      continue;
    }
    for (;;) {
      leave(node);
      if (pugi::xml_node next = next_element_sibling(node)) {
        node = next;
        break;
      }
      node = node.parent();
      if (node == root) return;
    }
  }
}

}  // namespace vexo::eagle_sch
