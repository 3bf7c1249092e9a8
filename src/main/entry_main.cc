// The program's entry point: parse the command line, run one command body,
// and turn a failed command into the two-line error report and status 1.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "main/cli.h"
#include "main/commands.h"
#include "main/run_modes.h"

namespace {

using namespace vexo::cli;

constexpr int kFailureExit = 1;

// Runs the body of the parsed subcommand on this thread.
vexo::Status run_command(const Cli& cli) {
  return std::visit(
      [](const auto& args) -> vexo::Status {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, RenderArgs>) {
          return run_render(args);
        } else if constexpr (std::is_same_v<Args, EmbedArgs>) {
          return run_embed(args);
        } else if constexpr (std::is_same_v<Args, DiffArgs>) {
          return vexo::Error("diff runs apart");
        } else if constexpr (std::is_same_v<Args, ServeArgs>) {
          return cmd_serve(args.file, args.port, args.drawing, args.allowed_hosts, args.listen,
                           DesignOptions{std::nullopt, args.allow_dirs});
        } else if constexpr (std::is_same_v<Args, EnrichArgs>) {
          return cmd_enrich(args.mpn, args.lcsc);
        } else if constexpr (std::is_same_v<Args, UiArgs>) {
          return cmd_ui(args.action, args.arg, args.ty, args.port);
        } else if constexpr (std::is_same_v<Args, HealthArgs>) {
          return cmd_health(args.port);
        } else {
          return cmd_install();
        }
      },
      cli.command);
}

// Command bodies return their errors as values; a library exception that
// escaped one (memory exhausted, say) still ends in the one error report.
vexo::Status run_command_guarded(const Cli& cli) {
  try {
    return run_command(cli);
  } catch (const std::exception& e) {
    return vexo::Error(e.what());
  }
}

void write_all(std::FILE* stream, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away (a closed pipe or connection) must be an
  // ordinary write error, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParseOutcome parsed = parse_command_line(args);
  if (!parsed.cli) {
    write_all(stdout, parsed.stdout_text);
    write_all(stderr, parsed.stderr_text);
    std::fflush(stdout);
    return parsed.exit_status;
  }

  // diff answers with its own three exit statuses, like diff(1).
  if (const auto* diff = std::get_if<DiffArgs>(&parsed.cli->command)) return run_diff(*diff);

  const vexo::Status status = run_command_guarded(*parsed.cli);
  if (status.ok()) return 0;
  if (is_already_reported(status)) return kFailureExit;
  write_all(stdout, "ERROR: " + status.error() + "\n");
  write_all(stdout, "Hint: check the file path / arguments; run `vexo-schematic --help`\n");
  std::fflush(stdout);
  return kFailureExit;
}
