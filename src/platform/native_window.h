#pragma once
// The window shell's window as the system knows it. Apart from platform.h
// because it needs GLFW, which only the window shell links.

struct GLFWwindow;

namespace varnel::platform {

// The window's handle (a HWND on Windows); null where the system's dialogs
// need none.
void* native_window(GLFWwindow* window);

}  // namespace varnel::platform
