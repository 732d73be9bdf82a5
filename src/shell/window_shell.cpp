#include "shell/window_shell.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl2.h"
#include "backends/imgui_impl_opengl3.h"
#include "platform/native_window.h"
#include "platform/platform.h"
#include "platform/screen_readers.h"
#include "shell/redraw_schedule.h"
#include "shell/shell_frame_context.h"
#include "shell/wake_signal.h"
#include "support/accessibility_tree.h"
#include "ui/accessibility_recorder.h"
#include "ui/display.h"
#include "ui/keyboard_focus.h"

namespace varnel {
namespace {

std::string& last_glfw_error() {
  static std::string description;
  return description;
}

void remember_glfw_error(int code, const char* description) {
  last_glfw_error() = description != nullptr ? description : "GLFW error " + std::to_string(code);
}

// `what` over GLFW's own description of what went wrong.
Error glfw_failure(std::string what) {
  std::string detail = last_glfw_error();
  if (detail.empty()) return Error::message(std::move(what));
  return Error::message(std::move(detail)).wrap(std::move(what));
}

// What the GLFW callbacks report to the frame loop; reached through the
// window's user pointer.
struct WindowEvents {
  RedrawSchedule schedule;
  bool scale_changed = false;
  // Keys pressed since the last frame, with the modifiers held then.
  std::vector<std::pair<int, int>> key_presses;
};

WindowEvents& events_of(GLFWwindow* window) {
  return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(window));
}

// Installed before ImGui's backend, which calls them after its own
// handling. ImGui 1.86 reads the cursor position by polling, so cursor
// motion is watched here alone.
void watch_input(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { events_of(w).schedule.note_input(); });
  glfwSetMouseButtonCallback(window,
                             [](GLFWwindow* w, int, int, int) { events_of(w).schedule.note_input(); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { events_of(w).schedule.note_input(); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
    if (action == GLFW_PRESS) events_of(w).key_presses.emplace_back(key, mods);
    events_of(w).schedule.note_input();
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { events_of(w).schedule.note_input(); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { events_of(w).schedule.note_input(); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { events_of(w).schedule.note_input(); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { events_of(w).schedule.note_input(); });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) {
    events_of(w).scale_changed = true;
    events_of(w).schedule.note_input();
  });
}

float usable_scale(float scale) {
  return std::isfinite(scale) && scale > 0.0F ? std::clamp(scale, 0.5F, 4.0F) : 1.0F;
}

float primary_monitor_scale() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return 1.0F;
  float x = 1.0F;
  float y = 1.0F;
  glfwGetMonitorContentScale(monitor, &x, &y);
  return usable_scale(x);
}

float window_scale(GLFWwindow* window) {
  float x = 1.0F;
  float y = 1.0F;
  glfwGetWindowContentScale(window, &x, &y);
  return usable_scale(x);
}

int scaled(float logical, float scale) { return static_cast<int>(std::lround(logical * scale)); }

// Windows' own OpenGL 1.1 renderer takes textures of at most 1024 pixels a
// side; other contexts more. Nothing where the context does not say.
int max_texture_size() {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size > 0 ? size : 0;
}

// Errors of earlier calls, so that the next glGetError speaks of the next
// call alone. A lost context reports itself for ever; the count is bounded.
void forget_opengl_errors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// No context takes less than this (OpenGL 1.1's least maximum).
constexpr int smallest_texture_size = 64;

// ImGui's drawing through one of its two OpenGL backends: shaders where the
// context has OpenGL 3, the fixed pipeline of OpenGL 1.1 where it has not.
// Both draw the same triangles from the same font atlas.
struct Renderer {
  bool (*init)();
  void (*shutdown)();
  void (*new_frame)();
  void (*render)(ImDrawData*);
  bool (*create_fonts_texture)();
  void (*destroy_fonts_texture)();
};

constexpr Renderer shader_renderer{
    // With its shaders made now: made at the first frame, they would come
    // with an upload of the font atlas, whose pixels are gone by then.
    .init = [] { return ImGui_ImplOpenGL3_Init("#version 130") && ImGui_ImplOpenGL3_CreateDeviceObjects(); },
    .shutdown = ImGui_ImplOpenGL3_Shutdown,
    .new_frame = ImGui_ImplOpenGL3_NewFrame,
    .render = ImGui_ImplOpenGL3_RenderDrawData,
    .create_fonts_texture = ImGui_ImplOpenGL3_CreateFontsTexture,
    .destroy_fonts_texture = ImGui_ImplOpenGL3_DestroyFontsTexture,
};

constexpr Renderer fixed_pipeline_renderer{
    .init = ImGui_ImplOpenGL2_Init,
    .shutdown = ImGui_ImplOpenGL2_Shutdown,
    .new_frame = ImGui_ImplOpenGL2_NewFrame,
    .render = ImGui_ImplOpenGL2_RenderDrawData,
    .create_fonts_texture = ImGui_ImplOpenGL2_CreateFontsTexture,
    .destroy_fonts_texture = ImGui_ImplOpenGL2_DestroyFontsTexture,
};

// Owns GLFW, the window, ImGui and its two backends (window and drawing) for the life of the
// loop and takes them down in reverse order.
class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell() {
    // Readers may still hold the providers; they answer with errors from
    // now on, and their requests wake nothing.
    screen_readers_.reset();
    wake_->close();
    platform::set_main_window(nullptr);
    if (opengl_ready_) renderer_->shutdown();
    if (glfw_backend_ready_) ImGui_ImplGlfw_Shutdown();
    if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
    if (window_ != nullptr) glfwDestroyWindow(window_);
    if (glfw_ready_) glfwTerminate();
  }

  Status open(const WindowOptions& options) {
    options_ = options;
    glfwSetErrorCallback(remember_glfw_error);
    if (glfwInit() != GLFW_TRUE) return fail(glfw_failure("couldn't initialise GLFW"));
    glfw_ready_ = true;

    float primary_scale = primary_monitor_scale();
    window_ = create_window(options, primary_scale, 3);
    if (window_ == nullptr) {
      // Machines without a 3D driver (virtual machines, remote desktops,
      // Windows' basic display adapter) offer OpenGL 1.1 at most; the window
      // takes whatever context they give.
      window_ = create_window(options, primary_scale, 1);
      renderer_ = &fixed_pipeline_renderer;
    }
    if (window_ == nullptr) return fail(glfw_failure("couldn't open the window"));
    platform::set_main_window(platform::native_window(window_));
    glfwSetWindowUserPointer(window_, &events_);
    glfwMakeContextCurrent(window_);
    if (glfwGetCurrentContext() != window_)
      return fail(glfw_failure("couldn't use the window's OpenGL context"));
    glfwSwapInterval(1);
    watch_input(window_);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    if (!ImGui_ImplGlfw_InitForOpenGL(window_, true)) return fail("couldn't connect ImGui to the window");
    glfw_backend_ready_ = true;
    display_.max_texture_size = max_texture_size();
    display_.language = options.language;
    // The window may have opened on another monitor than the primary one.
    // The fonts come before the drawing backend, which uploads them as it
    // starts.
    float scale = window_scale(window_);
    set_up_display(display_, scale);
    if (!renderer_->init()) return fail("couldn't set up OpenGL drawing for ImGui");
    opengl_ready_ = true;
    upload_fonts();
    glfwSetWindowSize(window_, scaled(options.width, scale), scaled(options.height, scale));
    screen_readers_ = platform::attach_screen_readers(platform::native_window(window_), accessibility_);
    return {};
  }

  void run(const AppCreator& create_app) {
    ShellFrameContext context(events_.schedule, wake_);
    FrameUpdate update = create_app();
    while (true) {
      wait_for_next_frame();
      if (glfwWindowShouldClose(window_) == GLFW_TRUE) return;
      if (wake_->take_pending()) events_.schedule.request_now();
      double now = glfwGetTime();
      if (!events_.schedule.frame_due(now)) continue;
      if (events_.scale_changed) {
        events_.scale_changed = false;
        apply_scale(window_scale(window_));
      }
      events_.schedule.begin_frame(now);
      draw_frame(update, context);
    }
  }

 private:
  static GLFWwindow* create_window(const WindowOptions& options, float scale, int opengl_major) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, opengl_major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    return glfwCreateWindow(scaled(options.width, scale), scaled(options.height, scale),
                            options.title.c_str(), nullptr, nullptr);
  }

  void wait_for_next_frame() {
    double next = events_.schedule.next_frame_time();
    double now = glfwGetTime();
    if (next == RedrawSchedule::never) {
      glfwWaitEvents();
    } else if (next > now) {
      glfwWaitEventsTimeout(next - now);
    } else {
      glfwPollEvents();
    }
  }

  // Fonts rasterised for the scale and a window of the logical size in
  // pixels of that scale.
  void apply_scale(float scale) {
    if (scale == display_.scale && display_.fonts.body != nullptr) return;
    set_up_display(display_, scale);
    upload_fonts();
    glfwSetWindowSize(window_, scaled(options_.width, scale), scaled(options_.height, scale));
  }

  // The atlas with the glyphs that the last frame lacked, uploaded anew.
  void add_glyphs() {
    add_missing_glyphs(display_);
    upload_fonts();
  }

  // The atlas as the fonts' texture. A context may refuse it although it is
  // within the size the context gave (a driver short of memory, one that
  // misreports): then a smaller atlas, never a texture without text. Once
  // uploaded, ImGui's two copies of the pixels are no longer needed; every
  // later upload follows a new build.
  void upload_fonts() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    while (true) {
      forget_opengl_errors();
      renderer_->destroy_fonts_texture();
      renderer_->create_fonts_texture();
      if (glGetError() == GL_NO_ERROR) {
        atlas.ClearTexData();
        return;
      }
      int refused = std::max(atlas.TexWidth, atlas.TexHeight);
      if (refused <= smallest_texture_size) return;
      display_.max_texture_size = refused / 2;
      set_up_display(display_, display_.scale);
    }
  }

  // ImGui 1.86 reads keys as held or not at each frame, so a key pressed
  // and released between two frames (a quick tap, keys sent by assistive
  // software) would go unseen: it is held for the next frame.
  void hold_pressed_keys() {
    ImGuiIO& io = ImGui::GetIO();
    for (auto [key, mods] : events_.key_presses) {
      if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[key] = true;
      io.KeyShift = io.KeyShift || (mods & GLFW_MOD_SHIFT) != 0;
      io.KeyCtrl = io.KeyCtrl || (mods & GLFW_MOD_CONTROL) != 0;
      io.KeyAlt = io.KeyAlt || (mods & GLFW_MOD_ALT) != 0;
    }
  }

  // Back to the keys as they are now, for the frame after.
  void release_held_keys() {
    ImGuiIO& io = ImGui::GetIO();
    for (auto [key, mods] : events_.key_presses) {
      if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown))
        io.KeysDown[key] = glfwGetKey(window_, key) == GLFW_PRESS;
    }
    auto held = [&](int left, int right) {
      return glfwGetKey(window_, left) == GLFW_PRESS || glfwGetKey(window_, right) == GLFW_PRESS;
    };
    io.KeyShift = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyCtrl = held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyAlt = held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    events_.key_presses.clear();
  }

  void draw_frame(const FrameUpdate& update, ShellFrameContext& context) {
    hold_pressed_keys();
    renderer_->new_frame();
    ImGui_ImplGlfw_NewFrame();
    // After the GLFW backend, which clears ImGui's navigation inputs.
    ui::press_with_enter(ImGui::GetIO());
    ImGui::NewFrame();
    recorder_.begin_frame(accessibility_->take_requests());
    update(context);
    accessibility::Tree tree = recorder_.end_frame();
    ImGui::Render();
    release_held_keys();
    // What a request did shows in the next frame, as a click's does.
    if (recorder_.carried_out_requests()) events_.schedule.request_now();
    // A frame with text the fonts cannot show yet is not presented: the
    // glyphs are added and the same state drawn again at once.
    if (glyphs_missing(display_)) {
      add_glyphs();
      events_.schedule.request_now();
      return;
    }
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    // Never seen: the panels cover the whole window.
    glClearColor(12.0F / 255.0F, 12.0F / 255.0F, 12.0F / 255.0F, 180.0F / 255.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer_->render(ImGui::GetDrawData());
    glfwSwapBuffers(window_);
    // Readers see the frame the player sees.
    std::vector<accessibility::Change> changes = accessibility_->publish(tree);
    if (screen_readers_ != nullptr) screen_readers_->announce(changes, tree);
  }

  WindowOptions options_;
  WindowEvents events_;
  Display display_;
  std::shared_ptr<WakeSignal> wake_ = std::make_shared<WakeSignal>();
  // Requests of assistive software wake the loop for the frame that carries
  // them out.
  std::shared_ptr<accessibility::SharedTree> accessibility_ =
      std::make_shared<accessibility::SharedTree>([wake = wake_] { wake->notify(); });
  ui::AccessibilityRecorder recorder_;
  std::unique_ptr<platform::ScreenReaderAccess> screen_readers_;
  GLFWwindow* window_ = nullptr;
  const Renderer* renderer_ = &shader_renderer;
  bool glfw_ready_ = false;
  bool glfw_backend_ready_ = false;
  bool opengl_ready_ = false;
};

}  // namespace

Status run_window_shell(const WindowOptions& options, const AppCreator& create_app) {
  Shell shell;
  auto opened = shell.open(options);
  if (!opened) return opened;
  shell.run(create_app);
  return {};
}

}  // namespace varnel
