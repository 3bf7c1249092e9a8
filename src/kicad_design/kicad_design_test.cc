/*
 * Tests read_design end to end on small schematics written into a scratch folder per test: a file
 * placed twice, a legacy sheet pair, a root with KiCad 6 tables, children refused by the file
 * policy, a cycle, and each limit. Each test writes a root and its children with `sheet` and
 * `box`, reads the design, then checks the instances in walk order (the root at index 0), their
 * shown references and problems, and the answers of find_instance and page_context. One test also
 * runs show_instance on a document built separately from a child's text.
 */
#include "kicad_design/kicad_design.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vexo::kicad_design {
namespace {

namespace fs = std::filesystem;

// The uuid every root sheet in these tests carries; instance paths below it start with "/" and
// this text.
constexpr char kRoot[] = "aaaaaaaa-0000-0000-0000-000000000001";

// A scratch folder for one test, removed afterwards.
class Folder {
 public:
  // The process id in the name keeps runs of the test binary apart, and remove_all clears anything
  // already at that name before the folder is created empty.
  explicit Folder(const std::string& name)
      : base_(fs::temp_directory_path() / ("vexo-kd-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  ~Folder() { fs::remove_all(base_); }
  // Parent folders are created first so names such as "shared/lib.kicad_sch" work; the unnamed
  // ofstream is closed at the end of its statement, so the file is complete when the full path is
  // returned.
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path path = base_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.string();
  }
  // With no name this is the scratch folder itself.
  fs::path path(const std::string& name = "") const { return base_ / name; }

 private:
  fs::path base_;
};

// A sheet box placing `file` under `name`, page `page` in the parent path.
std::string box(const std::string& uuid, const std::string& name, const std::string& file,
                const std::string& parent_path = std::string("/") + kRoot, const std::string& page = "") {
  // The instances block, and so the page, is written only when `page` is given; it is filed under
  // project "top", the base name of every test root (top.kicad_sch), so it is the root project's
  // data.
  std::string out = "(sheet (at 10 10) (size 20 20) (uuid \"" + uuid + "\")"
                    "(property \"Sheetname\" \"" + name + "\")(property \"Sheetfile\" \"" + file + "\")";
  if (!page.empty())
    out += "(instances (project \"top\" (path \"" + parent_path + "\" (page \"" + page + "\"))))";
  return out + ")";
}

std::string sheet(const std::string& uuid, const std::string& items) {
  return "(kicad_sch (version 20250114) (uuid \"" + uuid + "\") " + items + ")";
}

// One entry per placed symbol in file order; an empty string marks a symbol for which no instance
// data matched.
std::vector<std::string> references(const SheetInstance& in) {
  std::vector<std::string> out;
  for (const ShownSymbol& s : in.symbols) out.push_back(s.reference);
  return out;
}

TEST(ReadDesign, EveryInstanceOfASharedFileShowsItsOwnProjectsReferences) {
  Folder dir("shared");
  const std::string root = std::string("/") + kRoot;
  const std::string top = dir.write(
      "top.kicad_sch",
      sheet(kRoot, box("b1", "Left", "amp.kicad_sch", root, "2") + box("b2", "Right", "amp.kicad_sch", root, "3") +
                       "(sheet_instances (path \"/\" (page \"1\")))"));
  // The first symbol lists project "old" before "top" for path b1; since it has entries for the
  // root's project "top", only those count, so b1 shows R1, not R7. The second symbol has no
  // instance data at all.
  dir.write("amp.kicad_sch",
            sheet("c1", "(symbol (lib_id \"Device:R\") (uuid \"s1\") (property \"Reference\" \"R99\")"
                        "(instances (project \"old\" (path \"" + root + "/b1\" (reference \"R7\") (unit 1)))"
                        "(project \"top\" (path \"" + root + "/b1\" (reference \"R1\") (unit 1))"
                        "(path \"" + root + "/b2\" (reference \"R2\") (unit 2)))))"
                        "(symbol (lib_id \"Device:R\") (uuid \"s2\") (property \"Reference\" \"R5\"))"));
  Result<Design> design = read_design(top);
  ASSERT_TRUE(design.ok()) << design.error();
  // The root plus one instance per box, though amp.kicad_sch is one file.
  ASSERT_EQ(design->instances.size(), 3u);
  EXPECT_EQ(design->project, "top");
  const SheetInstance& left = design->instances[1];
  const SheetInstance& right = design->instances[2];
  EXPECT_EQ(left.path, root + "/b1");
  EXPECT_EQ(left.sheet_path, "/Left/");
  EXPECT_EQ(right.page, "3");
  // The stale project's R7 is passed over; a symbol without data keeps its own.
  EXPECT_EQ(references(left), (std::vector<std::string>{"R1", ""}));
  EXPECT_EQ(references(right), (std::vector<std::string>{"R2", ""}));
  EXPECT_EQ(right.symbols[0].unit, 2);
  // The page count is the number of instances, three here, whatever pages are recorded.
  EXPECT_EQ(page_context(*design, 2).page_count, "3");

  struct Case {
    std::string key;
    std::optional<size_t> want;
  };
  // Traced through find_instance: "Right" becomes the sheet path "/Right/" (index 2); "/" is the
  // root's sheet path; "3" is no path or sheet path but is b2's recorded page; "1" finds the root;
  // "9" is digits but beyond the three pages, so it fails like "/Nope/".
  const Case cases[] = {
      {root + "/b2", 2}, {"/Left/", 1}, {"Right", 2}, {"/", 0}, {"3", 2}, {"1", 0}, {"/Nope/", std::nullopt}, {"9", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<size_t> found = find_instance(*design, c.key);
    // An error becomes nullopt so each case compares one optional, and the failing key is printed.
    EXPECT_EQ(found.ok() ? std::optional<size_t>(*found) : std::nullopt, c.want) << c.key;
  }
}

// A KiCad 4/5 design: its sheet boxes are walked as a .kicad_sch's are, and
// a file placed twice shows in each instance the reference its AR line
// gives for that instance's sheet timestamp.
TEST(ReadDesign, LegacySheetUsedTwiceShowsEachInstancesReferences) {
  Folder dir("legacy");
  const std::string head = "EESchema Schematic File Version 4\nEELAYER 30 0\nEELAYER END\n"
                           "$Descr A4 11693 8268\n$EndDescr\n";
  // The U line gives the box's timestamp, which the child's AR paths use as the sheet's part of
  // the path; F1 names the child file.
  auto sheet_box = [](const std::string& stamp, const std::string& name) {
    return "$Sheet\nS 1000 1000 500 500\nU " + stamp + "\nF0 \"" + name + "\" 60\nF1 \"amp.sch\" 60\n$EndSheet\n";
  };
  const std::string top = dir.write("top.sch", head + sheet_box("4B3A13A4", "Left") +
                                                   sheet_box("4B3A1333", "Right") + "$EndSCHEMATC\n");
  // Each AR line keys a reference by "/<sheet stamp>/<component stamp>", so the two instances of
  // amp.sch pick R1 and R2 instead of the symbol's own R9.
  dir.write("amp.sch", head +
                           "$Comp\nL Device:R R9\nU 1 1 4B617B88\n"
                           "AR Path=\"/4B3A13A4/4B617B88\" Ref=\"R1\"  Part=\"1\" \n"
                           "AR Path=\"/4B3A1333/4B617B88\" Ref=\"R2\"  Part=\"1\" \n"
                           "P 2000 2000\nF 0 \"R9\" H 2000 2100 50  0000 C CNN\n"
                           "\t1    2000 2000\n\t1    0    0    -1  \n$EndComp\n$EndSCHEMATC\n");
  Result<Design> design = read_design(top);
  ASSERT_TRUE(design.ok()) << design.error();
  // A legacy root still counts as a KiCad design, so its instances carry symbol data.
  EXPECT_TRUE(design->is_kicad);
  ASSERT_EQ(design->instances.size(), 3u);
  EXPECT_EQ(design->instances[1].sheet_path, "/Left/");
  EXPECT_EQ(references(design->instances[1]), (std::vector<std::string>{"R1"}));
  EXPECT_EQ(references(design->instances[2]), (std::vector<std::string>{"R2"}));
  Result<size_t> right = find_instance(*design, "/Right/");
  ASSERT_TRUE(right.ok()) << right.error();
  EXPECT_EQ(*right, 2u);
}

// The child's symbol records no instances of its own; its reference, unit and value must come from
// the root's symbol_instances table, keyed by the box path plus the symbol uuid ("/b1/s1"), and
// its page from the root's sheet_instances.
TEST(ReadDesign, KiCad6RootTablesGiveReferencesValuesAndPages) {
  Folder dir("v6");
  const std::string top = dir.write(
      "top.kicad_sch",
      "(kicad_sch (version 20211123) (uuid \"" + std::string(kRoot) + "\")" + box("b1", "Sub", "sub.kicad_sch") +
          "(sheet_instances (path \"/\" (page \"1\")) (path \"/b1/\" (page \"7\")))"
          "(symbol_instances (path \"/b1/s1\" (reference \"U4\") (unit 2) (value \"LM358\") (footprint \"\"))))");
  dir.write("sub.kicad_sch", "(kicad_sch (version 20211123) (uuid \"c1\")"
                             "(symbol (lib_id \"A:U\") (unit 1) (uuid \"s1\") (property \"Reference\" \"U?\") (property \"Value\" \"x\")))");
  Result<Design> design = read_design(top);
  ASSERT_TRUE(design.ok()) << design.error();
  ASSERT_EQ(design->instances.size(), 2u);
  EXPECT_EQ(design->instances[1].page, "7");
  const ShownSymbol& u = design->instances[1].symbols.at(0);
  EXPECT_EQ((std::tuple{u.reference, u.unit, u.value}), (std::tuple{std::string("U4"), 2, std::string("LM358")}));

  // Showing the instance rewrites the model the drawing and metadata read.
  kicad_doc::Document doc = kicad_doc::build_document(
      std::string_view("(kicad_sch (symbol (lib_id \"A:U\") (unit 1) (uuid \"s1\") (property \"Reference\" \"U?\") (property \"Value\" \"x\")))"));
  // The document has one symbol, as the instance's list does; a list of another length would leave
  // the document unchanged.
  show_instance(doc, design->instances[1].symbols);
  EXPECT_EQ(kicad_doc::find_field(doc.symbols[0].fields, "Reference")->value, "U4");
  EXPECT_EQ(kicad_doc::find_field(doc.symbols[0].fields, "Value")->value, "LM358");
  // The unit is replaced because the shown unit is above zero.
  EXPECT_EQ(doc.symbols[0].unit, 2);
}

TEST(ReadDesign, ChildrenOutsideTheTreeOrNotRegularFilesAreRefusedAndNamed) {
  Folder dir("refuse");
  dir.write("shared/lib.kicad_sch", sheet("l1", ""));
  dir.write("secret.kicad_sch", sheet("x1", ""));
  fs::create_directories(dir.path("proj"));
  // A link inside proj whose target lies outside it; the check follows links, so its name alone
  // does not let it through.
  fs::create_symlink(dir.path("secret.kicad_sch"), dir.path("proj/link_out.kicad_sch"));
  fs::create_directories(dir.path("proj/folder.kicad_sch"));
  // A FIFO inside the tree: read_regular_file opens it without blocking and refuses it for not
  // being a regular file.
  ASSERT_EQ(mkfifo(dir.path("proj/fifo.kicad_sch").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string problem_without_allow;
    std::string problem_with_allow;  // --allow-dir <base>/shared
  };
  // Without the allowed folder every name that climbs or is absolute is refused; with it, only
  // names that resolve into shared are read. The link, FIFO and folder stay refused either way,
  // and a missing file is reported before any tree check.
  const Case cases[] = {
      {"../secret.kicad_sch", "outside the design folder", "outside the design folder"},
      {"../shared/lib.kicad_sch", "outside the design folder", ""},
      {dir.path("shared/lib.kicad_sch").string(), "outside the design folder", ""},
      {"/etc/passwd", "outside the design folder", "outside the design folder"},
      {"/dev/zero", "outside the design folder", "outside the design folder"},
      {"link_out.kicad_sch", "outside the design folder", "outside the design folder"},
      {"fifo.kicad_sch", "not a regular file", "not a regular file"},
      {"folder.kicad_sch", "not a regular file", "not a regular file"},
      {"missing.kicad_sch", "file missing", "file missing"},
  };
  for (const Case& c : cases) {
    // The root is rewritten for each case with one box naming the file under test; its folder proj
    // is the root's tree.
    const std::string top = dir.write("proj/top.kicad_sch", sheet(kRoot, box("b1", "Kid", c.file)));
    for (bool allow : {false, true}) {
      FilePolicy policy;
      if (allow) policy.allowed_dirs.push_back(dir.path("shared").string());
      Result<Design> design = read_design(top, policy);
      // A refused child does not fail the read: it stays as instance 1 with its problem.
      ASSERT_TRUE(design.ok()) << design.error();
      ASSERT_EQ(design->instances.size(), 2u);
      const std::string& want = allow ? c.problem_with_allow : c.problem_without_allow;
      EXPECT_EQ(design->instances[1].problem, want) << c.file << (allow ? " allowed" : "");
      // One warning line per child not read, none when it was read.
      EXPECT_EQ(design->warnings.size(), want.empty() ? 0u : 1u) << c.file;
    }
  }
  // The root itself: a FIFO is refused at once instead of waiting for a writer.
  EXPECT_FALSE(read_design(dir.path("proj/fifo.kicad_sch").string()).ok());
}

// top places a, a places b, and b places a and top again; both are ancestors of b, so they are
// added as instances 3 and 4 with a problem but not entered, giving five instances.
TEST(ReadDesign, CyclesAreEnteredOnceAndLimitsEndWithTheirName) {
  Folder dir("limits");
  const std::string top = dir.write("top.kicad_sch", sheet(kRoot, box("b1", "A", "a.kicad_sch")));
  dir.write("a.kicad_sch", sheet("a", box("b2", "B", "b.kicad_sch")));
  dir.write("b.kicad_sch", sheet("b", box("b3", "A", "a.kicad_sch") + box("b4", "Top", "top.kicad_sch")));
  Result<Design> design = read_design(top);
  ASSERT_TRUE(design.ok()) << design.error();
  ASSERT_EQ(design->instances.size(), 5u);
  EXPECT_EQ(design->instances[3].problem, "sheet contains itself");
  EXPECT_EQ(design->instances[4].problem, "sheet contains itself");

  struct Case {
    DesignLimits limits;
    std::string named;
  };
  // Depth 1 allows a but not b below it; two instances allow the root and a but not b; and the
  // files together pass 200 bytes, so each read ends with an error naming its limit.
  const Case cases[] = {
      {{.max_depth = 1}, "(the depth limit)"},
      {{.max_instances = 2}, "(the instance limit)"},
      {{.max_total_bytes = 200}, "(the design size limit)"},
  };
  for (const Case& c : cases) {
    // No allowed folders; the limits not named in each case keep their defaults.
    Result<Design> limited = read_design(top, FilePolicy{{}, c.limits});
    ASSERT_FALSE(limited.ok()) << c.named;
    EXPECT_NE(limited.error().find(c.named), std::string::npos) << limited.error();
  }
  FilePolicy small;
  // The 300 spaces put a.kicad_sch over this per-file limit, which only refuses that child: the
  // read succeeds and the child carries a "larger than the …" problem.
  small.limits.max_file_bytes = 250;
  dir.write("a.kicad_sch", sheet("a", std::string(300, ' ')));
  const std::string top2 = dir.write("top2.kicad_sch", sheet(kRoot, box("b1", "A", "a.kicad_sch")));
  Result<Design> refused = read_design(top2, small);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_TRUE(refused->instances[1].problem.starts_with("larger than the ")) << refused->instances[1].problem;
}

}  // namespace
}  // namespace vexo::kicad_design
