#pragma once

#include "support/error.h"

namespace varnel {

// Opens the window and runs its frame loop until the user closes it.
Status run_window_shell();

}  // namespace varnel
