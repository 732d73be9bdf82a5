#pragma once
// The few things the window benchmark does on an X display: find the
// installer's window, read its pixels, click into it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnel::bench {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  // How many pixels have exactly this colour.
  std::size_t count(std::uint32_t colour) const;
  void save_ppm(const std::filesystem::path& file) const;
};

class XDisplay {
 public:
  // Connects to `name` (":N"); nothing while the server does not answer.
  static std::optional<XDisplay> connect(const std::string& name);
  XDisplay(XDisplay&& other) noexcept;
  XDisplay& operator=(XDisplay&&) = delete;
  ~XDisplay();

  // A viewable top-level window with exactly this title.
  std::optional<unsigned long> find_window(const std::string& title);
  std::optional<Pixels> capture(unsigned long window);

 private:
  explicit XDisplay(void* display) : display_(display) {}
  void* display_;  // Display*
};

}  // namespace varnel::bench
