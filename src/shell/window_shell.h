#pragma once
// The native window with its OpenGL context and ImGui, and the frame loop
// that draws only when something asks for a frame.

#include <functional>
#include <string>

#include "app/frame_context.h"
#include "support/error.h"
#include "support/language.h"

namespace varnel {

struct WindowOptions {
  std::string title;
  // Inner size in logical points; on a scaled display the window is larger
  // by the display's scale factor.
  float width = 800.0F;
  float height = 600.0F;
  bool resizable = true;
  // The language of the window's texts.
  const Language* language = &Language::english();
};

// Runs once per frame, between ImGui's NewFrame and Render.
using FrameUpdate = std::function<void(FrameContext&)>;
// Makes the application once the window and its drawing context exist.
using AppCreator = std::function<FrameUpdate()>;

// Opens the window, calls `create_app` once and runs the frame loop until
// the user closes the window. Fails when GLFW, the window or its OpenGL
// context cannot be set up.
Status run_window_shell(const WindowOptions& options, const AppCreator& create_app);

}  // namespace varnel
