#ifndef _WIN32
#include "platform/native_window.h"

namespace varnel::platform {

// The pickers of other systems are programs of their own.
void* native_window(GLFWwindow*) { return nullptr; }

}  // namespace varnel::platform
#endif  // _WIN32
