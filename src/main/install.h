// The pieces of `install` that do not touch the file system, apart so they
// can be checked without installing anything.

#pragma once
#include <string>

#include "sheet/result.h"

namespace vexo::cli {

// Where install puts the program: `home` + "/.local/bin". A null `home` (HOME
// unset), an empty one or one that is not an absolute path is an error: the
// program would otherwise land in "/.local/bin" or below the working
// directory while reporting success. One that is not valid UTF-8 is an error
// too, as it cannot be shown.
Result<std::string> install_directory(const char* home);

}  // namespace vexo::cli
