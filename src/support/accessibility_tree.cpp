/*
 * Compares two frames' element trees and passes the outcome, together with readers' queued
 * requests, between threads. publish diffs the new tree against the stored one and then replaces
 * it, while snapshot copies the stored tree for callers on other threads. Requests travel the
 * other way: request queues one and wakes the window, and take_requests later drains the queue.
 * One mutex guards both the tree and the queue.
 */
#include "support/accessibility_tree.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace varnel::accessibility {
namespace {

// Trees of different length compare unequal, so a true result also means that an index valid in
// one tree is valid in the other.
bool same_ids(const Tree& before, const Tree& after) {
  return std::ranges::equal(before.elements, after.elements,
                            [](const Element& a, const Element& b) { return a.id == b.id; });
}

bool same_states(const Element& a, const Element& b) {
  return a.unavailable == b.unavailable && a.expanded == b.expanded && a.selected == b.selected &&
         a.busy == b.busy;
}

}  // namespace

const Element* Tree::find(std::string_view id) const {
  auto found = std::ranges::find(elements, id, &Element::id);
  return found != elements.end() ? &*found : nullptr;
}

const Element* Tree::focused() const {
  auto found = std::ranges::find_if(elements, &Element::focused);
  return found != elements.end() ? &*found : nullptr;
}

std::vector<Change> changes_between(const Tree& before, const Tree& after) {
  std::vector<Change> changes;
  // Most frames have the elements of the last one, in the same places.
  bool same_structure = same_ids(before, after);
  // Keys and values point into `before`, so nothing is copied. The map stays empty when the
  // structure is unchanged.
  std::unordered_map<std::string_view, const Element*> earlier;
  if (!same_structure) {
    changes.push_back({Change::Kind::structure, ""});
    for (const Element& element : before.elements) earlier.emplace(element.id, &element);
  }
  for (std::size_t index = 0; index < after.elements.size(); ++index) {
    const Element& element = after.elements[index];
    const Element* found = nullptr;
    if (same_structure) {
      found = &before.elements[index];
    } else if (auto match = earlier.find(element.id); match != earlier.end()) {
      found = match->second;
    }
    if (found == nullptr) {
      // A status line, a completion or a failure that appears is news even
      // though nothing of it changed.
      if (element.live) changes.push_back({Change::Kind::live_region, element.id});
      // A new element has no old text or state to compare; the structure change already announces
      // it.
      continue;
    }
    const Element& old = *found;
    bool name_changed = old.name != element.name;
    bool value_changed = old.value != element.value || old.percent != element.percent;
    if (name_changed) changes.push_back({Change::Kind::name, element.id});
    if (value_changed) changes.push_back({Change::Kind::value, element.id});
    if (!same_states(old, element)) changes.push_back({Change::Kind::state, element.id});
    // One live-region change is enough even when name and value both changed.
    if (element.live && (name_changed || value_changed))
      changes.push_back({Change::Kind::live_region, element.id});
  }
  // Last, so that a reader speaks the focused element as the tree now is.
  const Element* focus = after.focused();
  const Element* old_focus = before.focused();
  // Compared by id, as the two elements live in different trees. Losing the focus altogether gives
  // no change.
  if (focus != nullptr && (old_focus == nullptr || old_focus->id != focus->id))
    changes.push_back({Change::Kind::focus, focus->id});
  return changes;
}

SharedTree::SharedTree(std::function<void()> wake) : wake_(std::move(wake)) {}

Tree SharedTree::snapshot() const {
  std::lock_guard lock(mutex_);
  return tree_;
}

void SharedTree::request(Request request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // Outside the lock: the wake may take the window's own lock.
  if (wake_) wake_();
}

std::vector<Change> SharedTree::publish(Tree tree) {
  std::lock_guard lock(mutex_);
  // The diff must come before the move, while tree_ still holds the previous frame.
  std::vector<Change> changes = changes_between(tree_, tree);
  tree_ = std::move(tree);
  return changes;
}

std::vector<Request> SharedTree::take_requests() {
  std::lock_guard lock(mutex_);
  // Leaves an empty queue behind, so each request is handed out once.
  return std::exchange(requests_, {});
}

}  // namespace varnel::accessibility
