/*
 * Turns the words after the program name into one Cli record, or into help or error text with an
 * exit status, and describes the same command tree as a table for the manual page and the
 * completions. parse_command_line builds a fresh CLI11 app whose options all write into one
 * Bindings, and rewrites `--opt=` tokens with split_empty_values. It rejects an unknown first word
 * itself, lets CLI11 parse, then has to_cli copy the selected subcommand's fields out. to_cli
 * turns optional values into std::optional according to each option's count. command_table builds
 * the same tree and reads it back through command_doc and option_doc, so the help pages and the
 * table come from one definition.
 */
#include "main/cli.h"

#include <CLI/CLI.hpp>
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>

#include "sheet/text.h"

namespace vexo::cli {

namespace {

constexpr char kAbout[] =
    "Interactive schematic viewer for KiCad (.kicad_sch), EAGLE/Fusion (.sch) and Altium "
    "(.SchDoc): an SVG with a hotspot per part, a self-contained HTML page, or a live local "
    "viewer";

constexpr char kUiAbout[] =
    "Drive the viewer of a running server as a user's click would: `ui toast \"done\"` "
    "\u00b7 `ui fit` \u00b7 `ui sheet Data` \u00b7 `ui highlight U1` \u00b7 `ui clear`";

constexpr char kSheetDirHelp[] =
    "Directory the root sheet's child-sheet file names are resolved in. When given, every "
    "direct child sheet found there is rendered into the page, so the page opens it "
    "without a server";

constexpr char kAllowDirHelp[] =
    "Also read sheet files from this folder (repeatable): child sheets are otherwise read "
    "only from the root file's folder tree";

constexpr char kSheetHelp[] =
    "Draw one sheet instance or page of the design: its key, its instance path "
    "(/<uuid>/<uuid>), its sheet path (/SFP0/) or its page number; the root (an EAGLE "
    "file's first sheet) by default";

constexpr char kDrawingHelp[] =
    "How KiCad sheets are drawn when no render service draws them: full (as KiCad draws "
    "them: symbols with pins, fields, labels, the page frame) or plain (wires, labels and "
    "symbol outlines only, the earlier drawing)";

constexpr char kJsonHelp[] =
    "Print one JSON object (file, format, sheets, components, child sheets, warnings, "
    "outputs, timing; or the error) instead of the OK:/ERROR: lines";

// The examples that end each subcommand's help page and its manual section.
struct Examples {
  std::string_view command;
  std::vector<std::string_view> lines;
};

// Built once on first use as a function-local static. Help footers and the command table both read
// it, so each subcommand's examples are written in one place.
const std::vector<Examples>& all_examples() {
  static const std::vector<Examples> examples = {
      {"render",
       {"vexo-schematic render --file top.kicad_sch --out top.svg --meta",
        "vexo-schematic render --file designs/ --out svg/ --jobs 4"}},
      {"embed",
       {"vexo-schematic embed --file top.kicad_sch --sheet-dir .",
        "vexo-schematic embed --file board.SchDoc --out board.html --json"}},
      {"diff",
       {"vexo-schematic diff --old v1/top.kicad_sch --new v2/top.kicad_sch --json",
        "vexo-schematic diff --git HEAD~1 --new top.kicad_sch --out review.html"}},
      {"serve",
       {"vexo-schematic serve --file top.kicad_sch",
        "vexo-schematic serve --port 9000 --allow-host box.lan"}},
      {"enrich", {"vexo-schematic enrich --lcsc C7950", "vexo-schematic enrich --mpn LM358"}},
      {"ui", {"vexo-schematic ui toast \"Build passed\" --type success",
              "vexo-schematic ui highlight U1 --port 9000"}},
      {"health", {"vexo-schematic health", "vexo-schematic health --port 9000"}},
      {"install", {"vexo-schematic install"}},
      {"help", {"vexo-schematic help render"}},
  };
  return examples;
}

// A command with no entry gives an empty list, so its footer is the bare "Examples:" line.
std::vector<std::string> examples_of(std::string_view command) {
  for (const Examples& e : all_examples())
    if (e.command == command) return {e.lines.begin(), e.lines.end()};
  return {};
}

// "Examples:" and the subcommand's example lines, as its help page ends.
std::string examples_footer(std::string_view command) {
  // For "install" this yields "Examples:\n  vexo-schematic install": two spaces indent each line
  // below the heading.
  std::string footer = "Examples:";
  for (const std::string& line : examples_of(command)) footer += "\n  " + line;
  return footer;
}

constexpr char kRunWithHelp[] = "Run with --help for more information.\n";

// Every option that takes a value; the token after one of them (given
// without "=") is that value, not an option.
constexpr std::array<std::string_view, 13> kValueOptions = {
    "--file", "--out", "--sheet-dir", "--port", "--mpn", "--lcsc", "--type", "--allow-host",
    "--drawing", "--jobs", "--listen", "--sheet", "--allow-dir"};

// Matches only the exact spelling; "--file=x" is not a match, so a joined value never marks the
// following token as a value.
bool is_value_option(std::string_view token) {
  return std::find(kValueOptions.begin(), kValueOptions.end(), token) != kValueOptions.end();
}

// The parser reads "--mpn=" as "--mpn" with its value still to come, so it
// would take the next token (or fail at the end). Spelled out as "--mpn" ""
// the empty value is kept, exactly as when the user writes --mpn "".
// Returns a usage error text for "--meta=...", a flag that takes no value.
std::optional<std::string> split_empty_values(std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size() + 1);
  // Set when the previous token was a value option. The current token then passes through
  // untouched, even if it starts with "--" or ends in "=", so `--file --x=` keeps "--x=" as the
  // file name.
  bool next_is_value = false;
  bool positional_only = false;
  for (std::string& token : args) {
    // After "--" every token is positional and is copied unchanged. That includes a later
    // "--meta=x" or "--mpn=".
    if (next_is_value || positional_only) {
      next_is_value = false;
      out.push_back(std::move(token));
      continue;
    }
    // The "--" itself is still copied through below, so the parser sees it too.
    if (token == "--") positional_only = true;
    const std::string_view view(token);
    // Example: "--mpn=" becomes "--mpn" followed by "". "--mpn=x" does not end in "=" and is left
    // for the parser to split. A lone "=" never matches, because "" is not a value option.
    if (view.size() > 1 && view.back() == '=' && is_value_option(view.substr(0, view.size() - 1))) {
      out.emplace_back(view.substr(0, view.size() - 1));
      out.emplace_back();
      continue;
    }
    // The flag must be followed by "=" right after its name. So "--meta=1" and "--json=" are
    // rejected here, while a longer option such as "--metadata" is not caught.
    for (std::string_view flag : {"--meta", "--json"}) {
      if (view.starts_with(flag) && view.size() > flag.size() && view[flag.size()] == '=')
        return std::string(flag) + " takes no value\n" + kRunWithHelp;
    }
    // Decided from this token for the next one. A trailing value option with nothing after it is
    // left for the parser to report.
    next_is_value = is_value_option(view);
    out.push_back(std::move(token));
  }
  args = std::move(out);
  return std::nullopt;
}

// Empty values arrive through `--file ""` or through "--file=" rewritten by split_empty_values. An
// empty path is rejected with this text.
CLI::Validator non_empty_path() {
  return CLI::Validator(
      [](std::string& value) { return value.empty() ? std::string("a path must not be empty") : ""; },
      "", "PATH");
}

CLI::Validator utf8_text() {
  return CLI::Validator(
      [](std::string& value) {
        // Checks the raw bytes. Invalid UTF-8 fails with "not valid UTF-8" before any field is
        // filled.
        return sheet::is_valid_utf8(value) ? std::string() : std::string("not valid UTF-8");
      },
      "", "UTF8");
}

// A host name as a Host header carries it, without a port: letters, digits,
// ".", "-" and "_".
CLI::Validator host_name() {
  return CLI::Validator(
      [](std::string& value) {
        // The value must be non-empty and every byte an ASCII letter, digit, ".", "-" or "_". So
        // "box.lan" passes, while "box.lan:9000" fails on its colon.
        const bool ok = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        });
        return ok ? std::string() : std::string("not a host name");
      },
      "", "NAME");
}

// An IPv4 or IPv6 address written as such (no host names: the server must
// know exactly where it listens).
CLI::Validator ip_address() {
  return CLI::Validator(
      [](std::string& value) {
        // inet_pton returns 1 only for a numeric address of that family. "localhost" fails both
        // checks, and "::1" passes the second.
        in_addr v4{};
        in6_addr v6{};
        const bool ok = inet_pton(AF_INET, value.c_str(), &v4) == 1 ||
                        inet_pton(AF_INET6, value.c_str(), &v6) == 1;
        return ok ? std::string() : std::string("not an IP address");
      },
      "", "ADDR");
}

// Rewrites the value to its plain decimal form so the parser's own integer
// reading (which also takes hex, octal and signs) sees nothing else.
CLI::Validator decimal_port() {
  return CLI::Validator(
      [](std::string& value) {
        // "08080" passes parse_port as 8080 and is rewritten to "8080", so CLI11 never reads it as
        // octal. "0x10", "-1" and "65536" are refused.
        uint16_t port = 0;
        if (!parse_port(value, port)) return std::string("not a port number (0 to 65535)");
        value = std::to_string(port);
        return std::string();
      },
      "", "PORT");
}

// A count from 1 to `max` in plain decimal, as --jobs takes it.
CLI::Validator decimal_count(unsigned max) {
  return CLI::Validator(
      [max](std::string& value) {
        // Reuses parse_port for plain decimal up to 65535, then applies the range. With max 1024,
        // "0" and "2000" are refused, and "0004" becomes "4". --jobs keeps its 0 default when the
        // option is absent.
        uint16_t n = 0;
        if (!parse_port(value, n) || n == 0 || n > max)
          return "not a whole number from 1 to " + std::to_string(max);
        value = std::to_string(n);
        return std::string();
      },
      "", "N");
}

// "full" or "plain", read into the Drawing it names.
void add_drawing(CLI::App* cmd, Drawing& into) {
  // The callback runs only when --drawing is given, so `into` otherwise keeps the field's own
  // default. The thrown ValidationError is caught by parse_command_line as a parse error. The bad
  // value is decoded lossily so the message stays valid UTF-8.
  cmd->add_option_function<std::string>(
         "--drawing",
         [&into](const std::string& value) {
           auto parsed = kicad_sch::parse_drawing(value);
           if (!parsed) throw CLI::ValidationError("--drawing", "must be full or plain, not '" +
                                                                    sheet::decode_utf8_lossy(value) + "'");
           into = *parsed;
         },
         kDrawingHelp)
      ->type_name("full|plain")
      ->default_str("full");
}

// The variables the parser fills, and the subcommands it may select.
struct Bindings {
  RenderArgs render;
  EmbedArgs embed;
  DiffArgs diff;
  ServeArgs serve;
  EnrichArgs enrich;
  UiArgs ui;
  HealthArgs health;
  // Optional values arrive here; the option's count tells whether they came.
  std::string diff_out;
  // These pointers are null until build_app adds the options. to_cli and help_outcome read them
  // afterwards, so they need a built app.
  CLI::Option* diff_out_opt = nullptr;
  CLI::App* diff_cmd = nullptr;
  std::string embed_out, embed_sheet_dir, serve_file, ui_arg, render_sheet;
  std::string help_topic;
  CLI::Option *embed_out_opt = nullptr, *embed_sheet_dir_opt = nullptr, *render_sheet_opt = nullptr,
              *serve_file_opt = nullptr, *ui_arg_opt = nullptr;
  CLI::App *render_cmd = nullptr, *embed_cmd = nullptr, *serve_cmd = nullptr,
           *enrich_cmd = nullptr, *ui_cmd = nullptr, *health_cmd = nullptr,
           *install_cmd = nullptr, *help_cmd = nullptr;
};

// Paths are checked for emptiness only: any other bytes are a valid name.
template <class T>
CLI::Option* add_path(CLI::App* cmd, const std::string& name, T& into, const std::string& type_name,
                      const std::string& help) {
  // Returns the option so callers can chain required(), expected() and other settings.
  return cmd->add_option(name, into, help)->type_name(type_name)->check(non_empty_path());
}

CLI::Option* add_text(CLI::App* cmd, const std::string& name, std::string& into,
                      const std::string& type_name, const std::string& help) {
  return cmd->add_option(name, into, help)->type_name(type_name)->check(utf8_text());
}

void add_port(CLI::App* cmd, uint16_t& into, const std::string& help) {
  // capture_default_str shows the field's value at registration as the default in help. For the
  // three structs here that value is kDefaultPort.
  cmd->add_option("--port", into, help)
      ->type_name("PORT")
      ->transform(decimal_port())
      ->capture_default_str();
}

// Each subcommand's help page ends with its examples from all_examples, looked up by the same
// name.
CLI::App* add_command(CLI::App& app, const std::string& name, const std::string& about) {
  CLI::App* cmd = app.add_subcommand(name, about);
  cmd->footer(examples_footer(name));
  return cmd;
}

void add_allow_dir(CLI::App* cmd, std::vector<std::string>& into) {
  // expected(1) with allow_extra_args(false) makes each --allow-dir take exactly one value.
  // TakeAll keeps every repetition in order, so "--allow-dir a b" leaves b to be read as something
  // else.
  cmd->add_option("--allow-dir", into, kAllowDirHelp)
      ->type_name("DIR")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(non_empty_path());
}

void add_file_commands(CLI::App& app, Bindings& b) {
  b.render_cmd = add_command(
      app, "render",
      "Render schematics to interactive SVG files, with --meta also NAME.meta.json beside each");
  // Same repeat pattern as --allow-dir, and at least one --file is required. Whether a value is a
  // directory is decided later by plan_batch, not here.
  add_path(b.render_cmd, "--file", b.render.files, "FILE|DIR",
           "Schematic to render; repeat it, or name a directory (every KiCad, EAGLE/Fusion and "
           "Altium schematic under it), to render many files in one run")
      ->required()
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  add_path(b.render_cmd, "--out", b.render.out, "OUT",
           "SVG file to write; for many files, the directory that receives NAME.svg for each "
           "(NAME the schematic's file name, its folders kept below a given directory)")
      ->required();
  b.render_cmd->add_flag("--meta", b.render.meta,
                         "Also write the sheet's metadata (components, child sheets, view box) "
                         "as JSON, named like the SVG with the extension .meta.json");
  add_drawing(b.render_cmd, b.render.drawing);
  b.render_cmd
      ->add_option("--jobs", b.render.jobs,
                   "How many files to render at once when there are many (default: one per core)")
      ->type_name("N")
      ->check(decimal_count(1024));
  b.render_cmd->add_flag("--json", b.render.json, kJsonHelp);
  // Bound to a plain string plus its option pointer, so to_cli can tell `--sheet ""` (present,
  // empty) from no --sheet at all.
  b.render_sheet_opt = add_text(b.render_cmd, "--sheet", b.render_sheet, "PATH|N", kSheetHelp);
  add_allow_dir(b.render_cmd, b.render.allow_dirs);

  b.embed_cmd = add_command(
      app, "embed",
      "Write one self-contained interactive HTML page for a schematic (the viewer, the sheet "
      "and, with --sheet-dir, its child sheets)");
  add_path(b.embed_cmd, "--file", b.embed.file, "FILE", "Schematic to embed")->required();
  b.embed_out_opt = add_path(b.embed_cmd, "--out", b.embed_out, "OUT",
                             "Page to write (default: FILE with its extension replaced by "
                             ".schview.html)");
  b.embed_sheet_dir_opt =
      add_path(b.embed_cmd, "--sheet-dir", b.embed_sheet_dir, "SHEET_DIR", kSheetDirHelp);
  add_drawing(b.embed_cmd, b.embed.drawing);
  b.embed_cmd->add_flag("--json", b.embed.json, kJsonHelp);
  add_allow_dir(b.embed_cmd, b.embed.allow_dirs);

  b.diff_cmd = add_command(
      app, "diff",
      "Compare two revisions of a design: parts added, removed, moved or changed, pins that "
      "changed net, nets renamed, merged or split (exit 0: none, 1: changes, 2: error)");
  // Neither --old nor --new is required here. Which combination with --git is allowed is not
  // checked in this file.
  add_path(b.diff_cmd, "--old", b.diff.old_file, "OLD", "Root file of the old revision");
  add_path(b.diff_cmd, "--new", b.diff.new_file, "NEW", "Root file of the new revision");
  add_text(b.diff_cmd, "--git", b.diff.git, "REV",
           "Compare the one file given (--old or --new) with its content at this git revision, "
           "read with git show, without a checkout");
  b.diff_out_opt = add_path(b.diff_cmd, "--out", b.diff_out, "OUT",
                            "Also write the review page: the new revision drawn with every change "
                            "marked, self-contained like embed's");
  b.diff_cmd->add_flag("--json", b.diff.json,
                       "Print the change list as one JSON object (format vexo-diff/1) instead of "
                       "one line per change");
  add_allow_dir(b.diff_cmd, b.diff.allow_dirs);
}

void add_server_commands(CLI::App& app, Bindings& b) {
  b.serve_cmd = add_command(
      app, "serve",
      "Run the live viewer at http://127.0.0.1:PORT/ until POST /shutdown; other programs "
      "drive it with ui and check it with health");
  b.serve_file_opt = add_path(b.serve_cmd, "--file", b.serve_file, "FILE",
                              "Schematic to show from the start (otherwise the viewer waits for "
                              "one posted to /load)");
  add_port(b.serve_cmd, b.serve.port, "TCP port to listen on");
  b.serve_cmd
      ->add_option("--allow-host", b.serve.allowed_hosts,
                   "Also answer requests addressed to this host name (repeatable); IP "
                   "addresses, localhost and host.docker.internal always are")
      ->type_name("NAME")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(host_name());
  b.serve_cmd
      ->add_option("--listen", b.serve.listen,
                   "Also listen on this IP address (0.0.0.0 for every interface, e.g. for a "
                   "container's forwarded port). Other machines must then use the address "
                   "printed at start, which carries this run's token")
      ->type_name("ADDR")
      ->check(ip_address());
  add_drawing(b.serve_cmd, b.serve.drawing);
  add_allow_dir(b.serve_cmd, b.serve.allow_dirs);

  b.enrich_cmd = add_command(
      app, "enrich",
      "Look up one part's stock, price, manufacturer part number and wiki links through the "
      "vexo-jlcpcb and vexo-wiki tools, and print the answer as JSON (for a host application "
      "answering an embedded page's /enrich)");
  add_text(b.enrich_cmd, "--mpn", b.enrich.mpn, "MPN", "Manufacturer part number to look up");
  add_text(b.enrich_cmd, "--lcsc", b.enrich.lcsc, "LCSC", "LCSC catalogue number (C7950)");

  b.ui_cmd = add_command(app, "ui", kUiAbout);
  // A name without dashes makes a positional. Its "|"-separated description is what choices_of
  // turns into the option's fixed values.
  add_text(b.ui_cmd, "ACTION", b.ui.action, "", "toast | fit | sheet | highlight | clear")
      ->required();
  b.ui_arg_opt = add_text(b.ui_cmd, "ARG", b.ui_arg, "",
                          "message (toast) or argument (sheet file / component ref)");
  add_text(b.ui_cmd, "--type", b.ui.ty, "TY", "Toast style: info, success or error")
      ->capture_default_str();
  add_port(b.ui_cmd, b.ui.port, "Port of the running server");

  b.health_cmd = add_command(
      app, "health",
      "Check that a server answers on --port (prints OK:/ERROR: + a Hint:, exits 0 either way)");
  add_port(b.health_cmd, b.health.port, "Port of the server to check");

  b.install_cmd = add_command(
      app, "install",
      "Copy this program to ~/.local/bin/vexo-schematic so other programs can run it by name");

  b.help_cmd = add_command(
      app, "help", "Print this message or the help of the given subcommand(s)");
  // An empty type name keeps a placeholder out of the usage line. The topic stays empty when none
  // is given.
  b.help_cmd->add_option("COMMAND", b.help_topic, "Subcommand whose help to print")
      ->type_name("");
}

void build_app(CLI::App& app, Bindings& b) {
  app.set_version_flag("-V,--version", std::string(kProgramName) + " " + kVersion);
  // Exactly one subcommand must appear; none or a second one is a parse error with the usage exit
  // status.
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 success, 1 error (an ERROR: line, or a JSON report with --json), 2 usage "
      "error.\nRun `vexo-schematic help COMMAND` for a command's options and examples.");
  add_file_commands(app, b);
  add_server_commands(app, b);
}

std::optional<std::string> present(const CLI::Option* opt, const std::string& value) {
  // Presence is judged by the option's count, not by the string. So "--out=" yields an engaged
  // optional holding "", and omitting --out yields nullopt.
  if (opt->count() == 0) return std::nullopt;
  return value;
}

// The record for the one selected subcommand (help is handled before).
Cli to_cli(Bindings& b) {
  // Checked in the order the subcommands were added. If none of these was parsed, the one left is
  // install: help is answered before this runs, and exactly one subcommand is required.
  if (b.render_cmd->parsed()) {
    b.render.sheet = present(b.render_sheet_opt, b.render_sheet);
    return Cli{b.render};
  }
  if (b.embed_cmd->parsed()) {
    b.embed.out = present(b.embed_out_opt, b.embed_out);
    b.embed.sheet_dir = present(b.embed_sheet_dir_opt, b.embed_sheet_dir);
    return Cli{b.embed};
  }
  if (b.diff_cmd->parsed()) {
    b.diff.out = present(b.diff_out_opt, b.diff_out);
    return Cli{b.diff};
  }
  if (b.serve_cmd->parsed()) {
    b.serve.file = present(b.serve_file_opt, b.serve_file);
    return Cli{b.serve};
  }
  if (b.enrich_cmd->parsed()) return Cli{b.enrich};
  if (b.ui_cmd->parsed()) {
    b.ui.arg = present(b.ui_arg_opt, b.ui_arg);
    return Cli{b.ui};
  }
  if (b.health_cmd->parsed()) return Cli{b.health};
  return Cli{InstallArgs{}};
}

ParseOutcome usage_error(std::string text) {
  ParseOutcome outcome;
  outcome.exit_status = kUsageExit;
  outcome.stderr_text = std::move(text);
  return outcome;
}

std::string unknown_subcommand_text(const std::string& name) {
  return "unrecognised subcommand '" + sheet::decode_utf8_lossy(name) + "'\n" + kRunWithHelp;
}

// The top-level page. app.help() would show the page of whichever
// subcommand was selected, which inside `help` is help's own.
std::string top_level_help(CLI::App& app) {
  // Formats the root app in Normal mode directly. Calling app.help() after `help render` would
  // print the selected help subcommand's page instead.
  return app.get_formatter()->make_help(&app, kProgramName, CLI::AppFormatMode::Normal);
}

// The subcommand called exactly `name`, or null.
CLI::App* find_subcommand(CLI::App& app, const std::string& name) {
  // The filter accepts every subcommand, so help itself can be found and named as a topic.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

// `help` alone shows the top-level page; `help <subcommand>` that page.
ParseOutcome help_outcome(CLI::App& app, const Bindings& b) {
  ParseOutcome outcome;
  // `help` alone, or `help ""`, leaves the topic empty and prints the top-level page to stdout
  // with exit status 0.
  if (b.help_topic.empty()) {
    outcome.stdout_text = top_level_help(app);
    return outcome;
  }
  CLI::App* topic = find_subcommand(app, b.help_topic);
  if (topic == nullptr) return usage_error(unknown_subcommand_text(b.help_topic));
  // An exact name match only: "rend" is not completed to "render" but reported as unrecognised.
  outcome.stdout_text = topic->help(kProgramName);
  return outcome;
}


ParseOutcome outcome_of_parse_error(CLI::App& app, const CLI::ParseError& error) {
  std::ostringstream out, err;
  // app.exit writes CLI11's message into the two streams and returns its code. --help and
  // --version give 0, so their text goes out with exit 0; every nonzero code collapses to
  // kUsageExit.
  const int code = app.exit(error, out, err);
  ParseOutcome outcome;
  outcome.exit_status = code == 0 ? 0 : kUsageExit;
  outcome.stdout_text = out.str();
  outcome.stderr_text = err.str();
  return outcome;
}

// The fixed values of an option: "full|plain" as a type name, or a
// positional described as "toast | fit | clear". Upper-case words are
// placeholders ("FILE|DIR"), not values.
std::vector<std::string> choices_of(const CLI::Option& opt) {
  // The type name is tried first, then the description. "full|plain" gives {full, plain}.
  // "FILE|DIR" gives nothing, because upper-case letters count as prose. "toast | fit | sheet |
  // highlight | clear" gives five words, since spaces are skipped.
  std::string text = opt.get_type_name();
  if (text.find('|') == std::string::npos) text = opt.get_description();
  if (text.find('|') == std::string::npos) return {};
  std::vector<std::string> out;
  std::string word;
  // The appended "|" flushes the last word. Empty pieces, as from "a||b", are dropped.
  for (char c : text + "|") {
    if (c == '|') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else if (std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
               c == '-' || c == '_') {
      word += c;
    } else if (c != ' ') {
      return {};  // prose, not a list of words
    }
  }
  return out;
}

OptionDoc option_doc(const CLI::Option& opt) {
  OptionDoc doc;
  // A positional has no long names, so its declared name ("ACTION") is used. Otherwise the first
  // long name is used with "--" restored.
  doc.positional = opt.get_lnames().empty();
  doc.name = doc.positional ? opt.get_name() : "--" + opt.get_lnames().front();
  // A type size of 0 marks a flag such as --meta, which has no value to name.
  doc.value_name = opt.get_type_size() == 0 ? "" : opt.get_type_name();
  doc.description = opt.get_description();
  doc.default_value = opt.get_default_str();
  doc.choices = choices_of(opt);
  doc.required = opt.get_required();
  doc.repeatable = opt.get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
  // Only these four placeholders count as paths. Options typed DIR, OLD, NEW or PATH|N are not
  // marked.
  doc.takes_path = doc.value_name == "FILE" || doc.value_name == "FILE|DIR" ||
                   doc.value_name == "OUT" || doc.value_name == "SHEET_DIR";
  return doc;
}

CommandDoc command_doc(const CLI::App& cmd) {
  CommandDoc doc;
  doc.name = cmd.get_name();
  doc.description = cmd.get_description();
  for (const CLI::Option* opt : cmd.get_options()) {
    // Skips options with only short names, and --help, so the automatic help option stays out of
    // the table.
    if (opt->get_lnames().empty() && !opt->get_snames().empty()) continue;  // -h
    if (opt->get_name() == "--help") continue;
    doc.options.push_back(option_doc(*opt));
  }
  doc.examples = examples_of(doc.name);
  return doc;
}

}  // namespace

CommandTable command_table() {
  // Builds its own app and Bindings. The bound fields are never filled, only the option metadata
  // is read.
  CLI::App app(kAbout, kProgramName);
  Bindings bindings;
  build_app(app, bindings);
  CommandTable table;
  table.program = kProgramName;
  table.version = kVersion;
  table.about = kAbout;
  // Subcommands come back in the order add_file_commands and add_server_commands registered them,
  // which is the order --help lists.
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
    table.commands.push_back(command_doc(*sub));
  return table;
}

bool parse_port(const std::string& text, uint16_t& port) {
  // An empty string is refused. Leading zeros pass: "000080" is 80.
  if (text.empty()) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so "65536" fails on its last digit and the value never exceeds
    // 655359, well inside uint32_t.
    if (value > 65535) return false;
  }
  port = static_cast<uint16_t>(value);
  return true;
}

ParseOutcome parse_command_line(const std::vector<std::string>& raw_args) {
  // Copied because split_empty_values rewrites the vector and it is then reversed for the parser.
  std::vector<std::string> args = raw_args;
  CLI::App app(kAbout, kProgramName);
  Bindings bindings;
  try {
    build_app(app, bindings);
    // A bare invocation prints the top-level page to stderr and exits with kUsageExit, not 0.
    if (args.empty()) return usage_error(top_level_help(app));
    if (auto error = split_empty_values(args)) return usage_error(*error);
    // The parser would call an unknown word "a subcommand is required".
    if (args[0].rfind('-', 0) != 0 && find_subcommand(app, args[0]) == nullptr)
      return usage_error(unknown_subcommand_text(args[0]));
    // CLI11's vector overload takes the arguments last-first. Without the reversal, option order
    // and values would be read backwards.
    std::reverse(args.begin(), args.end());  // the parser consumes from the back
    app.parse(args);
  } catch (const CLI::ParseError& error) {
    return outcome_of_parse_error(app, error);
  } catch (const std::exception& error) {
    // Any other exception thrown while building or parsing becomes a usage error with its message,
    // which keeps the promise that parsing never throws.
    return usage_error(std::string(error.what()) + "\n");
  }
  // The help subcommand is answered here, before to_cli, which has no case for it.
  if (bindings.help_cmd->parsed()) return help_outcome(app, bindings);
  ParseOutcome outcome;
  outcome.cli = to_cli(bindings);
  return outcome;
}

}  // namespace vexo::cli
