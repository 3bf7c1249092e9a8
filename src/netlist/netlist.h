// Electrical connectivity of drawn schematics, independent of any file format.
//
// A reader numbers every item that can belong to a net (a wire, a pin, a
// label, a junction, ...) as a node, then states how nodes meet: geometry on
// one sheet (wire segments and connection points) and names shared across
// sheets (labels, power names). The nodes fall into nets through a
// union-find, and each net takes the best of the names offered for it.
//
// Geometry is compared exactly on a 0.1 µm grid, so the decimal coordinates
// schematic files carry meet where their authors drew them meeting. Hostile
// coordinates are clamped, so the integer arithmetic cannot overflow, and the
// work per sheet is bounded (see connect_sheet).

#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexo::netlist {

// A position on a sheet in millimetres.
struct Point {
  double x = 0;
  double y = 0;
};

// Disjoint sets of nodes 0..size()-1. Callers add nodes as they number items.
class UnionFind {
 public:
  // A new singleton set; returns its node.
  size_t add();
  size_t size() const { return parent_.size(); }
  // The representative of `node`'s set; `node` must be < size().
  size_t find(size_t node);
  // Merges the sets of `a` and `b`.
  void unite(size_t a, size_t b);

 private:
  std::vector<size_t> parent_;
  std::vector<uint8_t> rank_;
};

// A wire segment from `a` to `b` that belongs to `node`.
struct Segment {
  Point a;
  Point b;
  size_t node = 0;
};

// A connection point of `node`: a pin's end, a label's anchor, a junction.
struct Anchor {
  Point at;
  size_t node = 0;
};

// What meets on one sheet. Buses belong in a geometry of their own: a pin
// never connects to a bus.
struct SheetGeometry {
  std::vector<Segment> segments;
  std::vector<Anchor> anchors;
  // Whether a segment's end joins another segment it lies on (away from
  // that one's ends) by itself; when false it takes an anchor there (a
  // junction, say), as KiCad wants.
  bool ends_join_segments = true;
};

// Joins what touches on one sheet: anchors at one point; segment ends at one
// point; a segment end or an anchor anywhere on a segment (its ends
// included). Segments that merely cross join nothing. Segments that overlap
// on one line join. Slanted segments cost one lookup per connection point and
// per slant direction; once a sheet has spent its budget for slants, further
// slant directions join only through their ends.
void connect_sheet(const SheetGeometry& sheet, UnionFind& sets);

// Joins every node with every other node offered under the same key (labels
// of one name in one scope; power symbols of one value).
void connect_by_key(const std::vector<std::pair<std::string, size_t>>& keyed, UnionFind& sets);

// A name a node offers for its net. Higher `priority` wins; at equal priority
// the name found closer to the root of the design (smaller `depth`) wins, then
// the smaller name in byte order.
struct NameOffer {
  size_t node = 0;
  int priority = 0;
  size_t depth = 0;
  std::string name;
};

// The name of each node's net, indexed by node: the winning offer of its set,
// or empty when its set received none.
std::vector<std::string> name_nets(const std::vector<NameOffer>& offers, UnionFind& sets);

}  // namespace vexo::netlist
