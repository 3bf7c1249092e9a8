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

struct RenderArgs {
  std::string file;
  std::string out;
  bool meta = false;
  Drawing drawing = Drawing::kFull;
  std::optional<std::string> sheet;     // --sheet: one instance of the design
  std::vector<std::string> allow_dirs;  // --allow-dir, in the order given
};

struct EmbedArgs {
  std::string file;
  std::optional<std::string> out;
  std::optional<std::string> sheet_dir;
  Drawing drawing = Drawing::kFull;
  std::vector<std::string> allow_dirs;
};

struct ServeArgs {
  std::optional<std::string> file;
  uint16_t port = kDefaultPort;
  std::vector<std::string> allowed_hosts;  // --allow-host, in the order given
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
  std::variant<RenderArgs, EmbedArgs, ServeArgs, EnrichArgs, UiArgs, HealthArgs, InstallArgs>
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

// Parses the arguments that follow the program name. Never throws; any input
// gives an outcome.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

// True when `text` is a port number: ASCII decimal digits only (leading
// zeros allowed, no sign, no spaces) with a value of at most 65535. Sets
// `port` on success.
bool parse_port(const std::string& text, uint16_t& port);

}  // namespace vexo::cli
