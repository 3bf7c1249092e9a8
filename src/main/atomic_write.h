// Replacing an output file as one step: the new bytes go to a temporary file
// beside the target, which is renamed over it only once it is complete.
//
// A full disk, a file-size limit or a kill at any moment therefore leaves
// either the old file or the new one, never a truncated mixture.

#pragma once
#include <string>
#include <string_view>

#include "sheet/result.h"

namespace vexo::cli {

// Writes `bytes` to `path` through a temporary file in the same directory,
// then renamed into place. A new file gets mode 0666 less the umask;
// an existing one keeps its mode. When `path` is a symbolic link the file it
// points to is replaced and the link stays. On failure nothing at `path`
// changes, no temporary is left, and the error reads "write PATH: <reason>".
Status write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace vexo::cli
