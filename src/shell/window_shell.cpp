#include "shell/window_shell.h"

namespace varnel {

Status run_window_shell() { return fail("the window is not built yet"); }

}  // namespace varnel
