// What any window of the installer's kind costs before the installer adds
// anything: GLFW's window of the same size and, unless told otherwise, an
// OpenGL context made as the installer's shell makes it, cleared to the
// colour of the installer's version picker and shown. The window benchmark
// runs it beside the installer, on Linux and under wine.
//
//   varnel_bench_bare_window [--no-context | --exit]
//
// --no-context: the window without OpenGL, to tell the renderer's share.
// --exit: ends at once, to time the start of a process alone (under wine,
// wine's own start-up).

#include <GLFW/glfw3.h>

#include <string_view>

namespace {

constexpr int width = 540;
constexpr int height = 400;

void draw(GLFWwindow* window) {
  glClearColor(29 / 255.0F, 47 / 255.0F, 73 / 255.0F, 1.0F);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(window);
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--exit") return 0;
  bool context = mode != "--no-context";
  if (glfwInit() != GLFW_TRUE) return 1;
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  if (context) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  } else {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  }
  GLFWwindow* window = glfwCreateWindow(width, height, "Varnel bench window", nullptr, nullptr);
  if (window == nullptr) return 1;
  if (context) {
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    draw(window);
    glfwSetWindowRefreshCallback(window, draw);
  }
  while (glfwWindowShouldClose(window) == GLFW_FALSE) glfwWaitEvents();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
