// Path helpers shared by the command bodies: the derived output names, the
// display of raw paths in messages, and whole-file reading and writing.
//
// Paths are raw operating-system strings (any bytes but NUL); nothing here
// requires them to be UTF-8. Errors carry the system's error text; the
// command body adds its own context where it wants one.

#pragma once
#include <string>
#include <string_view>

#include "sheet/result.h"

namespace vexo::cli {

// `path` with the extension of its last component replaced by `ext` (given
// without the leading dot). The extension is what follows the component's
// last dot when that dot is not its first character; with no such dot,
// "." + ext is appended: sheet.svg, sheet → sheet.meta.json; a.b.svg →
// a.b.meta.json; .hidden → .hidden.meta.json.
std::string replace_extension(std::string_view path, std::string_view ext);

// The path as text for messages, one line that cannot drive a terminal:
// bytes that are not valid UTF-8 become U+FFFD, and control characters
// (C0, DEL, C1) are written as escapes: \n, \r, \t, otherwise \xHH.
std::string display_path(std::string_view path);

// The whole file as bytes. On failure (missing, unreadable, a directory) the
// system's error text.
Result<std::string> read_whole_file(const std::string& path);

// Writes `bytes` to `path`, creating the file (0666 before umask) or
// truncating it. On failure the system's error text; a failed write may
// leave a partial file behind.
Status write_whole_file(const std::string& path, std::string_view bytes);

// The system's error text for an errno value ("No such file or directory").
std::string system_error_text(int errnum);

}  // namespace vexo::cli
