/*
 * Writes a section-1 man page in roff from the command table. It begins with the title header,
 * name, synopsis and description. It then adds one subsection per command in table order, each
 * with a synopsis, a description, a tagged paragraph per option and, where present, an examples
 * block. Fixed OUTPUT, EXIT STATUS and ENVIRONMENT sections and a SEE ALSO pointer follow, written
 * as literal roff that is already escaped. Every text taken from the table passes through roff()
 * before it is written.
 */
#include <string_view>

#include "manual/manual.h"

namespace vexo::manual {

namespace {

using cli::CommandDoc;
using cli::OptionDoc;

// Text made safe for roff: backslashes doubled as \e, hyphens of option
// names kept literal, and a line never starting with a control character.
std::string roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      // \e prints a backslash where a bare one would start an escape.
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Only the start of the whole text is checked. A leading "." or "'" gets the zero-width \&, so
  // ".config" becomes "\&.config" and is printed instead of read as a request.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string option_synopsis(const OptionDoc& opt) {
  // Positionals are in italics and named options in bold.
  std::string text = opt.positional ? "\\fI" + roff(opt.name) + "\\fR"
                                    : "\\fB" + roff(opt.name) + "\\fR";
  if (!opt.positional && !opt.value_name.empty()) text += " \\fI" + roff(opt.value_name) + "\\fR";
  if (opt.repeatable) text += " ...";
  // Optional items are bracketed. For example, an optional --out FILE becomes "[\fB\-\-out\fR
  // \fIFILE\fR]", while a required one stays bare.
  return opt.required ? text : "[" + text + "]";
}

void append_command(std::string& out, const std::string& program, const CommandDoc& cmd) {
  out += ".SS " + roff(cmd.name) + "\n";
  out += ".B " + roff(program) + " " + roff(cmd.name) + "\n";
  for (const OptionDoc& opt : cmd.options) out += option_synopsis(opt) + "\n";
  // A period is appended, so descriptions in the table should end without one.
  out += ".PP\n" + roff(cmd.description) + ".\n";
  for (const OptionDoc& opt : cmd.options) {
    out += ".TP\n" + option_synopsis(opt) + "\n" + roff(opt.description);
    // The default goes inside the sentence, before the appended period.
    if (!opt.default_value.empty()) out += " (default: " + roff(opt.default_value) + ")";
    out += ".\n";
  }
  if (cmd.examples.empty()) return;
  // .RS indents and .nf turns off filling, so each example keeps its own line as written.
  out += ".PP\nExamples:\n.PP\n.RS\n.nf\n";
  for (const std::string& line : cmd.examples) out += roff(line) + "\n";
  out += ".fi\n.RE\n";
}

constexpr char kExitStatus[] =
    ".SH \"EXIT STATUS\"\n"
    ".TP\n.B 0\nSuccess; also always for \\fBui\\fR and \\fBhealth\\fR, which report a failure in "
    "their OK:/ERROR: lines, and for \\fB\\-\\-help\\fR and \\fB\\-\\-version\\fR.\n"
    ".TP\n.B 1\nThe command failed: an \\fBERROR:\\fR line and a \\fBHint:\\fR line on standard "
    "output, or with \\fB\\-\\-json\\fR a report whose \"ok\" is false. A batch render fails when "
    "any of its files failed.\n"
    ".TP\n.B 2\nUsage error: an unknown subcommand or option, a missing or invalid value; also "
    "when run without arguments (the help is shown).\n";

constexpr char kEnvironment[] =
    ".SH ENVIRONMENT\n"
    ".TP\n.B KICAD_SERVICE_API\nBase address of a KiCad render service; without one every KiCad "
    "sheet is drawn by the built\\-in renderer.\n"
    ".TP\n.B JLCPCB_API\nCatalogue address handed to the \\fBvexo\\-jlcpcb\\fR tool.\n"
    ".TP\n.B HOME\nWhere \\fBinstall\\fR puts the program: \\fI$HOME/.local/bin\\fR. It must be "
    "an absolute path.\n";

constexpr char kOutput[] =
    ".SH OUTPUT\n"
    "Each program message is one line on standard output beginning \\fBOK:\\fR, \\fBERROR:\\fR "
    "or \\fBHint:\\fR; diagnostics go to standard error and begin \\fB[vexo\\-schematic]\\fR. "
    "With \\fB\\-\\-json\\fR, \\fBrender\\fR and \\fBembed\\fR print one JSON object per file "
    "instead (a batch ends with a summary object). Paths are shown with control characters "
    "escaped.\n";

}  // namespace

std::string man_page(const cli::CommandTable& table) {
  std::string out = ".\\\" Written by vexo-manual from the program's command table.\n";
  // The date field of .TH is left empty, and the footer reads the program name and version.
  out += ".TH VEXO\\-SCHEMATIC 1 \"\" \"" + roff(table.program) + " " + roff(table.version) +
         "\" \"User Commands\"\n";
  out += ".nh\n.ad l\n";  // option names and paths must not be hyphenated
  out += ".SH NAME\n" + roff(table.program) + " \\- interactive schematic viewer for KiCad, "
         "EAGLE/Fusion and Altium\n";
  out += ".SH SYNOPSIS\n.B " + roff(table.program) + "\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n.br\n";
  out += ".B " + roff(table.program) + "\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
  out += ".SH DESCRIPTION\n" + roff(table.about) + ".\n.PP\n"
         "Every command also takes \\fB\\-\\-help\\fR (\\fB\\-h\\fR).\n";
  out += ".SH COMMANDS\n";
  for (const CommandDoc& cmd : table.commands) append_command(out, table.program, cmd);
  out += kOutput;
  out += kExitStatus;
  out += kEnvironment;
  // The last section, a fixed pointer to the README.
  out += ".SH \"SEE ALSO\"\nThe README shipped with the program "
         "(\\fI/usr/share/doc/vexo\\-schematic/README.md\\fR in the Debian package).\n";
  return out;
}

}  // namespace vexo::manual
