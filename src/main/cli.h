// The command-line grammar: parsing argv into one `Cli` record.
//
// Parsing only decides; it runs nothing and prints nothing. The entry point
// shows the outcome's texts, exits with its status, or dispatches the parsed
// command to its body (commands.h).

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dispatch/dispatch.h"

namespace vexo::cli {

inline constexpr char kProgramName[] = "vexo-schematic";
inline constexpr char kVersion[] = "0.5.1";
inline constexpr uint16_t kDefaultPort = 8785;

// Exit status of a usage error (and of a bare invocation, which shows help).
inline constexpr int kUsageExit = 2;

// Paths are raw operating-system strings, never empty; texts are valid UTF-8
// and may be empty.
// How KiCad sheets are drawn when no render service draws them
// (--drawing full|plain).
using dispatch::Drawing;

// One --file that names a file renders it to the file `out`; several, or
// one naming a directory, make a batch whose outputs go into the directory
// `out` (main/batch.h).
struct RenderArgs {
  std::vector<std::string> files;  // --file, in the order given, at least one
  std::string out;
  bool meta = false;
  Drawing drawing = Drawing::kFull;
  bool json = false;
  unsigned jobs = 0;  // --jobs; 0 when not given: one per core
  std::optional<std::string> sheet;     // --sheet: one instance of the design
  std::vector<std::string> allow_dirs;  // --allow-dir, in the order given
};

struct EmbedArgs {
  std::string file;
  std::optional<std::string> out;
  std::optional<std::string> sheet_dir;
  Drawing drawing = Drawing::kFull;
  bool json = false;
  std::vector<std::string> allow_dirs;
};

// diff: two revisions of one design. Without --git both files are given;
// with it exactly one, and the other side is that file at the revision.
struct DiffArgs {
  std::string old_file, new_file;  // empty when not given
  std::string git;                 // --git REV; empty when not given
  std::optional<std::string> out;  // --out page.html
  bool json = false;
  std::vector<std::string> allow_dirs;
};

struct ServeArgs {
  std::optional<std::string> file;
  uint16_t port = kDefaultPort;
  std::vector<std::string> allowed_hosts;  // --allow-host, in the order given
  std::string listen;  // --listen: an IP address to listen on besides loopback; empty for none
  Drawing drawing = Drawing::kFull;
  std::vector<std::string> allow_dirs;
};

struct EnrichArgs {
  std::string mpn;
  std::string lcsc;
};

struct UiArgs {
  std::string action;
  std::optional<std::string> arg;
  std::string ty = "info";
  uint16_t port = kDefaultPort;
};

struct HealthArgs {
  uint16_t port = kDefaultPort;
};

struct InstallArgs {};

// One parsed invocation: exactly one subcommand with its fields.
struct Cli {
  std::variant<RenderArgs, EmbedArgs, DiffArgs, ServeArgs, EnrichArgs, UiArgs, HealthArgs, InstallArgs>
      command;
};

// What the parser decided. With `cli` set, the command runs and the texts are
// empty; otherwise the program prints the texts and exits with
// `exit_status` (0 for help and version, kUsageExit for usage errors).
struct ParseOutcome {
  std::optional<Cli> cli;
  int exit_status = 0;
  std::string stdout_text;
  std::string stderr_text;
};

// The command line as --help describes it, for the manual page and the shell
// completions, which are generated from it at build time so that none of
// them can drift from the parser.
struct OptionDoc {
  std::string name;         // "--file", or a positional's name ("ACTION")
  std::string value_name;   // "FILE", "full|plain"; empty for a flag
  std::string description;  // one line
  std::string default_value;            // empty when none is shown
  std::vector<std::string> choices;     // the fixed values, when there are
  bool positional = false;
  bool required = false;
  bool repeatable = false;
  bool takes_path = false;  // its value names a file or directory
};

struct CommandDoc {
  std::string name;
  std::string description;
  std::vector<OptionDoc> options;     // in the order --help lists them
  std::vector<std::string> examples;  // whole command lines
};

struct CommandTable {
  std::string program, version, about;
  std::vector<CommandDoc> commands;  // in the order --help lists them
};

// The table behind the parser and its help pages.
CommandTable command_table();

// Parses the arguments that follow the program name. Never throws; any input
// gives an outcome.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

// True when `text` is a port number: ASCII decimal digits only (leading
// zeros allowed, no sign, no spaces) with a value of at most 65535. Sets
// `port` on success.
bool parse_port(const std::string& text, uint16_t& port);

}  // namespace vexo::cli
