#ifdef _WIN32
#include "support/screen_reader_fixture.h"

namespace varnel::testing {

namespace {

const wchar_t window_class[] = L"VarnelScreenReaderTestWindow";

}  // namespace

HiddenWindow::HiddenWindow() {
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = window_class;
  RegisterClassW(&type);
  // A message-only window: the Windows tests run under wine without a
  // display, where wine refuses windows on the screen.
  window_ = CreateWindowExW(0, window_class, L"Varnel Client Installer", WS_POPUP, 120, 80, 640, 600,
                            HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

HiddenWindow::~HiddenWindow() { DestroyWindow(window_); }

accessibility::Tree sample_tree() {
  using accessibility::Element;
  using accessibility::Role;
  auto element = [](std::string id, Role role, std::string name, accessibility::Bounds bounds) {
    Element e;
    e.id = std::move(id);
    e.role = role;
    e.name = std::move(name);
    e.bounds = bounds;
    return e;
  };
  accessibility::Tree tree;
  tree.elements.push_back(element("title", Role::static_text, "Varnel Client", {20, 20, 300, 30}));
  Element folder = element("change_folder", Role::push_button, "Change folder…", {20, 100, 150, 30});
  folder.focusable = true;
  folder.action = "Press";
  tree.elements.push_back(folder);
  Element version = element("version", Role::combo_box, "Minecraft version", {20, 150, 250, 30});
  version.value = "1.21.1 (recommended)";
  version.focusable = true;
  version.focused = true;
  version.expanded = true;
  version.action = "Close";
  tree.elements.push_back(version);
  Element chosen = element("version/1.21.1", Role::list_item, "1.21.1 (recommended)", {20, 182, 250, 28});
  chosen.parent_id = "version";
  chosen.selected = true;
  chosen.action = "Select";
  tree.elements.push_back(chosen);
  Element other = element("version/1.20.4", Role::list_item, "1.20.4", {20, 210, 250, 28});
  other.parent_id = "version";
  other.action = "Select";
  tree.elements.push_back(other);
  Element action = element("action", Role::push_button, "Install", {300, 260, 160, 36});
  action.focusable = true;
  action.unavailable = true;
  // The words come from the tree, in the window's language.
  action.action = "Drücken";
  tree.elements.push_back(action);
  Element status = element("status", Role::static_text, "Downloading mods… (3/12)", {20, 320, 400, 24});
  status.live = true;
  tree.elements.push_back(status);
  Element spinner = element("spinner", Role::busy_indicator, "Working", {430, 320, 24, 24});
  spinner.busy = true;
  tree.elements.push_back(spinner);
  Element progress = element("progress", Role::progress_bar, "Progress", {20, 350, 400, 20});
  progress.value = "42%";
  progress.percent = 42.0F;
  tree.elements.push_back(progress);
  Element privacy = element("privacy", Role::link, "Privacy Policy", {100, 200, 150, 30});
  privacy.focusable = true;
  privacy.action = "Jump";
  tree.elements.push_back(privacy);
  return tree;
}

}  // namespace varnel::testing
#endif  // _WIN32
