// The pieces of `install` that do not touch the file system, apart so they
// can be checked without installing anything.

#pragma once
#include <string>

namespace vexo::cli {

// Where install puts the program: `home` + "/.local/bin". A null `home` (HOME
// unset) or one that is not valid UTF-8 counts as empty, giving
// "/.local/bin".
std::string install_directory(const char* home);

}  // namespace vexo::cli
