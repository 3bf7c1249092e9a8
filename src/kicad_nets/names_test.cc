#include "kicad_nets/names.h"

#include <gtest/gtest.h>

namespace vexo::kicad_nets {
namespace {

TEST(UnescapeName, DecodesKiCadsBraceEscapes) {
  const std::pair<const char*, const char*> cases[] = {
      {"VPP{slash}MCLR", "VPP/MCLR"},
      {"{dblquote}A{quote}{lt}B{gt}", "\"A'<B>"},
      {"C{backslash}D{colon}E{bar}F{comma}G", "C\\D:E|F,G"},
      {"H{space}I{tab}J{return}K{dollar}L{brace}", "H I\tJ\nK$L{"},
      // Formatting and unknown tokens stay; escapes inside them decode.
      {"~{RESET}{slash}x", "~{RESET}/x"},
      {"V_{CC{slash}A}", "V_{CC/A}"},
      {"${VAR}", "${VAR}"},
      {"{I2C}", "{I2C}"},
      {"P{A{slash}B C}", "P{A/B C}"},
      // An unclosed brace is kept with what follows.
      {"A{slash", "A{slash"},
      {"A{B{slash}", "A{B/"},
      {"{}", "{}"},
      {"", ""},
  };
  for (const auto& [written, decoded] : cases) EXPECT_EQ(unescape_name(written), decoded) << written;
}

TEST(BusMembers, ExpandsVectorsGroupsAndAliases) {
  const BusAliases aliases = {{"I2C", {"I2C.SDA", "I2C.SCL"}},
                              {"SFP", {"TX_P", "TX_N"}},
                              {"LOOP", {"{LOOP}"}},
                              {"MIX", {"D[0..1]", "{SFP}"}}};
  using Members = std::vector<std::string>;
  const std::pair<const char*, Members> cases[] = {
      {"D[0..3]", {"D0", "D1", "D2", "D3"}},
      {"D[3..1]", {"D1", "D2", "D3"}},  // always ascending
      {"IRQ-[1..2]", {"IRQ-1", "IRQ-2"}},
      {"LVDS[0..1]P", {"LVDS0P", "LVDS1P"}},
      {"{A B[0..1]}", {"A", "B0", "B1"}},
      {"USB{DP, DM}", {"USB.DP", "USB.DM"}},
      {"{I2C}", {"I2C.SDA", "I2C.SCL"}},
      {"SFP0{SFP}", {"SFP0.TX_P", "SFP0.TX_N"}},
      {"{MIX}", {"D0", "D1", "TX_P", "TX_N"}},
      // KiCad's bus parser drops formatting inside a group.
      {"T{~{RESET} IO}", {"T.RESET", "T.IO"}},
      // Not buses: plain names, formatting, a one-member range, bad ranges.
      {"SWD_TRG.~{RESET}", {"SWD_TRG.~{RESET}"}},
      {"V_{CCA}", {"V_{CCA}"}},
      {"D[2..2]", {"D[2..2]"}},
      {"D[0..x]", {"D[0..x]"}},
      {"D[0..1]Q", {"D[0..1]Q"}},
      {"{A B", {"{A B"}},
      {"GND", {"GND"}},
  };
  for (const auto& [name, members] : cases) EXPECT_EQ(bus_members(name, aliases), members) << name;
  // An alias naming itself ends at the nesting bound.
  EXPECT_LE(bus_members("{LOOP}", aliases).size(), 1u);
  // A hostile range stays bounded.
  EXPECT_EQ(bus_members("D[0..999999]", aliases).size(), 4096u);
}

TEST(IsBusName, TellsBusesFromNets) {
  for (const char* bus : {"D[0..7]", "{A B}", "P{A}", "{I2C}"}) EXPECT_TRUE(is_bus_name(bus)) << bus;
  for (const char* net : {"D0", "~{CS}", "V_{CC}", "A[1]", "X[0..0]", ""})
    EXPECT_FALSE(is_bus_name(net)) << net;
  EXPECT_TRUE(is_vector_bus("LVDS[0..3]N"));
  EXPECT_FALSE(is_vector_bus("{D[0..3]}"));
}

}  // namespace
}  // namespace vexo::kicad_nets
