#include "shell/shell_frame_context.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace varnel {

double ShellFrameContext::input_time() const { return ImGui::GetTime(); }

void ShellFrameContext::request_redraw() { schedule_.request_now(); }

void ShellFrameContext::request_redraw_after(double seconds) {
  schedule_.request_at(glfwGetTime() + seconds);
}

RedrawHandle ShellFrameContext::redraw_handle() {
  return [wake = wake_] { wake->notify(); };
}

}  // namespace varnel
