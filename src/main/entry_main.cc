// Placeholder entry point until the command line lands.
#include <cstdio>

int main() {
  std::puts("vexo-schematic 0.5.1");
  return 2;
}
