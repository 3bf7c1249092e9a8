// Collecting the diagnostic lines that the readers and the render dispatch
// write to standard error while one command runs, so that a --json report
// can carry them as its warnings.

#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vexo::cli {

// Runs `body` with standard error (descriptor 2) pointed at a memory file,
// then restores it and returns what was written, one entry per line, the
// "[vexo-schematic] " prefix taken off. At most 1 MiB is kept; the rest is
// dropped. Where no memory file can be made, `body` runs with standard error
// untouched and the result is empty. Only for a process whose other threads
// do not write to standard error meanwhile.
std::vector<std::string> capture_stderr_lines(const std::function<void()>& body);

}  // namespace vexo::cli
