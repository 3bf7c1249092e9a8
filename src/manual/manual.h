// The manual page and the shell completions of the program, written from
// the same command table as its --help pages (main/cli.h) so that the three
// always describe the same options.
//
// The build runs vexo-manual (manual_main.cc) to write them; `make install`
// and the Debian package install what it wrote.

#pragma once
#include <string>

#include "main/cli.h"

namespace vexo::manual {

// vexo-schematic(1) in man(7) roff: every subcommand with its options,
// defaults and examples, the exit statuses and the environment.
std::string man_page(const cli::CommandTable& table);

// A bash completion script (complete -F): subcommands, their options, the
// fixed values of options and positionals, file names for path options.
std::string bash_completion(const cli::CommandTable& table);

// The same for zsh, as a #compdef function file.
std::string zsh_completion(const cli::CommandTable& table);

}  // namespace vexo::manual
