#include "main/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace vexo::cli {
namespace {

TEST(ReplaceExtension, LastComponentRule) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"sheet.svg", "sheet.meta.json"},
      {"sheet", "sheet.meta.json"},
      {"a.b.svg", "a.b.meta.json"},
      {"out/sheet.svg", "out/sheet.meta.json"},
      {"dir.v2/result", "dir.v2/result.meta.json"},  // a dot in a folder is no extension
      {".hidden", ".hidden.meta.json"},              // a leading dot opens the name
      {"dir/.hidden", "dir/.hidden.meta.json"},
      {".hidden.svg", ".hidden.meta.json"},
      {"sheet.", "sheet.meta.json"},
      {"/abs/x.svg", "/abs/x.meta.json"},
      {"\xff.svg", "\xff.meta.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_extension(c.path, "meta.json"), c.want) << c.path;
  EXPECT_EQ(replace_extension("top.kicad_sch", "schview.html"), "top.schview.html");
}

TEST(DisplayPath, InvalidBytesBecomeReplacementCharacter) {
  EXPECT_EQ(display_path("dir/caf\u00e9.svg"), "dir/caf\u00e9.svg");
  EXPECT_EQ(display_path("a\xff" "b"), "a\xef\xbf\xbd" "b");
}

// A name read from a directory may hold any byte: none may reach the
// terminal as a control character.
TEST(DisplayPath, ControlCharactersAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb.svg", "a\\nb.svg"},
      {"\r\t", "\\r\\t"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x1b[2Jz", "\\x1b[2Jz"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b", "csi\\x9b"},       // C1 (U+009B), two bytes in UTF-8
      {"nbsp\u00a0\u00e9", "nbsp\u00a0\u00e9"},  // printable neighbours stay
      {"\xc2", "\xef\xbf\xbd"},          // a cut C1 lead byte is just invalid
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(display_path(raw), shown) << shown;
}

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vexo-paths-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(WholeFileTest, WriteTruncatesAndReadReturnsEveryByte) {
  const std::string target = path("f.bin");
  const std::string bytes("a\0b\xff\n", 5);
  ASSERT_TRUE(write_whole_file(target, "a much longer first content").ok());
  ASSERT_TRUE(write_whole_file(target, bytes).ok());
  Result<std::string> back = read_whole_file(target);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, bytes);

  ASSERT_TRUE(write_whole_file(target, "").ok());
  EXPECT_EQ(*read_whole_file(target), "");

  // Larger than one read, and a file whose size the system does not know.
  std::string large(300001, 'x');
  for (size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>(i);
  ASSERT_TRUE(write_whole_file(target, large).ok());
  EXPECT_EQ(*read_whole_file(target), large);
  Result<std::string> status = read_whole_file("/proc/self/status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_NE(status->find("Name:"), std::string::npos);
}

TEST_F(WholeFileTest, FailuresCarryTheSystemText) {
  Result<std::string> missing = read_whole_file(path("absent"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), system_error_text(ENOENT));
  EXPECT_EQ(missing.error(), "No such file or directory");

  Result<std::string> directory = read_whole_file(dir_.string());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), system_error_text(EISDIR));

  Status no_parent = write_whole_file(path("absent/x.svg"), "x");
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error(), system_error_text(ENOENT));

  // A NUL would end the name early and reach another file.
  const std::string with_nul = path("f") + std::string(1, '\0') + "x";
  EXPECT_FALSE(write_whole_file(with_nul, "x").ok());
  EXPECT_FALSE(std::filesystem::exists(path("f")));
  EXPECT_FALSE(read_whole_file(with_nul).ok());
}

}  // namespace
}  // namespace vexo::cli
