/*
 * Tests for the command-line parser, where parse_command_line turns an argument vector into a
 * ParseOutcome that holds either the chosen command variant or the text and exit status to print.
 * The tests cover each subcommand's fields and defaults, usage errors, and the help and version
 * pages. parsed_as is the shared helper for parses expected to succeed, and joined labels failures
 * with the exact arguments. command_table is checked for full descriptions and for examples the
 * parser itself accepts. parse_port is checked for strict decimal ports, and install_directory for
 * the folder it derives from a home path.
 */
#include "main/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/install.h"

namespace vexo::cli {
namespace {

using Args = std::vector<std::string>;

// Parses `args` and expects success with nothing printed, then returns the T alternative. On any
// failure it records a test failure and returns a default T, so the caller's comparisons still
// run.
template <class T>
T parsed_as(const Args& args) {
  ParseOutcome outcome = parse_command_line(args);
  EXPECT_TRUE(outcome.cli.has_value()) << outcome.stderr_text;
  EXPECT_EQ(outcome.stdout_text, "");
  EXPECT_EQ(outcome.stderr_text, "");
  // Returning here keeps the code below from dereferencing an empty optional when the parse was
  // refused.
  if (!outcome.cli) return T{};
  const T* args_of = std::get_if<T>(&outcome.cli->command);
  EXPECT_NE(args_of, nullptr);
  return args_of ? *args_of : T{};
}

// Brackets each argument so that empty strings and spaces stay visible in failure messages. For
// example, {"ui", ""} gives "[ui][]".
std::string joined(const Args& args) {
  std::string out;
  for (const auto& a : args) out += "[" + a + "]";
  return out;
}

// Checks both the "--opt value" and "--opt=value" forms. --meta is a flag that stays false unless
// it is given.
TEST(ParseCommandLine, RenderAndEmbedFields) {
  RenderArgs render = parsed_as<RenderArgs>({"render", "--out", "o.svg", "--file", "a.kicad_sch"});
  EXPECT_EQ(render.files, (std::vector<std::string>{"a.kicad_sch"}));
  EXPECT_EQ(render.out, "o.svg");
  EXPECT_FALSE(render.meta);
  EXPECT_TRUE(parsed_as<RenderArgs>({"render", "--file=a", "--out=b", "--meta"}).meta);

  // Paths are raw bytes, never decoded.
  EXPECT_EQ(parsed_as<RenderArgs>({"render", "--file", "\xff.sch", "--out", "o"}).files.front(), "\xff.sch");

  // embed given only --file leaves out and sheet_dir as absent optionals, which is different from
  // any given value.
  EmbedArgs bare = parsed_as<EmbedArgs>({"embed", "--file", "top.kicad_sch"});
  EXPECT_EQ(bare.file, "top.kicad_sch");
  EXPECT_FALSE(bare.out.has_value());
  EXPECT_FALSE(bare.sheet_dir.has_value());
  EmbedArgs full = parsed_as<EmbedArgs>({"embed", "--file", "t", "--out", "p.html", "--sheet-dir", "d"});
  EXPECT_EQ(full.out, std::optional<std::string>("p.html"));
  EXPECT_EQ(full.sheet_dir, std::optional<std::string>("d"));
}

// --drawing defaults to full and its value is matched case-sensitively. "Plain", an empty value, a
// missing value and the option on health (which lacks it) are all usage errors.
TEST(ParseCommandLine, DrawingChoice) {
  EXPECT_EQ(parsed_as<RenderArgs>({"render", "--file", "a", "--out", "b"}).drawing, Drawing::kFull);
  EXPECT_EQ(parsed_as<RenderArgs>({"render", "--file", "a", "--out", "b", "--drawing", "plain"}).drawing,
            Drawing::kPlain);
  EXPECT_EQ(parsed_as<EmbedArgs>({"embed", "--drawing=plain", "--file", "a"}).drawing, Drawing::kPlain);
  EXPECT_EQ(parsed_as<ServeArgs>({"serve", "--drawing", "full"}).drawing, Drawing::kFull);
  EXPECT_EQ(parsed_as<ServeArgs>({"serve", "--drawing", "plain"}).drawing, Drawing::kPlain);
  for (const Args& args : {Args{"render", "--file", "a", "--out", "b", "--drawing", "Plain"},
                           Args{"embed", "--file", "a", "--drawing", ""},
                           Args{"serve", "--drawing"},
                           Args{"health", "--drawing", "full"}}) {
    const ParseOutcome outcome = parse_command_line(args);
    EXPECT_FALSE(outcome.cli.has_value()) << joined(args);
    EXPECT_EQ(outcome.exit_status, kUsageExit) << joined(args);
    EXPECT_NE(outcome.stderr_text, "") << joined(args);
  }
  // The option must also be described on the subcommand's own help page.
  const ParseOutcome help = parse_command_line({"render", "--help"});
  EXPECT_NE(help.stdout_text.find("--drawing"), std::string::npos) << help.stdout_text;
}

// serve, health and ui default to port 8785. 0 and 65535 are the accepted extremes.
TEST(ParseCommandLine, ServerCommandsAndPorts) {
  ServeArgs serve = parsed_as<ServeArgs>({"serve"});
  EXPECT_FALSE(serve.file.has_value());
  EXPECT_EQ(serve.port, 8785);
  serve = parsed_as<ServeArgs>({"serve", "--file", "x.kicad_sch", "--port", "65535"});
  EXPECT_EQ(serve.file, std::optional<std::string>("x.kicad_sch"));
  EXPECT_EQ(serve.port, 65535);
  EXPECT_EQ(parsed_as<ServeArgs>({"serve", "--port", "0"}).port, 0);
  // `serve` here holds the second parse, which gave no --allow-host, so the list is empty.
  EXPECT_TRUE(serve.allowed_hosts.empty());
  // --allow-host repeats, one name each time, in the order given.
  serve = parsed_as<ServeArgs>({"serve", "--allow-host", "box.lan", "--port", "1",
                                "--allow-host=viewer-1"});
  EXPECT_EQ(serve.allowed_hosts, (std::vector<std::string>{"box.lan", "viewer-1"}));
  // Loopback only unless --listen names an address.
  EXPECT_EQ(serve.listen, "");
  EXPECT_EQ(parsed_as<ServeArgs>({"serve", "--listen", "0.0.0.0"}).listen, "0.0.0.0");
  EXPECT_EQ(parsed_as<ServeArgs>({"serve", "--listen=fd00::2"}).listen, "fd00::2");
  // Leading zeros are decimal, not octal.
  EXPECT_EQ(parsed_as<HealthArgs>({"health", "--port", "010"}).port, 10);
  EXPECT_EQ(parsed_as<HealthArgs>({"health"}).port, 8785);
  // install has no fields, so only the chosen alternative is checked.
  EXPECT_TRUE(std::holds_alternative<InstallArgs>(parse_command_line({"install"}).cli->command));
}

// ui takes ACTION and an optional ARG as positional words, and --type defaults to "info".
TEST(ParseCommandLine, UiFields) {
  UiArgs ui = parsed_as<UiArgs>({"ui", "fit"});
  EXPECT_EQ(ui.action, "fit");
  EXPECT_FALSE(ui.arg.has_value());
  EXPECT_EQ(ui.ty, "info");
  EXPECT_EQ(ui.port, 8785);

  // Options may come before, between or after the positional words, and ARG keeps non-ASCII text
  // exactly as given.
  ui = parsed_as<UiArgs>({"ui", "--type", "warn", "toast", "caf\u00e9 done", "--port", "9000"});
  EXPECT_EQ(ui.action, "toast");
  EXPECT_EQ(ui.arg, std::optional<std::string>("caf\u00e9 done"));
  EXPECT_EQ(ui.ty, "warn");
  EXPECT_EQ(ui.port, 9000);

  // An empty ARG is present, not absent; a subcommand's name is just a word here.
  EXPECT_EQ(parsed_as<UiArgs>({"ui", "toast", ""}).arg, std::optional<std::string>(""));
  EXPECT_EQ(parsed_as<UiArgs>({"ui", "sheet", "render"}).arg, std::optional<std::string>("render"));
}

// "--mpn=" must mean an empty value exactly like --mpn "", and never swallow
// the token after it.
TEST(ParseCommandLine, EmptyTextValues) {
  // Expected mpn and lcsc for each argument vector. Both are empty strings when the option is
  // absent.
  struct Case {
    Args args;
    std::string mpn, lcsc;
  };
  const Case cases[] = {
      {{"enrich"}, "", ""},
      {{"enrich", "--mpn", "", "--lcsc", ""}, "", ""},
      {{"enrich", "--mpn="}, "", ""},
      {{"enrich", "--mpn=", "--lcsc", "C25804"}, "", "C25804"},
      {{"enrich", "--lcsc=", "--mpn=NE555"}, "NE555", ""},
      // A value that happens to read "--lcsc=" belongs to --mpn.
      {{"enrich", "--mpn", "--lcsc="}, "--lcsc=", ""},
  };
  for (const auto& c : cases) {
    EnrichArgs enrich = parsed_as<EnrichArgs>(c.args);
    EXPECT_EQ(enrich.mpn, c.mpn) << joined(c.args);
    EXPECT_EQ(enrich.lcsc, c.lcsc) << joined(c.args);
  }
  // The same rule holds for ui: "--type=" sets the type to empty instead of leaving the default
  // "info".
  EXPECT_EQ(parsed_as<UiArgs>({"ui", "toast", "--type="}).ty, "");
  // After "--" everything is positional, even a token shaped like "--type=".
  EXPECT_EQ(parsed_as<UiArgs>({"ui", "toast", "--", "--type="}).arg,
            std::optional<std::string>("--type="));
}

// Every rejected line must exit with kUsageExit and print only to stderr. This covers unknown
// commands, missing required options, duplicates, values given to flags, empty paths and ports
// that are not plain in-range decimals. It also covers hosts with a port or a space, listen values
// that are not literal addresses, refused bytes in text values, and extra positional words.
TEST(ParseCommandLine, UsageErrorsExitTwo) {
  const Args cases[] = {
      {"frobnicate"},
      {"-x"},
      {"render", "--file", "a"},
      {"render", "--out", "a"},
      {"render", "--file", "a", "--out", "b", "--bogus"},
      {"render", "--file", "a", "--out", "b", "--out", "c"},
      {"render", "--file", "a", "--out", "b", "--meta=true"},
      {"render", "--file", "", "--out", "b"},
      {"render", "--file=", "--out", "b"},
      {"render", "--out", "b", "--file="},
      {"embed", "--file", "a", "--out", ""},
      {"embed", "--file", "a", "--sheet-dir="},
      {"serve", "--file", ""},
      {"serve", "--port", "70000"},
      {"serve", "--port", "65536"},
      {"serve", "--port", ""},
      {"serve", "--port="},
      {"serve", "--port", "0x10"},
      {"serve", "--port", "+5"},
      {"serve", "--port", "-1"},
      {"serve", "--port", " 80"},
      {"serve", "--port", "80 "},
      {"serve", "--port", "99999999999999999999"},
      {"serve", "--allow-host"},
      {"serve", "--allow-host", ""},
      {"serve", "--allow-host", "evil.example:80"},
      {"serve", "--allow-host", "a b"},
      {"serve", "--allow-host", "a", "b"},
      {"serve", "--listen"},
      {"serve", "--listen", "lan.example"},
      {"serve", "--listen", "0.0.0.0:80"},
      {"health", "--port", "1e3"},
      {"enrich", "--mpn", "\xff"},
      {"enrich", "--lcsc=C\xc3"},
      {"ui"},
      {"ui", "\xff"},
      {"ui", "toast", "\xed\xa0\x80"},
      {"ui", "toast", "--type", "\xfe"},
      {"ui", "toast", "a", "b"},
      {"install", "extra"},
      {"render", "--version"},
      {"help", "frobnicate"},
  };
  for (const auto& args : cases) {
    ParseOutcome outcome = parse_command_line(args);
    EXPECT_FALSE(outcome.cli.has_value()) << joined(args);
    EXPECT_EQ(outcome.exit_status, kUsageExit) << joined(args);
    EXPECT_NE(outcome.stderr_text, "") << joined(args);
    EXPECT_EQ(outcome.stdout_text, "") << joined(args);
  }
}

// --version and -V both print the version line on stdout with status 0 and no command.
TEST(ParseCommandLine, VersionAndHelp) {
  for (const char* flag : {"--version", "-V"}) {
    ParseOutcome outcome = parse_command_line({flag});
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_FALSE(outcome.cli.has_value());
    EXPECT_EQ(outcome.stdout_text, "vexo-schematic 0.5.1\n");
  }

  const ParseOutcome top = parse_command_line({"--help"});
  EXPECT_EQ(top.exit_status, 0);
  EXPECT_EQ(parse_command_line({"-h"}).stdout_text, top.stdout_text);
  // The help subcommand shows the top-level page, not its own.
  const ParseOutcome help_cmd = parse_command_line({"help"});
  EXPECT_EQ(help_cmd.exit_status, 0);
  EXPECT_EQ(help_cmd.stdout_text, top.stdout_text);

  // Bare invocation: the same page, as a usage error.
  const ParseOutcome bare = parse_command_line({});
  // With no arguments, the top-level page goes to stderr with kUsageExit. --help prints the same
  // page to stdout with status 0.
  EXPECT_EQ(bare.exit_status, kUsageExit);
  EXPECT_FALSE(bare.cli.has_value());
  EXPECT_EQ(bare.stderr_text, top.stdout_text);

  // A subcommand's page needs none of its required options.
  const ParseOutcome render = parse_command_line({"render", "--help"});
  // render --help succeeds although --file and --out are missing, and "help render" prints the
  // identical page.
  EXPECT_EQ(render.exit_status, 0);
  EXPECT_NE(render.stdout_text.find("--file FILE"), std::string::npos);
  EXPECT_NE(render.stdout_text.find("vexo-schematic render"), std::string::npos);
  EXPECT_EQ(parse_command_line({"help", "render"}).stdout_text, render.stdout_text);
}

TEST(ParseCommandLine, HelpTexts) {
  // rfind(text, 0) returning 0 is a prefix test, so the page must begin with the formats line.
  const std::string top = parse_command_line({"--help"}).stdout_text;
  // The first line names the three formats; the subcommands follow in order.
  EXPECT_EQ(top.rfind("Interactive schematic viewer for KiCad (.kicad_sch), EAGLE/Fusion (.sch) "
                      "and Altium (.SchDoc)", 0), 0u) << top;
  const char* const in_order[] = {
      "Render schematics to interactive SVG files, with --meta also NAME.meta.json beside each",
      "Write one self-contained interactive HTML page for a schematic",
      "Run the live viewer at http://127.0.0.1:PORT/ until POST /shutdown",
      "Look up one part's stock, price, manufacturer part number and wiki links",
      "Drive the viewer of a running server as a user's click would: `ui toast \"done\"` \xc2\xb7 "
      "`ui fit` \xc2\xb7 `ui sheet Data` \xc2\xb7 `ui highlight U1` \xc2\xb7 `ui clear`",
      "Check that a server answers on --port (prints OK:/ERROR: + a Hint:, exits 0 either way)",
      "Copy this program to ~/.local/bin/vexo-schematic",
      "Exit status: 0 success, 1 error",
  };
  // Each search starts where the previous match began, so the texts must appear in this order. A
  // text found only earlier is not found after `at`, and the ASSERT ends the test.
  size_t at = 0;
  for (const char* text : in_order) {
    const size_t found = top.find(text, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found;
  }
  // ui's page must list the action choices and say what ARG means.
  const std::string ui = parse_command_line({"ui", "--help"}).stdout_text;
  EXPECT_NE(ui.find("toast | fit | sheet | highlight | clear"), std::string::npos);
  EXPECT_NE(ui.find("message (toast) or argument (sheet file / component ref)"),
            std::string::npos);
}

// The table the manual page and completions are written from: every
// command and option explains itself, and every page ends with examples
// of its own command that the parser accepts.
TEST(CommandTable, EverythingDescribedWithWorkingExamples) {
  // The names must come in exactly this order, because later checks take render as the first entry
  // and ui as index 5.
  const CommandTable table = command_table();
  std::vector<std::string> names;
  for (const CommandDoc& cmd : table.commands) names.push_back(cmd.name);
  EXPECT_EQ(names, (std::vector<std::string>{"render", "embed", "diff", "serve", "enrich", "ui",
                                             "health", "install", "help"}));
  for (const CommandDoc& cmd : table.commands) {
    EXPECT_FALSE(cmd.description.empty()) << cmd.name;
    for (const OptionDoc& opt : cmd.options) EXPECT_FALSE(opt.description.empty()) << cmd.name << " " << opt.name;
    ASSERT_FALSE(cmd.examples.empty()) << cmd.name;
    // Each command's help page must show its first example directly under the "Examples:" heading.
    const std::string page = parse_command_line({cmd.name, "--help"}).stdout_text;
    EXPECT_NE(page.find("Examples:\n  " + cmd.examples.front()), std::string::npos) << page;
    for (const std::string& example : cmd.examples) {
      // Split on spaces, quotes kept out: the examples hold no quoted spaces
      // except the toast message, which stays one word here.
      Args args;
      // Appending a space to the example flushes its last word. A quote toggles `quoted` and is
      // dropped, so `vexo-schematic ui toast "done"` becomes [vexo-schematic][ui][toast][done].
      std::string word;
      bool quoted = false;
      for (char c : example + " ") {
        if (c == '"') {
          quoted = !quoted;
        } else if (c == ' ' && !quoted) {
          if (!word.empty()) args.push_back(word);
          word.clear();
        } else {
          word += c;
        }
      }
      // Examples start with the program name, which is dropped before parsing. The next word must
      // be the command whose page holds the example.
      ASSERT_EQ(args.front(), "vexo-schematic") << example;
      args.erase(args.begin());
      EXPECT_EQ(args.front(), cmd.name) << example;
      const ParseOutcome outcome = parse_command_line(args);
      // Every example must parse with status 0, whether it yields a command or prints a page.
      EXPECT_EQ(outcome.exit_status, 0) << example << outcome.stderr_text;
    }
  }
  // Fixed values and path options reach the completions.
  const CommandDoc& render = table.commands.front();
  // Looks up a render option by name. A missing one records a failure and yields a default
  // OptionDoc, so the checks after it fail instead of crashing.
  const auto option = [&](const std::string& name) {
    for (const OptionDoc& opt : render.options)
      if (opt.name == name) return opt;
    ADD_FAILURE() << name;
    return OptionDoc{};
  };
  EXPECT_EQ(option("--drawing").choices, (std::vector<std::string>{"full", "plain"}));
  EXPECT_TRUE(option("--file").takes_path);
  EXPECT_TRUE(option("--file").repeatable);
  // --json is a flag, so it has no value name.
  EXPECT_TRUE(option("--json").value_name.empty());
  // Index 5 is ui by the order checked above, and its first option is ACTION with its fixed
  // choices.
  EXPECT_EQ(table.commands[5].options.front().choices,
            (std::vector<std::string>{"toast", "fit", "sheet", "highlight", "clear"}));
}

// diff takes either --old or --git as the old side. With --git, old_file stays empty.
TEST(ParseCommandLine, DiffFields) {
  const DiffArgs plain = parsed_as<DiffArgs>({"diff", "--old", "a.kicad_sch", "--new", "b.kicad_sch"});
  EXPECT_EQ(plain.old_file, "a.kicad_sch");
  EXPECT_EQ(plain.new_file, "b.kicad_sch");
  EXPECT_FALSE(plain.out.has_value());
  EXPECT_FALSE(plain.json);
  const DiffArgs git =
      parsed_as<DiffArgs>({"diff", "--git", "HEAD~1", "--new", "b.kicad_sch", "--out", "r.html", "--json"});
  EXPECT_EQ(git.git, "HEAD~1");
  EXPECT_TRUE(git.old_file.empty());
  EXPECT_EQ(git.out, std::optional<std::string>("r.html"));
  EXPECT_TRUE(git.json);
}

// --file repeats into `files` in the order given, and --jobs is 0 when absent. An explicit 0, a
// non-number, a value on --json and an empty second --file are usage errors.
TEST(ParseCommandLine, RenderBatchAndJsonOptions) {
  RenderArgs many = parsed_as<RenderArgs>(
      {"render", "--file", "a.sch", "--file=dir", "--out", "o", "--jobs", "3", "--json"});
  EXPECT_EQ(many.files, (std::vector<std::string>{"a.sch", "dir"}));
  EXPECT_EQ(many.jobs, 3u);
  EXPECT_TRUE(many.json);
  EXPECT_EQ(parsed_as<RenderArgs>({"render", "--file", "a", "--out", "o"}).jobs, 0u);
  EXPECT_TRUE(parsed_as<EmbedArgs>({"embed", "--file", "a", "--json"}).json);
  for (const Args& args : {Args{"render", "--file", "a", "--out", "o", "--jobs", "0"},
                           Args{"render", "--file", "a", "--out", "o", "--jobs", "x"},
                           Args{"render", "--file", "a", "--out", "o", "--json=1"},
                           Args{"render", "--file", "a", "--file", "", "--out", "o"}}) {
    const ParseOutcome outcome = parse_command_line(args);
    EXPECT_EQ(outcome.exit_status, kUsageExit) << joined(args);
    EXPECT_FALSE(outcome.cli.has_value()) << joined(args);
  }
}

// Only plain ASCII digits with a value from 0 to 65535 are accepted, and leading zeros are allowed
// ("00080" gives 80). Signs, hex, whitespace, empty text, other bytes and oversized values are
// refused.
TEST(ParsePort, StrictDecimal) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t want;
  };
  const Case cases[] = {
      {"0", true, 0},     {"8785", true, 8785}, {"65535", true, 65535}, {"00080", true, 80},
      {"65536", false, 0}, {"", false, 0},       {"+5", false, 0},       {"-0", false, 0},
      {"0x10", false, 0},  {"8 ", false, 0},     {"\xd9\xa5", false, 0}, {"4294967377", false, 0},
  };
  for (const auto& c : cases) {
    // port starts at 1234, so a success that never wrote it would show up as a mismatch. After a
    // failure its value is not checked.
    uint16_t port = 1234;
    EXPECT_EQ(parse_port(c.text, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.want) << c.text;
    }
  }
}

// For an absolute home path the result appends ".local/bin". Every other listed home, including an
// unset one passed as nullptr, must give a result that is not ok.
TEST(InstallDirectory, FromHome) {
  EXPECT_EQ(*install_directory("/home/ada"), "/home/ada/.local/bin");
  // Unset, empty, relative or undisplayable: refused, never "/.local/bin".
  for (const char* home : {static_cast<const char*>(nullptr), "", "home/ada", "./x", "/home/\xff"})
    EXPECT_FALSE(install_directory(home).ok()) << (home ? home : "(unset)");
}

}  // namespace
}  // namespace vexo::cli
