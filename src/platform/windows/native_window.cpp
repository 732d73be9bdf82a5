#ifdef _WIN32
#include "platform/native_window.h"

#define GLFW_EXPOSE_NATIVE_WIN32
// clang-format off
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
// clang-format on

namespace varnel::platform {

void* native_window(GLFWwindow* window) { return glfwGetWin32Window(window); }

}  // namespace varnel::platform
#endif  // _WIN32
