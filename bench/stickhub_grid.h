// A large real-looking KiCad sheet: StickHub's placed items (symbols, wires,
// junctions, labels, texts) repeated on a grid, each copy shifted by whole
// sheet widths, under one copy of its library. Used by the benchmarks.

#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "sexpr/tree.h"

namespace vexo::bench {

// Copies `node` into `out` with every position list (at, xy, start, end,
// center, mid) shifted by (dx, dy); everything else byte for byte.
inline void append_shifted(sexpr::Node node, double dx, double dy, std::string& out) {
  const std::string_view head = node.head();
  const bool position = head == "at" || head == "xy" || head == "start" || head == "end" ||
                        head == "center" || head == "mid";
  if (!position) {
    if (!node.is_list()) {
      out += node.raw();
      return;
    }
    out += '(';
    bool first = true;
    for (sexpr::Node c = node.first(); c; c = c.next()) {
      if (!first) out += ' ';
      first = false;
      append_shifted(c, dx, dy, out);
    }
    out += ')';
    return;
  }
  out += '(';
  out += head;
  size_t i = 0;
  for (sexpr::Node c = node.first().next(); c; c = c.next(), ++i) {
    out += ' ';
    const auto v = c.number();
    if (v && i < 2) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.4f", *v + (i == 0 ? dx : dy));
      out += buf;
    } else {
      out += c.raw();
    }
  }
  out += ')';
}

// The StickHub text with its placed items repeated `columns` × `rows` times;
// the header, library and instance lists appear once.
inline std::string stickhub_grid(std::string_view stickhub, int columns, int rows) {
  const sexpr::Tree tree(stickhub);
  const sexpr::Node sch = tree.root().first();
  std::string out = "(kicad_sch";
  for (sexpr::Node item = sch.first().next(); item; item = item.next()) {
    const std::string_view head = item.head();
    if (head == "symbol" || head == "wire" || head == "junction" || head == "label" ||
        head == "polyline" || head == "text" || head == "no_connect")
      continue;
    out += "\n  ";
    out += item.raw();
  }
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      for (sexpr::Node item = sch.first().next(); item; item = item.next()) {
        const std::string_view head = item.head();
        if (head != "symbol" && head != "wire" && head != "junction" && head != "label" &&
            head != "polyline" && head != "text" && head != "no_connect")
          continue;
        out += "\n  ";
        append_shifted(item, 300.0 * c, 420.0 * r, out);
      }
    }
  }
  out += "\n)\n";
  return out;
}

}  // namespace vexo::bench
