#pragma once
// What the window shows, as screen readers and other assistive software read
// it. The window draws every pixel itself, so nothing of it exists for the
// system unless the program says so: each frame the widgets record what they
// drew into a `Tree`, and the system's interfaces answer from the copy of the
// last finished frame. Plain data, the same on every system.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::accessibility {

enum class Role {
  static_text,
  push_button,
  link,
  combo_box,
  // One entry of an open combo box's list; follows its combo box.
  list_item,
  progress_bar,
  // The spinner: work under way with no share known.
  busy_indicator,
};

// In pixels of the window's client area, from its top left corner.
struct Bounds {
  float left = 0.0F;
  float top = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
};

struct Element {
  // Stable for the control across frames, and its automation identifier.
  std::string id;
  Role role = Role::static_text;
  std::string name;
  // The combo box's selected label; the progress bar's "42%".
  std::string value;
  // What a click on it does, in the window's language, as a reader names
  // it ("Press", "Open"); empty for elements that do nothing when clicked.
  std::string action;
  // The progress bar's share done in percent; unset for other roles.
  std::optional<float> percent;
  bool focusable = false;
  bool focused = false;
  bool unavailable = false;
  // A combo box whose list is open.
  bool expanded = false;
  // The list item of the chosen entry.
  bool selected = false;
  bool busy = false;
  // Read out politely whenever its name or value changes (the status line,
  // the completion and failure texts).
  bool live = false;
  // A list item's combo box; empty for the others.
  std::string parent_id;
  Bounds bounds;
};

// One frame's elements in reading order, the order Tab follows.
struct Tree {
  std::vector<Element> elements;

  const Element* find(std::string_view id) const;
  const Element* focused() const;
};

// What moved between two frames, for the events readers listen to.
struct Change {
  enum class Kind {
    // The keyboard focus is now on `id`.
    focus,
    name,
    value,
    // A live element appeared or its name or value changed.
    live_region,
    // Unavailable, expanded, selected or busy changed.
    state,
    // Elements appeared or went, or their order changed; `id` is empty: the
    // whole window.
    structure,
  };
  Kind kind;
  std::string id;
};

// In this order: structure, then each element's name, value, state and
// live-region changes in reading order, then the focus when it moved to
// another element.
std::vector<Change> changes_between(const Tree& before, const Tree& after);

// What assistive software asks the window to do. The next frame carries it
// out on the window's thread exactly as the matching click would.
struct Request {
  enum class Kind {
    // Press a button or follow a link.
    invoke,
    // Choose the list item `id` (its combo box's entry).
    select,
    expand,
    collapse,
    focus,
  };
  Kind kind;
  std::string id;
};

// The last finished frame's tree and the requests not yet carried out,
// shared between the window's thread and the threads that assistive
// software calls in on.
class SharedTree {
 public:
  // `wake` asks the window for a frame; it is called from any thread.
  explicit SharedTree(std::function<void()> wake = {});

  // Any thread.
  Tree snapshot() const;
  void request(Request request);

  // The window's thread, once a frame: makes `tree` the one readers see and
  // returns what changed since the last one.
  std::vector<Change> publish(Tree tree);
  std::vector<Request> take_requests();

 private:
  mutable std::mutex mutex_;
  std::function<void()> wake_;
  Tree tree_;
  std::vector<Request> requests_;
};

}  // namespace varnel::accessibility
