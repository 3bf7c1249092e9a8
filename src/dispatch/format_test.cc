/*
 * Checks detect_format against one table of heads, covering each format and near misses: a bare
 * eight-byte signature, an EAGLE board, an EAGLE mark past 4096 bytes, a KiCad board and an empty
 * head. It then checks one format_name label.
 */
#include "dispatch/format.h"

#include <gtest/gtest.h>

#include <string>

namespace vexo::dispatch {
namespace {

TEST(DetectFormat, TellsTheFormatsApartByContent) {
  // The length argument keeps the trailing NUL byte, giving the nine bytes an Altium match needs.
  const std::string cfb("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00", 9);
  const std::string far_eagle = std::string(5000, ' ') + "<eagle><schematic/></eagle>";
  const struct {
    std::string head;
    Format want;
  } cases[] = {
      {cfb, Format::kAltium},
      {cfb.substr(0, 8), Format::kUnknown},  // the signature alone is no container
      {"<?xml version=\"1.0\"?>\n<eagle version=\"9\"><drawing><schematic>", Format::kEagle},
      {"<eagle><board/></eagle>", Format::kUnknown},  // a board, not a schematic
      {far_eagle, Format::kUnknown},                  // the mark must come early
      {"(kicad_sch (version 20231120)", Format::kKicad},
      {"\xEF\xBB\xBF\n  (kicad_sch", Format::kKicad},
      {"EESchema Schematic File Version 4\nEELAYER 30 0", Format::kKicadLegacy},
      {"(kicad_pcb (version 1))", Format::kUnknown},
      {"", Format::kUnknown},
  };
  // A failure prints at most the first 40 bytes of the head.
  for (const auto& c : cases) EXPECT_EQ(detect_format(c.head), c.want) << c.head.substr(0, 40);
  EXPECT_EQ(format_name(Format::kKicadLegacy), "kicad-legacy");
}

}  // namespace
}  // namespace vexo::dispatch
