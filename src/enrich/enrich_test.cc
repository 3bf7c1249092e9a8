/*
 * Exercises parse_tool_json, run_tool and lookup_part against shell scripts that the StandInTools
 * fixture puts first on PATH, so the real program names resolve to them. A recording script writes
 * its arguments to "<name>.args", which lets a test check the argument order and whether the tool
 * ran at all. The process tests have scripts write a pid to a file; they read it back with
 * recorded_pid and then use /proc through running() to check that run_tool left nothing alive.
 */
#include "enrich/enrich.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing.h"

namespace vexo::enrich {
namespace {

namespace fs = std::filesystem;

// A private folder of stand-in tools placed first on PATH for one test; the
// previous PATH and JLCPCB_API come back afterwards.
class StandInTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep concurrent test processes and different tests out of each
    // other's folder; remove_all clears whatever an earlier run with the same name left.
    dir_ = fs::temp_directory_path() /
           ("vexo-enrich-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // run_tool searches PATH, so putting the folder first makes these scripts win over any
    // installed tool of the same name.
    setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    const char* api = std::getenv("JLCPCB_API");
    old_api_ = api ? std::optional<std::string>(api) : std::nullopt;
    // With JLCPCB_API unset, catalogue_api falls back to the default address, which
    // CatalogueAnswerFeedsTheWikiQuery expects among the arguments.
    unsetenv("JLCPCB_API");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    // When there was no value before, one a test set is left in place here; the next SetUp unsets
    // it again.
    if (old_api_) setenv("JLCPCB_API", old_api_->c_str(), 1);
    fs::remove_all(dir_);
  }
  // Writes an executable shell script `name` with `body`.
  void tool(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    // posix_spawnp only runs files with the execute bit, so the mode is needed for the script to
    // start at all.
    chmod(path.c_str(), 0755);
  }
  // A tool that records its arguments (one per line) and prints `json`.
  void recording_tool(const std::string& name, const std::string& json) {
    // printf '%s\n' "$@" puts each argument on its own line, so an empty argument shows as an
    // empty line. The quoted 'EOF' heredoc keeps "$" and backslashes in the JSON literal. Each run
    // overwrites the .args file, so args_of sees only the last run.
    tool(name, "printf '%s\\n' \"$@\" > '" + (dir_ / (name + ".args")).string() +
                   "'\ncat <<'EOF'\n" + json + "\nEOF");
  }
  std::string args_of(const std::string& name) {
    return vexo::testing::read_file(dir_ / (name + ".args"));
  }
  // Meaningful because the folder is created empty for each test and only a run of the recording
  // script creates the file.
  bool ran(const std::string& name) { return fs::exists(dir_ / (name + ".args")); }

  fs::path dir_;
  std::string old_path_;
  std::optional<std::string> old_api_;
};

TEST(ParseToolJson, StartsAtFirstBracketAndAllowsOnlyTrailingSpace) {
  struct Case {
    const char* text;
    bool parses;
  };
  const Case cases[] = {
      {"{\"a\":1}", true},
      {"fetching...\n{\"a\":1}\n", true},
      {"progress 50% [====]\n", false},  // "[" starts a value that does not parse
      {"[1, 2]  \n\t", true},
      {"{\"a\":1}\nlog: done", false},
      {"no json here", false},
      {"", false},
      {"{\"a\":", false},
  };
  // Text after the value, apart from white space, makes the parse fail; a leading log line does
  // not.
  for (const auto& c : cases) EXPECT_EQ(parse_tool_json(c.text).has_value(), c.parses) << c.text;
  EXPECT_EQ(*parse_tool_json("log\n[1,{\"b\":true}]"), nlohmann::json::parse("[1,{\"b\":true}]"));
}

TEST_F(StandInTools, RunToolCapturesStdoutOnlyOnSuccess) {
  tool("ok-tool", "echo out; echo err >&2");
  tool("fail-tool", "echo out; exit 3");
  tool("stdin-tool", "cat");
  // Byte 0xFF is not valid UTF-8, so decode_utf8_lossy replaces it with U+FFFD, whose UTF-8
  // encoding is EF BF BD.
  tool("latin1-tool", "printf 'a\\377b'");
  EXPECT_EQ(run_tool("ok-tool", {}, 5), "out\n");
  EXPECT_EQ(run_tool("fail-tool", {}, 5), std::nullopt);
  // The tool's standard input is /dev/null, so cat sees end of file at once instead of waiting on
  // the test's input.
  EXPECT_EQ(run_tool("stdin-tool", {}, 5), "");  // stdin is empty, not inherited
  EXPECT_EQ(run_tool("latin1-tool", {}, 5), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(run_tool("vexo-no-such-tool", {}, 5), std::nullopt);
}

TEST_F(StandInTools, RunToolPassesArgumentsWithoutAShell) {
  recording_tool("echo-args", "{}");
  // Each argument must reach the tool byte for byte: no substitution, no splitting at the space,
  // no globbing, and the empty one kept.
  ASSERT_TRUE(run_tool("echo-args", {"$(touch pwned)", "a b", "*", ""}, 5));
  EXPECT_EQ(args_of("echo-args"), "$(touch pwned)\na b\n*\n\n");
}

// Whether `pid` still runs (a zombie awaiting its parent does not).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close_paren = line.rfind(')');
  // The state field follows the last ")" and a space; the command name inside the parentheses may
  // itself hold ")".
  return close_paren != std::string::npos && line.substr(close_paren + 2, 1) != "Z";
}

// The pid a stand-in tool wrote into `file` (waits up to 2 s for it).
pid_t recorded_pid(const fs::path& file) {
  std::string text;
  // 200 rounds of 10 ms give the 2 s bound. Waiting for the newline avoids reading a pid that echo
  // has only half written. Nothing read gives 0, which the callers' ASSERT_GT rejects.
  for (int i = 0; i < 200 && text.find('\n') == std::string::npos; ++i) {
    if (fs::exists(file)) text = vexo::testing::read_file(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

TEST_F(StandInTools, RunToolKillsAToolAndItsChildrenAtItsLimit) {
  struct Case {
    const char* name;
    const char* body;  // starts a background sleep whose pid it records in $1
  };
  const Case cases[] = {
      {"slow", "sleep 30 & echo $! > \"$1\"; sleep 30; echo late"},
      // Its output ends at once, but it keeps running: waiting for the exit
      // must still end at the limit.
      {"closes its output", "exec >&-; sleep 30 & echo $! > \"$1\"; sleep 30"},
      // A child that leaves the tool's process group and session.
      {"child in its own session", "setsid sleep 30 & echo $! > \"$1\"; sleep 30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool("slow-tool", c.body);
    const fs::path pid_file = dir_ / "child.pid";
    fs::remove(pid_file);
    const auto start = std::chrono::steady_clock::now();
    // The limit is 0.3 s and the return must come within 1.5 s, far short of the script's 30 s
    // sleeps.
    EXPECT_EQ(run_tool("slow-tool", {pid_file.string()}, 0.3), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    const pid_t child = recorded_pid(pid_file);
    ASSERT_GT(child, 0);
    // Up to 1 s for the killed sleep to disappear or become a zombie.
    for (int i = 0; i < 100 && running(child); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running(child));
  }
}

TEST_F(StandInTools, WhatAToolLeavesBehindEndsWithIt) {
  struct Case {
    const char* name;
    const char* body;  // exits at once, leaving a sleep whose pid it records in $1
  };
  const Case cases[] = {
      {"own session, output elsewhere", "setsid sleep 30 > /dev/null & echo $! > \"$1\"; echo '{}'"},
      // Holding the output open must not hold the answer up to the limit.
      {"own session, holding the output", "setsid sleep 30 & echo $! > \"$1\"; echo '{}'"},
      {"own session, its own child", "setsid sh -c 'sleep 30 & echo $! > \"$1\"; wait' sh \"$1\" "
                                      "> /dev/null & echo '{}'; sleep 0.2"},
      {"same group", "sleep 30 > /dev/null & echo $! > \"$1\"; echo '{}'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool("leaving-tool", c.body);
    const fs::path pid_file = dir_ / "left.pid";
    fs::remove(pid_file);
    const auto start = std::chrono::steady_clock::now();
    // The limit is 5 s, but the answer must arrive within 2 s. In the "holding the output" case
    // the leftover sleep keeps the pipe open, so only the sweep after the tool's exit ends the
    // read.
    EXPECT_EQ(run_tool("leaving-tool", {pid_file.string()}, 5), "{}\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    const pid_t left = recorded_pid(pid_file);
    ASSERT_GT(left, 0);
    // No grace loop here: the leftover must already be gone by the time run_tool returns.
    EXPECT_FALSE(running(left));
  }
}

TEST_F(StandInTools, StoppingAGroupEndsItsRunsAndRefusesNewOnes) {
  tool("slow-tool", "echo $$ > \"$1\"; sleep 30");
  recording_tool("echo-args", "{}");
  const fs::path pid_file = dir_ / "tool.pid";
  ToolGroup group;
  // Starting from a non-empty value shows that run_tool really returned nothing rather than never
  // assigning.
  std::optional<std::string> out = "unset";
  std::thread runner([&] { out = run_tool("slow-tool", {pid_file.string()}, 60, &group); });
  // Waiting for the pid means stop() ends a tool already running instead of only refusing one not
  // yet started.
  const pid_t tool_pid = recorded_pid(pid_file);
  group.stop();
  runner.join();  // returns at once instead of after 30 s
  EXPECT_EQ(out, std::nullopt);
  ASSERT_GT(tool_pid, 0);
  EXPECT_FALSE(running(tool_pid));
  EXPECT_EQ(run_tool("echo-args", {}, 5, &group), std::nullopt);
  // No .args file means the stopped group refused the run before spawning anything.
  EXPECT_FALSE(ran("echo-args"));
  EXPECT_EQ(run_tool("echo-args", {}, 5), "{}\n");  // other runs are unaffected
}

constexpr const char* kLm358Catalogue = R"({"components":[{"stock":1200,"unit_price_usd":0.0123,
  "is_basic":true,"manufacturer":"Texas Instruments","mfr":"LM358",
  "jlcpcb_url":"https://jlc.example/C2040"}]})";

TEST_F(StandInTools, CatalogueAnswerFeedsTheWikiQuery) {
  recording_tool("vexo-jlcpcb", kLm358Catalogue);
  recording_tool("vexo-wiki", R"({"data":{"results":[
      {"title":"ab","owner":"x","slug":"short"},
      {"title":"lm358 dual op-amp","owner":"ti","slug":"lm358","vouch_count":7}]}})");
  // The catalogue's "mfr" LM358 replaces the mpn "10k" as the wiki query. The title "ab" is
  // skipped for being under 3 bytes, and "lm358 dual op-amp" contains "lm358". Its vouch_count 7
  // becomes the popularity because the catalogue gave none. The keys come out in byte order.
  EXPECT_EQ(lookup_part("10k", "C2040"),
            "{\"jlc_url\":\"https://jlc.example/C2040\",\"mfr\":\"Texas Instruments\","
            "\"mpn\":\"LM358\",\"popularity\":7,\"price\":\"$0.0123\",\"stock\":1200,"
            "\"tier\":\"Basic\",\"wiki_url\":\"https://parts-wiki.invalid/ti/lm358\"}");
  EXPECT_EQ(args_of("vexo-jlcpcb"), "search\n--limit\n1\n--api\nhttps://jlcpcb-api.invalid\n--\nC2040\n");
  EXPECT_EQ(args_of("vexo-wiki"), "discover\nsearch\n--limit\n5\n--json\n--\nLM358\n");
}

TEST_F(StandInTools, CatalogueFieldsAreReadLeniently) {
  struct Case {
    const char* catalogue;
    const char* want;
  };
  const Case cases[] = {
      {R"({"components":[{"is_basic":false}]})", R"({"tier":"Extended"})"},
      {R"({"components":[{"is_basic":"true","is_preferred":true,"unit_price_usd":2}]})",
       R"({"price":"$2.0000","tier":"Preferred"})"},
      {R"({"components":[7]})", R"({"tier":"Extended"})"},
      {R"({"components":[]})", R"({"error":"no data"})"},
      {R"({"components":[{"stock":"12","popularity":1.5,"mfr":""}]})", R"({"tier":"Extended"})"},
      {R"({"components":[{"stock":18446744073709551615}]})", R"({"tier":"Extended"})"},
      {R"({"components":{"0":{}}})", R"({"error":"no data"})"},
  };
  for (const auto& c : cases) {
    recording_tool("vexo-jlcpcb", c.catalogue);
    // With an empty mpn the wiki query can only come from a non-empty catalogue "mfr".
    EXPECT_EQ(lookup_part("", "C1"), c.want) << c.catalogue;
  }
}

TEST_F(StandInTools, WikiTitleMatching) {
  struct Case {
    const char* mpn;
    const char* results;
    const char* want;
  };
  const Case cases[] = {
      // Contained either way, in any letter case (full Unicode lower-casing).
      {"NE555P", R"([{"title":"ne555","owner":"o","slug":"s","vouch_count":3}])",
       R"({"popularity":3,"wiki_url":"https://parts-wiki.invalid/o/s"})"},
      {"ΩMEGA", R"([{"title":"the ωmega part","owner":"o","slug":"w"}])",
       R"({"popularity":0,"wiki_url":"https://parts-wiki.invalid/o/w"})"},
      // Titles shorter than 3 bytes never match.
      {"NE555P", R"([{"title":"NE","slug":"s"}])", R"({"error":"no data"})"},
      // A match with an empty slug still reports the popularity.
      {"BC547", R"([{"title":"BC547","slug":""},{"title":"BC547B","slug":"b"}])",
       R"({"popularity":0})"},
      {"BC547", R"([{"title":"BD139","slug":"x"}])", R"({"error":"no data"})"},
  };
  for (const auto& c : cases) {
    // An empty lcsc skips the catalogue, so the mpn is the wiki query.
    recording_tool("vexo-wiki", std::string(R"({"data":{"results":)") + c.results + "}}");
    EXPECT_EQ(lookup_part(c.mpn, ""), c.want) << c.mpn << " " << c.results;
  }
}

TEST_F(StandInTools, CataloguePopularityWinsOverWikiVouches) {
  recording_tool("vexo-jlcpcb", R"({"components":[{"popularity":42,"mfr":"LM358"}]})");
  recording_tool("vexo-wiki", R"({"data":{"results":[{"title":"LM358","slug":"s","vouch_count":9}]}})");
  EXPECT_EQ(lookup_part("", "C2040"),
            R"({"mpn":"LM358","popularity":42,"tier":"Extended","wiki_url":"https://parts-wiki.invalid//s"})");
}

TEST_F(StandInTools, ToolsAreSkippedForUnusableInput) {
  recording_tool("vexo-jlcpcb", kLm358Catalogue);
  recording_tool("vexo-wiki", R"({"data":{"results":[]}})");
  // Each value fails usable_lcsc: a lower-case "c", no digits, an inner space, a letter, a leading
  // space, or nothing at all.
  for (const char* lcsc : {"c2040", "C", "C20 40", "C20a", " C2040", ""})
    EXPECT_EQ(lookup_part("LM", lcsc), R"({"error":"no data"})") << lcsc;
  EXPECT_FALSE(ran("vexo-jlcpcb"));
  EXPECT_FALSE(ran("vexo-wiki"));  // "LM" is shorter than 3 bytes
}

TEST_F(StandInTools, ValuesFromASheetComeAfterTheEndOfOptions) {
  recording_tool("vexo-wiki", R"({"data":{"results":[]}})");
  lookup_part("--help", "");
  EXPECT_EQ(args_of("vexo-wiki"), "discover\nsearch\n--limit\n5\n--json\n--\n--help\n");
}

TEST_F(StandInTools, JlcpcbApiOverridesTheDefaultEvenWhenEmpty) {
  recording_tool("vexo-jlcpcb", "{}");
  // An empty value is still valid UTF-8, so it is passed on as an empty argument rather than
  // replaced by the default.
  setenv("JLCPCB_API", "", 1);
  lookup_part("", "C5");
  EXPECT_EQ(args_of("vexo-jlcpcb"), "search\n--limit\n1\n--api\n\n--\nC5\n");
  setenv("JLCPCB_API", "http://127.0.0.1:9/api", 1);
  lookup_part("", "C5");
  EXPECT_EQ(args_of("vexo-jlcpcb"), "search\n--limit\n1\n--api\nhttp://127.0.0.1:9/api\n--\nC5\n");
}

TEST_F(StandInTools, FailingCatalogueStillLetsTheWikiRun) {
  // The exit status 1 discards the JSON the script printed, so "X" is never used. The wiki query
  // stays "LM358", which "LM358N" contains, and the missing vouch_count gives popularity 0.
  tool("vexo-jlcpcb", "echo '{\"components\":[{\"mfr\":\"X\"}]}'; exit 1");
  recording_tool("vexo-wiki", R"({"data":{"results":[{"title":"LM358N","slug":"n"}]}})");
  EXPECT_EQ(lookup_part("LM358", "C2040"),
            R"({"popularity":0,"wiki_url":"https://parts-wiki.invalid//n"})");
}

}  // namespace
}  // namespace vexo::enrich
