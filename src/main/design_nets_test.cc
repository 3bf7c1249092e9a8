// The design-wide net index: which instances hold each net, and the pins of
// parts on it there, named as the library names them.

#include "main/design_nets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace vexo::cli {
namespace {

namespace fs = std::filesystem;

// U1 on the root and U2 on the child share the global net G through pin 1
// ("EN"); U1's pin 2 is unnamed and on its own net; the child's label L
// touches no part; #PWR1 puts the child on GND without a part's pin.
const char* kLib = R"((lib_symbols
    (symbol "L:U" (symbol "U_1_1"
      (pin input line (at 0 0 0) (length 0) (name "EN") (number "1"))
      (pin passive line (at 10 0 0) (length 0) (name "~") (number "2"))))
    (symbol "power:GND" (power) (symbol "GND_1_1"
      (pin power_in line (at 0 0 0) (length 0) hide (name "GND") (number "1"))))))";

std::string root_text() {
  return std::string(R"((kicad_sch (version 20231120) (uuid "r") )") + kLib + R"(
  (symbol (lib_id "L:U") (at 30 30 0) (unit 1) (uuid "u1")
    (property "Reference" "U1" (at 0 0 0))
    (instances (project "top" (path "/r" (reference "U1") (unit 1)))))
  (wire (pts (xy 30 30) (xy 20 30)))
  (global_label "G" (at 20 30 0))
  (wire (pts (xy 40 30) (xy 45 30)))
  (sheet (at 80 50) (size 20 20) (uuid "s")
    (property "Sheetname" "C") (property "Sheetfile" "child.kicad_sch")))
)";
}

std::string child_text() {
  return std::string(R"((kicad_sch (version 20231120) (uuid "c") )") + kLib + R"(
  (symbol (lib_id "L:U") (at 30 30 0) (unit 1) (uuid "u2")
    (property "Reference" "U?" (at 0 0 0))
    (instances (project "top" (path "/r/s" (reference "U2") (unit 1)))))
  (wire (pts (xy 30 30) (xy 20 30)))
  (global_label "G" (at 20 30 0))
  (wire (pts (xy 60 60) (xy 70 60)))
  (label "L" (at 60 60 0))
  (symbol (lib_id "power:GND") (at 90 90 0) (unit 1) (uuid "p1")
    (property "Reference" "#PWR1" (at 0 0 0))
    (instances (project "top" (path "/r/s" (reference "#PWR1") (unit 1)))))
  (wire (pts (xy 90 90) (xy 95 90))))
)";
}

class DesignNetIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vexo-netindex-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "top.kicad_sch") << root_text();
    std::ofstream(dir_ / "child.kicad_sch") << child_text();
  }
  void TearDown() override { fs::remove_all(dir_); }

  nlohmann::json design() {
    auto loaded = load_design((dir_ / "top.kicad_sch").string(), {});
    EXPECT_TRUE(loaded.ok());
    if (!loaded.ok()) return nullptr;
    const std::string index = design_net_index(**loaded);
    return nlohmann::json::parse(design_json((*loaded)->design, instance_metas(**loaded), nullptr, &index));
  }

  fs::path dir_;
};

TEST_F(DesignNetIndex, ListsEachInstanceHoldingANetWithItsNamedPins) {
  const nlohmann::json d = design();
  ASSERT_TRUE(d.contains("nets")) << d.dump();
  const nlohmann::json& nets = d["nets"];
  EXPECT_EQ(nets["G"], nlohmann::json::parse(R"({"__root__":["U1.1","EN"],"child.kicad_sch":["U2.1","EN"]})"))
      << nets.dump();
  // The unnamed pin lists an empty name; it is the only pin on its net.
  bool found = false;
  for (const auto& [name, sheets] : nets.items()) {
    if (sheets.contains("__root__") && sheets["__root__"] == nlohmann::json::parse(R"(["U1.2",""])")) found = true;
  }
  EXPECT_TRUE(found) << nets.dump();
  // Nets that touch no part still name the instance holding them.
  EXPECT_EQ(nets["/C/L"], nlohmann::json::parse(R"({"child.kicad_sch":[]})")) << nets.dump();
  EXPECT_EQ(nets["GND"], nlohmann::json::parse(R"({"child.kicad_sch":[]})")) << nets.dump();
  // Keys of the index are the keys of the instance table.
  for (const auto& [name, sheets] : nets.items())
    for (const auto& [key, pins] : sheets.items()) {
      bool listed = false;
      for (const auto& inst : d["instances"]) listed = listed || inst["key"] == key;
      EXPECT_TRUE(listed) << key;
      EXPECT_EQ(pins.size() % 2, 0u) << name;
    }
}

TEST_F(DesignNetIndex, WithoutAnIndexTheTableHasNoNets) {
  auto loaded = load_design((dir_ / "top.kicad_sch").string(), {});
  ASSERT_TRUE(loaded.ok());
  const nlohmann::json d = nlohmann::json::parse(design_json((*loaded)->design, instance_metas(**loaded)));
  EXPECT_FALSE(d.contains("nets"));
  EXPECT_EQ(d["instances"].size(), 2u);
}

}  // namespace
}  // namespace vexo::cli
