#include "netcheck/netcheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vexo::netcheck {
namespace {

namespace fs = std::filesystem;

TEST(Netcheck, ReadsKiCadsXmlNetlist) {
  const auto nets = read_kicad_netlist(R"xml(<?xml version="1.0"?>
    <export version="E"><nets>
      <net code="1" name="/A"><node ref="R1" pin="1"/><node ref="R2" pin="2"/></net>
      <net code="2" name="unconnected-(R1-Pad2)"><node ref="R1" pin="2"/></net>
    </nets></export>)xml");
  ASSERT_TRUE(nets);
  EXPECT_EQ(*nets, (Netlist{{{"R1", "1"}, "/A"}, {{"R2", "2"}, "/A"}, {{"R1", "2"}, "unconnected-(R1-Pad2)"}}));
  EXPECT_FALSE(read_kicad_netlist("not xml"));
  EXPECT_FALSE(read_kicad_netlist("<export/>"));
}

TEST(Netcheck, ReadsKiCad5Netlist) {
  const auto nets = read_legacy_netlist(R"net((export (version D)
    (components (comp (ref R1)))
    (nets
      (net (code 1) (name /PAD1) (node (ref R1) (pin 1)) (node (ref R2) (pin 1)))
      (net (code 2) (name "Net-(R1-Pad2)") (node (ref R1) (pin 2))))))net");
  ASSERT_TRUE(nets);
  EXPECT_EQ(*nets, (Netlist{{{"R1", "1"}, "/PAD1"}, {{"R2", "1"}, "/PAD1"}, {{"R1", "2"}, "Net-(R1-Pad2)"}}));
  EXPECT_FALSE(read_legacy_netlist("<export/>"));
  EXPECT_FALSE(read_legacy_netlist("(export (version D))"));
}

TEST(Netcheck, CountsPinsNamesSplitsAndMerges) {
  const Netlist kicad = {
      {{"R1", "1"}, "/A"}, {{"R2", "1"}, "/A"},              // split below
      {{"R3", "1"}, "/B"}, {{"R4", "1"}, "/C"},              // merged below
      {{"R5", "1"}, "Net-(R5-K)"}, {{"R6", "1"}, "Net-(R5-K)"},  // spelt otherwise: agrees
      {{"R7", "1"}, "unconnected-(R7-Pad1)"},                 // alone: no net agrees
      {{"R8", "1"}, "/D"}, {{"R9", "1"}, "/D"},              // same pins, other name
  };
  const Netlist traced = {
      {{"R1", "1"}, "/A"}, {{"R2", "1"}, ""},
      {{"R3", "1"}, "/B"}, {{"R4", "1"}, "/B"},
      {{"R5", "1"}, "Net-(R6-Pad1)"}, {{"R6", "1"}, "Net-(R6-Pad1)"},
      {{"R7", "1"}, ""},
      {{"R8", "1"}, "/E"}, {{"R9", "1"}, "/E"},
  };
  const Comparison c = compare(traced, kicad);
  EXPECT_EQ(c.pins, 9u);
  EXPECT_EQ(c.exact, 5u);  // R5 R6 R7 R8 R9
  EXPECT_EQ(c.named, 5u);  // R1 R3 R5 R6 R7
  EXPECT_EQ(c.split, 1u);
  EXPECT_EQ(c.merged, 1u);
  EXPECT_EQ(c.faults.size(), 6u);
  EXPECT_DOUBLE_EQ(percent(1, 4), 25.0);
  EXPECT_DOUBLE_EQ(percent(0, 0), 100.0);
}

// The designs the nets must match KiCad on, against the kicad-cli on PATH.
TEST(Netcheck, DemoDesignsMatchKiCad) {
  const fs::path demos = "/usr/share/kicad/demos";
  if (std::system("kicad-cli version >/dev/null 2>&1") != 0 || !fs::is_directory(demos))
    GTEST_SKIP() << "kicad-cli or KiCad's demo designs are not installed";
  const char* roots[] = {"video/video.kicad_sch",
                         "kit-dev-coldfire-xilinx_5213/kit-dev-coldfire-xilinx_5213.kicad_sch",
                         "royalblue54L_feather/RoyalBlue54L-Feather.kicad_sch",
                         "vme-wren/vme-wren.kicad_sch",
                         "multichannel/multichannel_mixer.kicad_sch",
                         "tiny_tapeout/tinytapeout-demo.kicad_sch",
                         "pic_programmer/pic_programmer.kicad_sch"};
  const fs::path cache = fs::temp_directory_path() / "vexo-netcheck-test";
  for (const char* root : roots) {
    if (!fs::is_regular_file(demos / root)) continue;
    const std::optional<Netlist> kicad = kicad_netlist("kicad-cli", demos / root, cache);
    ASSERT_TRUE(kicad) << root;
    const Comparison c = compare(trace_netlist(demos / root), *kicad);
    EXPECT_GT(c.pins, 0u) << root;
    EXPECT_GE(percent(c.exact, c.pins), 99.5) << root;
    EXPECT_GE(percent(c.named, c.pins), 99.0) << root;
  }
}

// KiCad 4/5 demo designs against the KiCad 5 netlists shipped beside them.
// Two of those netlists predate their sheets and are left out: the one of
// custom_pads_test names a part R1 the sheet no longer has, and the one of
// ecc83-pp swaps pins that its own board file, updated later, joins as the
// sheet does.
TEST(Netcheck, LegacyDemoDesignsMatchKiCad5) {
  const fs::path demos = "/opt/kicad5/usr/share/kicad/demos";
  if (!fs::is_directory(demos)) GTEST_SKIP() << "the KiCad 5 demo designs are not present";
  size_t designs = 0;
  for (const fs::path& root : legacy_design_roots(demos)) {
    const std::string stem = root.stem().string();
    if (stem == "custom_pads_test" || stem == "ecc83-pp") continue;
    fs::path net = root;
    net.replace_extension(".net");
    std::ifstream in(net, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::optional<Netlist> kicad = read_legacy_netlist(text);
    ASSERT_TRUE(kicad) << net;
    const Comparison c = compare(trace_netlist(root), *kicad);
    EXPECT_GT(c.pins, 0u) << root;
    EXPECT_GE(percent(c.exact, c.pins), 99.5) << root;
    ++designs;
  }
  EXPECT_GE(designs, 8u);
}

}  // namespace
}  // namespace vexo::netcheck
