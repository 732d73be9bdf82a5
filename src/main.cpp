#include <cstdio>

#include "shell/window_shell.h"

int main() {
  auto result = varnel::run_window_shell();
  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().whole_chain().c_str());
    return 1;
  }
  return 0;
}
