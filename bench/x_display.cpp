/*
 * Connects to an X server, looks up a top-level window by its title and copies its pixels into
 * client memory, where they can be counted or written out as an image. A caller connects first,
 * passes the id from find_window to capture, and then works on the returned Pixels without the
 * server. XDisplay owns the connection and closes it once. A window can vanish between any two of
 * these calls, so failed requests come back as empty results.
 */
#include "x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>

namespace varnel::bench {
namespace {

// The header keeps the connection as void* and so does not pull in Xlib's names.
Display* as_display(void* display) { return static_cast<Display*>(display); }

// A window that has gone away between listing and reading it must not end
// the program, which Xlib's default handler would do.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> title_of(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
  // Xlib allocated the name, so it is copied before XFree releases it.
  std::string title = name;
  XFree(name);
  return title;
}

}  // namespace

std::size_t Pixels::count(std::uint32_t colour) const { return std::count(rgb.begin(), rgb.end(), colour); }

void Pixels::save_ppm(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (std::uint32_t pixel : rgb) {
    // Each cast keeps the low eight bits: 0x12AB34 is written as 12, AB, 34.
    char bytes[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8), static_cast<char>(pixel)};
    out.write(bytes, 3);
  }
}

std::optional<XDisplay> XDisplay::connect(const std::string& name) {
  // The handler applies to the whole process, not just to this connection.
  XSetErrorHandler(ignore_errors);
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return std::nullopt;
  return XDisplay(display);
}

// Clearing the source leaves only one object to close the connection.
XDisplay::XDisplay(XDisplay&& other) noexcept : display_(other.display_) { other.display_ = nullptr; }

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

std::optional<unsigned long> XDisplay::find_window(const std::string& title) {
  Display* display = as_display(display_);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<unsigned long> found;
  // Only direct children of the root are searched. They come in stacking order from the bottom, so
  // the lowest of several windows with the same title wins.
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) {
      continue;
    }
    // A window without a title gives an empty optional, which equals no string.
    if (title_of(display, children[i]) == title) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<Pixels> XDisplay::capture(unsigned long window) {
  Display* display = as_display(display_);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Pixels pixels;
  pixels.width = attributes.width;
  pixels.height = attributes.height;
  pixels.rgb.reserve(static_cast<std::size_t>(pixels.width) * pixels.height);
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      // The mask drops everything above the colour, so that comparisons with 0xRRGGBB values hold.
      pixels.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace varnel::bench
