/*
 * Translates between the accessibility tree and what Windows asks for: numbers for string ids,
 * BSTR text, screen rectangles and the element under a point. Numbers are handed out on first
 * request from a mutex-guarded map, and lookup by number goes through that same map.
 */
#ifdef _WIN32
#include "platform/windows/screen_reader_link.h"

#include <cmath>

#include "platform/windows/text_conversion.h"

namespace varnel::platform::windows {

// The size is taken before insertion, so the first id in an empty map gets 1; a known id keeps its
// number.
int ReaderLink::element_number(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto [it, added] = numbers_.try_emplace(id, static_cast<int>(numbers_.size()) + 1);
  return it->second;
}

const accessibility::Element* ReaderLink::numbered(const accessibility::Tree& tree, long number) {
  for (const auto& element : tree.elements) {
    if (element_number(element.id) == number) return &element;
  }
  return nullptr;
}

BSTR to_bstr(const std::string& text) {
  std::wstring wide = to_wide(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::optional<RECT> screen_rect(HWND window, const accessibility::Bounds& bounds) {
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return std::nullopt;
  RECT rect;
  rect.left = origin.x + std::lround(bounds.left);
  rect.top = origin.y + std::lround(bounds.top);
  // Rounding the edge, not the width, keeps neighbours flush: left 10.4 and width 10.4 end at 21,
  // where the next one starts.
  rect.right = origin.x + std::lround(bounds.left + bounds.width);
  rect.bottom = origin.y + std::lround(bounds.top + bounds.height);
  return rect;
}

std::optional<POINT> client_point(HWND window, long x, long y) {
  POINT point{x, y};
  if (!ScreenToClient(window, &point)) return std::nullopt;
  return point;
}

int element_at(const accessibility::Tree& tree, POINT point) {
  auto holds = [&](const accessibility::Element& element) {
    const auto& b = element.bounds;
    return static_cast<float>(point.x) >= b.left && static_cast<float>(point.x) < b.left + b.width &&
           static_cast<float>(point.y) >= b.top && static_cast<float>(point.y) < b.top + b.height;
  };
  int found = -1;
  float found_area = 0.0F;
  // List items are tried first and beat even smaller elements of other roles; within a pass the
  // smallest area wins, and a tie keeps the earlier element.
  for (int pass = 0; pass < 2 && found < 0; ++pass) {
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
      const auto& element = tree.elements[i];
      bool item = element.role == accessibility::Role::list_item;
      if ((pass == 0) != item || !holds(element)) continue;
      float area = element.bounds.width * element.bounds.height;
      if (found < 0 || area < found_area) {
        found = static_cast<int>(i);
        found_area = area;
      }
    }
  }
  return found;
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
