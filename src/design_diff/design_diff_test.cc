/*
 * Tests read two copies of a fixture design through read_revision, one left as it is and one with
 * text edits applied to its root sheet, and compare the resulting change list as one short line
 * per change. edited_copy copies the fixture folder into a Scratch directory and rewrites
 * top.kicad_sch. lines_between reads both roots and formats what compare returns through line.
 * Each table of cases pairs an edit with the whole expected list in order, so a change in sort
 * order or an extra graphic_only entry fails the case. Further tests cover EAGLE input, the order
 * in which parts are matched, JSON output and read errors.
 */
#include "design_diff/design_diff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing.h"

namespace vexo::design_diff {
namespace {

namespace fs = std::filesystem;

// A root with five resistors on labelled nets and a child sheet "Power".
fs::path fixture_dir() { return testing::source_dir() / "src/design_diff/testdata"; }

// A folder of its own per test, removed afterwards.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "design-diff-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX of `pattern` in place and returns it, so `pattern` must
    // be writable and must end in those six characters.
    dir = mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(dir, ec);
  }
};

struct Edit {
  std::string from, to;  // every occurrence; an empty `to` deletes the line holding `from`
};

// The fixture copied into `dir` with `edits` applied to the root's text.
fs::path edited_copy(const fs::path& dir, const std::vector<Edit>& edits) {
  // Every fixture file is copied, so the child sheets the root names sit beside the edited root.
  // fs::copy fails on a name that already exists, so each call needs a fresh folder.
  for (const auto& entry : fs::directory_iterator(fixture_dir())) fs::copy(entry.path(), dir / entry.path().filename());
  std::string text = testing::read_file(dir / "top.kicad_sch");
  for (const Edit& e : edits) {
    size_t at = text.find(e.from);
    // An edit whose `from` is absent is reported rather than skipped, so a fixture change that
    // breaks a case shows up as a failure.
    EXPECT_NE(at, std::string::npos) << e.from;
    while (at != std::string::npos) {
      if (e.to.empty()) {
        // The removed line runs from the character after the previous newline through its own
        // newline.
        const size_t start = text.rfind('\n', at) + 1;
        text.erase(start, text.find('\n', at) + 1 - start);
        // The search resumes at `start`, because the next occurrence may now begin where the
        // removed line did.
        at = text.find(e.from, start);
      } else {
        text.replace(at, e.from.size(), e.to);
        // The search resumes after the inserted text, so a `to` that contains `from` is not
        // replaced again endlessly.
        at = text.find(e.from, at + e.to.size());
      }
    }
  }
  // Binary mode writes the edited text byte for byte, with no newline translation.
  std::ofstream(dir / "top.kicad_sch", std::ios::binary) << text;
  return dir / "top.kicad_sch";
}

// One short line per change: "kind subject detail".
std::string line(const Change& c) {
  // Example: R2's pin 1 moved from /SDA to /SCL gives "pin_net_changed R2.1 /SDA>/SCL". A
  // re-annotation reads new<old, as in "part_reannotated R9<R6".
  std::string out = kind_name(c.kind);
  if (!c.ref.empty()) out += " " + c.ref;
  if (!c.old_ref.empty()) out += "<" + c.old_ref;
  if (!c.pin.empty()) out += "." + c.pin + " " + c.old_net + ">" + c.new_net;
  for (const FieldChange& f : c.fields) out += " " + f.name + ":" + f.old_value + ">" + f.new_value;
  if (!c.old_name.empty()) out += " " + c.old_name + ">" + c.new_name;
  if (c.kind == Kind::kNetAdded || c.kind == Kind::kNetRemoved) out += " " + c.net;
  for (const std::string& n : c.old_nets) out += " " + n;
  // " >" separates the old nets from the new ones, as in "net_merged /I2C_CLK /SCL > /SCL".
  if (!c.new_nets.empty()) out += " >";
  for (const std::string& n : c.new_nets) out += " " + n;
  return out;
}

std::vector<std::string> lines_between(const fs::path& old_root, const fs::path& new_root) {
  Result<Revision> a = read_revision(old_root.string());
  Result<Revision> b = read_revision(new_root.string());
  EXPECT_TRUE(a.ok() && b.ok());
  // The failed read is already recorded by the EXPECT above; returning an empty list lets the
  // remaining cases still run.
  if (!a.ok() || !b.ok()) return {};
  std::vector<std::string> out;
  for (const Change& c : compare(*a, *b)) out.push_back(line(c));
  return out;
}

TEST(DesignDiff, EachKindOfEdit) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::vector<std::string> want;  // the whole list, in order
  };
  // Editing a label also changes a drawn line, so net edits bring a graphic_only entry as well.
  // Regenerated wire uuids change nothing, because drawn lines leave uuids out. In "sheet
  // removed", turning "(sheet" into "(nosheet" drops the child sheet: the root's graphic_only
  // comes first, and the missing sheet's entries follow it in page order.
  const Case cases[] = {
      {"value", {{"\"Value\" \"10k\"", "\"Value\" \"22k\""}}, {"part_changed R1 Value:10k>22k"}},
      {"footprint and dnp",
       {{"(at 40 50 0) (unit 1) (in_bom yes) (on_board yes) (dnp no)",
         "(at 40 50 0) (unit 1) (in_bom yes) (on_board yes) (dnp yes)"},
        {"\"Footprint\" \"Resistor_SMD:R_0603\" (at 40 50 0)", "\"Footprint\" \"Resistor_SMD:R_0805\" (at 40 50 0)"}},
       {"part_changed R1 DNP:no>yes Footprint:Resistor_SMD:R_0603>Resistor_SMD:R_0805"}},
      {"re-annotated", {{"\"R6\"", "\"R9\""}}, {"part_reannotated R9<R6"}},
      {"net renamed", {{"\"I2C_CLK\"", "\"CLK\""}}, {"net_renamed /I2C_CLK>/CLK", "graphic_only"}},
      {"pin to another net", {{"(label \"SDA\" (at 60", "(label \"SCL\" (at 60"}},
       {"pin_net_changed R2.1 /SDA>/SCL", "graphic_only"}},
      {"nets merged", {{"\"I2C_CLK\"", "\"SCL\""}}, {"net_merged /I2C_CLK /SCL > /SCL", "graphic_only"}},
      {"net split", {{"(label \"SDA\" (at 60", "(label \"SDB\" (at 60"}},
       {"net_split /SDA > /SDA /SDB", "graphic_only"}},
      {"part added",
       {{"(sheet_instances", "(symbol (lib_id \"Device:R\") (at 150 50 0) (unit 1) (uuid \"aaaaaaaa-0000-0000-0000-0000000000ff\")"
                             " (property \"Reference\" \"R7\" (at 0 0 0)) (property \"Value\" \"1k\" (at 0 0 0)))\n\t(sheet_instances"}},
       {"part_added R7"}},  // its pins are on no net: nothing to add
      {"wire uuids regenerated", {{"\"eeeeeeee-", "\"12345678-"}}, {}},
      {"a note added", {{"(sheet_instances", "(text \"check\" (at 10 10 0))\n\t(sheet_instances"}}, {"graphic_only"}},
      {"sheet removed",
       {{"(sheet (at 40 80)", "(nosheet (at 40 80)"}},
       {"graphic_only", "sheet_removed", "net_removed /Power/GND", "net_removed /Power/VCC"}},
  };
  for (const Case& c : cases) {
    Scratch old_dir, new_dir;
    // Each case gets two fresh folders and an unedited old root, so every case measures its own
    // edits alone.
    const fs::path old_root = edited_copy(old_dir.dir, {});
    const fs::path new_root = edited_copy(new_dir.dir, c.edits);
    std::vector<std::string> got = lines_between(old_root, new_root);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// EAGLE keeps no uuids and the diff traces no file syntax of its own: parts,
// the pins' nets and the wiring come from the drawing, so a renamed net
// reads as a rename, a changed value as a part change and a wire redrawn
// to the same pin as a graphic-only edit.
TEST(DesignDiff, EagleNetsAndPartsFromTheDrawing) {
  const fs::path source = testing::source_dir() / "src/eagle_sch/testdata/nets.sch";
  const std::string text = testing::read_file(source);
  struct Case {
    const char* name;
    Edit edit;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"unchanged", {"", ""}, {}},
      {"net renamed", {"<net name=\"VCC\"", "<net name=\"VDD\""}, {"net_renamed VCC>VDD"}},
      {"value", {"value=\"MCU\"", "value=\"MCU2\""}, {"part_changed U2 Value:MCU>MCU2"}},
      {"wire redrawn", {"<wire x1=\"0\" y1=\"-2.54\"", "<wire x1=\"2\" y1=\"-2.54\""}, {"graphic_only"}},
  };
  for (const Case& c : cases) {
    Scratch dir;
    std::string edited = text;
    // An empty `from` leaves the text unedited: the "unchanged" case compares identical files and
    // expects an empty list.
    if (!c.edit.from.empty()) {
      const size_t at = edited.find(c.edit.from);
      ASSERT_NE(at, std::string::npos) << c.name;
      // Only the first occurrence is replaced here, unlike edited_copy, which replaces every one.
      edited.replace(at, c.edit.from.size(), c.edit.to);
    }
    std::ofstream(dir.dir / "old.sch", std::ios::binary) << text;
    std::ofstream(dir.dir / "new.sch", std::ios::binary) << edited;
    Result<Revision> a = read_revision((dir.dir / "old.sch").string());
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_TRUE(a->has_nets);
    // Without traced pins a renamed net could not read as net_renamed, so the fixture's pins are
    // checked first.
    EXPECT_FALSE(a->sheets.at(0).pins.empty()) << c.name;
    EXPECT_EQ(lines_between(dir.dir / "old.sch", dir.dir / "new.sch"), c.want) << c.name;
  }
}

TEST(DesignDiff, PartsMatchByUuidThenReferenceThenSpot) {
  Scratch old_dir, new_dir;
  // The new uuids leave neither part matchable by uuid. R1 keeps its reference and matches quietly
  // by it. The edit also renames R2 to R12, so only symbol, value and position tie R12 to the old
  // R2.
  const fs::path old_root = edited_copy(old_dir.dir, {});
  // R1 loses its uuid (matched by reference); R2 loses uuid and reference
  // (matched by symbol, value and position, so it reads as re-annotated).
  const fs::path new_root = edited_copy(
      new_dir.dir, {{"aaaaaaaa-0000-0000-0000-000000000001", "99999999-0000-0000-0000-000000000001"},
                    {"aaaaaaaa-0000-0000-0000-000000000002", "99999999-0000-0000-0000-000000000002"},
                    {"\"R2\"", "\"R12\""}});
  EXPECT_EQ(lines_between(old_root, new_root), std::vector<std::string>{"part_reannotated R12<R2"});
}

TEST(DesignDiff, IdenticalFilesGiveNothingAndJsonIsStable) {
  Scratch dir;
  const fs::path root = edited_copy(dir.dir, {});
  Result<Revision> rev = read_revision(root.string());
  ASSERT_TRUE(rev.ok());
  // Comparing a revision with itself must give nothing at all, not even graphic_only.
  const std::vector<Change> none = compare(*rev, *rev);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(has_changes(none));
  // With no changes, the summary is an empty object and the changes an empty array. A file on disk
  // has an empty revision string.
  EXPECT_EQ(to_json(none, {"a.kicad_sch", "HEAD~1"}, {"a.kicad_sch", ""}),
            "{\"format\":\"vexo-diff/1\",\"old\":{\"file\":\"a.kicad_sch\",\"revision\":\"HEAD~1\"},"
            "\"new\":{\"file\":\"a.kicad_sch\",\"revision\":\"\"},\"summary\":{},\"changes\":[]}");

  Change changed;
  changed.kind = Kind::kPartChanged;
  changed.sheet = "__root__";
  changed.sheet_path = "/";
  changed.ref = "R1";
  changed.fields = {{"Value", "10k", "4k7"}};
  changed.at = Box{1, 2, 3, 4};
  Change quiet;
  quiet.kind = Kind::kGraphicOnly;
  quiet.sheet = "__root__";
  quiet.sheet_path = "/";
  quiet.count = 3;
  // A graphic_only entry alone is no change, while adding one part_changed entry makes it one.
  EXPECT_FALSE(has_changes({quiet}));
  EXPECT_TRUE(has_changes({quiet, changed}));
  // The ids follow list order. The summary lists graphic_only before part_changed although the
  // changes run the other way. Members a kind does not use are left out, and box coordinates are
  // written with ".0".
  EXPECT_EQ(to_json({changed, quiet}, {"a", ""}, {"b", ""}),
            "{\"format\":\"vexo-diff/1\",\"old\":{\"file\":\"a\",\"revision\":\"\"},\"new\":{\"file\":\"b\","
            "\"revision\":\"\"},\"summary\":{\"graphic_only\":1,\"part_changed\":1},\"changes\":["
            "{\"id\":\"c1\",\"kind\":\"part_changed\",\"sheet\":\"__root__\",\"sheet_path\":\"/\",\"ref\":\"R1\","
            "\"fields\":[{\"name\":\"Value\",\"old\":\"10k\",\"new\":\"4k7\"}],\"at\":{\"x\":1.0,\"y\":2.0,\"w\":3.0,\"h\":4.0}},"
            "{\"id\":\"c2\",\"kind\":\"graphic_only\",\"sheet\":\"__root__\",\"sheet_path\":\"/\",\"count\":3}]}");
}

TEST(DesignDiff, ReadErrorsNameTheFile) {
  Result<Revision> missing = read_revision("/nonexistent/top.kicad_sch");
  ASSERT_FALSE(missing.ok());
  // The error message carries the path as given.
  EXPECT_NE(missing.error().find("/nonexistent/top.kicad_sch"), std::string::npos);
}

}  // namespace
}  // namespace vexo::design_diff
