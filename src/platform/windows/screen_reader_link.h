#pragma once
// What every provider handed to a screen reader shares: the window, the tree
// it answers from, and whether the window still stands. Readers call in on
// threads of their own and may hold a provider long after the window went,
// so a provider reads only this, and answers with an error once `alive` is
// false.
#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <oleauto.h>
// clang-format on

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "support/accessibility_tree.h"

namespace varnel::platform::windows {

struct ReaderLink {
  ReaderLink(HWND window, std::shared_ptr<accessibility::SharedTree> tree, std::wstring window_name)
      : window(window), tree(std::move(tree)), window_name(std::move(window_name)) {}

  const HWND window;
  const std::shared_ptr<accessibility::SharedTree> tree;
  // The window's title, read once on the window's thread: asking the window
  // from a reader's thread would wait for the window's thread.
  const std::wstring window_name;
  std::atomic<bool> alive{true};

  // A small positive number per element id, the same for the id as long as
  // the window stands: MSAA's child id and UI Automation's runtime
  // identifier. Events reach readers after later frames may have added or
  // removed elements, so a position in the tree would name another element
  // by the time the reader asks.
  int element_number(const std::string& id);
  // The element of `tree` numbered `number`, or null.
  const accessibility::Element* numbered(const accessibility::Tree& tree, long number);

 private:
  std::mutex mutex_;
  std::map<std::string, int> numbers_;
};

// A COM string of UTF-8 `text`; the caller owns it.
BSTR to_bstr(const std::string& text);

// `bounds` (client pixels) in screen pixels, or none when the window is gone.
std::optional<RECT> screen_rect(HWND window, const accessibility::Bounds& bounds);

// The client pixel that screen point (`x`, `y`) falls on.
std::optional<POINT> client_point(HWND window, long x, long y);

// The element under client point `point`: an open list's items first (they
// are drawn over what lies below them), else the smallest element holding
// it. -1 when none.
int element_at(const accessibility::Tree& tree, POINT point);

}  // namespace varnel::platform::windows
#endif  // _WIN32
