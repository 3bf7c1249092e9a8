/*
 * Writes bash and zsh completion scripts from the command table. Each command's non-positional
 * option names become the words offered after it. An option that takes a value offers its fixed
 * choices, file names, or nothing. In bash the value case is picked by "command:previous word". In
 * zsh each option becomes an _arguments spec. single_quoted keeps every text inert inside the
 * script, and zsh_text additionally escapes the bracketed descriptions.
 */
#include <string_view>

#include "manual/manual.h"

namespace vexo::manual {

namespace {

using cli::CommandDoc;
using cli::OptionDoc;

// Joins with single spaces; an empty list gives an empty string.
std::string joined_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// "--help" is added to every command's list, as the parser accepts it everywhere.
std::vector<std::string> option_names(const CommandDoc& cmd) {
  std::vector<std::string> names;
  for (const OptionDoc& opt : cmd.options)
    if (!opt.positional) names.push_back(opt.name);
  names.push_back("--help");
  return names;
}

// The fixed values of the command's first positional, if it has any.
std::vector<std::string> positional_choices(const CommandDoc& cmd) {
  // Only the first positional is looked at; later ones never offer choices.
  for (const OptionDoc& opt : cmd.options)
    if (opt.positional) return opt.choices;
  return {};
}

// A text inside single quotes of a shell script.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  // Each quote becomes '\'' so that it closes, escapes and reopens. For example, it's becomes
  // 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A description inside a zsh _arguments bracket: brackets and backslashes
// escaped (a colon inside the brackets is plain text).
std::string zsh_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void append_bash_values(std::string& out, const CommandDoc& cmd) {
  for (const OptionDoc& opt : cmd.options) {
    // Positionals and flags without a value need no value case, since the next word is a new
    // option.
    if (opt.positional || opt.value_name.empty()) continue;
    // The pattern "name:--opt)" matches the script's "$cmd:$prev", meaning the option was the
    // previous word.
    out += "    " + cmd.name + ":" + opt.name + ") ";
    if (!opt.choices.empty()) {
      out += "COMPREPLY=($(compgen -W " + single_quoted(joined_words(opt.choices)) +
             " -- \"$cur\")); return ;;\n";
    } else if (opt.takes_path) {
      out += "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    } else {
      out += "return ;;\n";  // a free value: nothing to offer
    }
  }
}

// `position` counts the positionals before this one, from 1.
std::string zsh_spec(const OptionDoc& opt, int position) {
  // Positional spec "N:name:action". With no choices the action is a single space, which zsh takes
  // as offering nothing.
  if (opt.positional) {
    const std::string action =
        opt.choices.empty() ? " " : "(" + joined_words(opt.choices) + ")";
    return single_quoted(std::to_string(position) + ":" + opt.name + ":" + action);
  }
  // A leading "*" lets a repeatable option be offered again after it has been used.
  std::string spec = (opt.repeatable ? "*" : "") + opt.name;
  if (opt.value_name.empty()) return single_quoted(spec + "[" + zsh_text(opt.description) + "]");
  std::string action = "_message value";
  if (!opt.choices.empty()) action = "(" + joined_words(opt.choices) + ")";
  // A path value overrides any choices, so file names are offered.
  if (opt.takes_path) action = "_files";
  // The value's name is a field of its own: no colon may end it early.
  std::string value_name = opt.value_name;
  // Example: a value name "HOST:PORT" becomes "HOST PORT".
  for (char& c : value_name)
    if (c == ':') c = ' ';
  return single_quoted(spec + "=[" + zsh_text(opt.description) + "]:" + value_name + ":" + action);
}

}  // namespace

std::string bash_completion(const cli::CommandTable& table) {
  std::vector<std::string> commands;
  for (const CommandDoc& cmd : table.commands) commands.push_back(cmd.name);
  std::string out = "# bash completion for " + table.program +
                    ", written by vexo-manual from the program's command table.\n";
  // The shell loop takes the first word after the program that does not start with "-" as the
  // command; with none yet it offers command names plus --help and --version.
  out += "_vexo_schematic() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} cmd= i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in -*) ;; *) cmd=${COMP_WORDS[i]}; break ;; esac\n"
         "  done\n"
         "  if [[ -z $cmd ]]; then\n"
         "    COMPREPLY=($(compgen -W " +
         single_quoted(joined_words(commands) + " --help --version") +
         " -- \"$cur\")); return\n"
         "  fi\n"
         "  case $cmd:$prev in\n";
  for (const CommandDoc& cmd : table.commands) append_bash_values(out, cmd);
  out += "  esac\n  case $cmd in\n";
  for (const CommandDoc& cmd : table.commands) {
    std::vector<std::string> words = option_names(cmd);
    // help offers command names instead of options.
    if (cmd.name == "help") words = commands;
    const std::vector<std::string> choices = positional_choices(cmd);
    out += "    " + cmd.name + ") COMPREPLY=($(compgen -W " + single_quoted(joined_words(words)) +
           " -- \"$cur\"))";
    // Positional choices join the list only while the current word does not start with "-".
    if (!choices.empty())
      out += "\n      [[ $cur == -* ]] || COMPREPLY+=($(compgen -W " +
             single_quoted(joined_words(choices)) + " -- \"$cur\"))";
    out += " ;;\n";
  }
  // Registers the function for the program's name.
  out += "  esac\n}\ncomplete -F _vexo_schematic " + table.program + "\n";
  return out;
}

std::string zsh_completion(const cli::CommandTable& table) {
  std::string out = "#compdef " + table.program + "\n# Written by vexo-manual from the "
                    "program's command table.\n\n_vexo_schematic() {\n  local -a commands\n"
                    "  commands=(\n";
  for (const CommandDoc& cmd : table.commands)
    out += "    " + single_quoted(cmd.name + ":" + cmd.description) + "\n";  // text after the first colon is plain
  // CURRENT == 2 means the command word itself is being completed; later, shifting words makes the
  // command's own arguments count from 1.
  out += "  )\n"
         "  if (( CURRENT == 2 )); then\n"
         "    _describe command commands\n"
         "    _arguments '(- *)'{-h,--help}'[show the help]' '(- *)'{-V,--version}'[show the "
         "version]'\n"
         "    return\n"
         "  fi\n"
         "  local cmd=$words[2]\n"
         "  shift words\n"
         "  (( CURRENT-- ))\n"
         "  case $cmd in\n";
  for (const CommandDoc& cmd : table.commands) {
    out += "    " + cmd.name + ")\n      _arguments '(- *)'{-h,--help}'[show the help]'";
    if (cmd.name == "help") {
      out += " '1:command:(";
      // The address check puts no space after the last command name.
      for (const CommandDoc& c : table.commands) out += c.name + (&c == &table.commands.back() ? "" : " ");
      out += ")'";
    }
    int position = 0;
    for (const OptionDoc& opt : cmd.options) {
      // help gets only its command-name positional; its option docs are skipped.
      if (cmd.name == "help") break;
      // Incremented before the call, so the first positional gets 1 and the second gets 2; options
      // carry the count along unused.
      if (opt.positional) ++position;
      out += " \\\n        " + zsh_spec(opt, position);
    }
    out += " ;;\n";
  }
  out += "  esac\n}\n\n_vexo_schematic \"$@\"\n";
  return out;
}

}  // namespace vexo::manual
