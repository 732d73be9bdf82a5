#include "e2e/virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace varnel::e2e {
namespace {

// Reading a window that is not mapped yet is an X error; Xlib's default
// handler would end the test program for it.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  unsigned long maximum = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / maximum);
}

bool on_path(const char* program) {
  return run_command({"sh", "-c", std::string("command -v ") + program}).exit_code == 0;
}

}  // namespace

struct VirtualDisplay::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

void VirtualDisplay::set_dpi(int dpi) {
  std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(connection_->display, DefaultRootWindow(connection_->display), XA_RESOURCE_MANAGER,
                  XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(connection_->display, False);
}

bool virtual_display_available() { return on_path("Xvfb") && on_path("xdotool"); }

VirtualDisplay::VirtualDisplay() {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"},
      ChildOptions{.inherited_fd = ends[1]});
  close(ends[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  pollfd readable{ends[0], POLLIN, 0};
  while (poll(&readable, 1, 20'000) > 0) {
    char c = 0;
    if (read(ends[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  close(ends[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;

  XSetErrorHandler(ignore_x_error);
  connection_ = std::make_unique<Connection>();
  connection_->display = XOpenDisplay(name_.c_str());
  if (!connection_->display) throw std::runtime_error("cannot open display " + name_);
}

VirtualDisplay::~VirtualDisplay() {
  connection_.reset();
  server_.reset();
}

namespace {

// The window's title as UTF-8: the EWMH name where the window has one (a
// title outside Latin-1 is only there whole), else the ICCCM one.
std::optional<std::string> title_of(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False, utf8,
                         &type, &format, &count, &left, &data) == Success &&
      data != nullptr) {
    std::string title(reinterpret_cast<const char*>(data), count);
    XFree(data);
    if (type == utf8 && format == 8) return title;
  }
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || name == nullptr) return std::nullopt;
  std::string title(name);
  XFree(name);
  return title;
}

}  // namespace

std::optional<WindowId> VirtualDisplay::find_window(const std::string& title) {
  Display* display = connection_->display;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<WindowId> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (title_of(display, children[i]) == title && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

std::optional<WindowId> VirtualDisplay::owner_of(WindowId window) {
  Window owner = 0;
  if (!XGetTransientForHint(connection_->display, window, &owner) || owner == 0) return std::nullopt;
  return owner;
}

std::optional<Image> VirtualDisplay::capture(WindowId window) {
  Display* display = connection_->display;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  XImage* picture = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!picture) return std::nullopt;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(picture->width) * picture->height * 3);
  for (int y = 0; y < picture->height; ++y) {
    for (int x = 0; x < picture->width; ++x) {
      unsigned long pixel = XGetPixel(picture, x, y);
      rgb.push_back(channel(pixel, picture->red_mask));
      rgb.push_back(channel(pixel, picture->green_mask));
      rgb.push_back(channel(pixel, picture->blue_mask));
    }
  }
  Image image(picture->width, picture->height, std::move(rgb));
  XDestroyImage(picture);
  return image;
}

void VirtualDisplay::click(WindowId window, int x, int y) {
  // A pause between moving and pressing, so that the window draws a frame
  // with the pointer over the button before the press arrives, and one
  // between press and release, without which wine may drop the press.
  auto result =
      run_command({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x),
                   std::to_string(y), "sleep", "0.2", "mousedown", "1", "sleep", "0.1", "mouseup", "1"},
                  ChildOptions{.environment = {{"DISPLAY", name_}}});
  if (result.exit_code != 0) throw std::runtime_error("xdotool failed: " + result.output);
}

void VirtualDisplay::move_pointer_to_corner() {
  auto result = run_command({"xdotool", "mousemove", "--sync", "1279", "1023"},
                            ChildOptions{.environment = {{"DISPLAY", name_}}});
  if (result.exit_code != 0) throw std::runtime_error("xdotool failed: " + result.output);
}

void VirtualDisplay::type_line(WindowId window, const std::string& text) {
  std::string id = std::to_string(window);
  // Two commands: "type" takes every word that follows it as text.
  const std::vector<std::vector<std::string>> commands = {
      {"xdotool", "windowfocus", id, "sleep", "0.3", "type", "--window", id, "--delay", "20", text},
      {"xdotool", "sleep", "0.3", "key", "--window", id, "Return"}};
  for (const auto& command : commands) {
    auto result = run_command(command, ChildOptions{.environment = {{"DISPLAY", name_}}});
    if (result.exit_code != 0) throw std::runtime_error("xdotool failed: " + result.output);
  }
}

void VirtualDisplay::press_keys(WindowId window, const std::vector<std::string>& keys) {
  // Real key events (XTEST) to the focused window: programs may ignore keys
  // sent to a window directly. A pause after each key lets the window draw
  // its frame before the next one.
  std::vector<std::string> command = {"xdotool", "windowfocus", std::to_string(window), "sleep", "0.3"};
  for (const std::string& key : keys) command.insert(command.end(), {"key", key, "sleep", "0.3"});
  auto result = run_command(command, ChildOptions{.environment = {{"DISPLAY", name_}}});
  if (result.exit_code != 0) throw std::runtime_error("xdotool failed: " + result.output);
}

void VirtualDisplay::close_window(WindowId window) {
  Display* display = connection_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace varnel::e2e
