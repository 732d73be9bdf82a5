#ifdef _WIN32
#include "platform/windows/screen_readers_msaa.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnel::platform::windows {

namespace {

using accessibility::Element;
using accessibility::Request;
using accessibility::Role;
using accessibility::Tree;

// Maps to the nearest role MSAA knows; a busy indicator, for one, is reported as an animation.
long msaa_role(Role role) {
  switch (role) {
    case Role::static_text: return ROLE_SYSTEM_STATICTEXT;
    case Role::push_button: return ROLE_SYSTEM_PUSHBUTTON;
    case Role::link: return ROLE_SYSTEM_LINK;
    case Role::combo_box: return ROLE_SYSTEM_COMBOBOX;
    case Role::list_item: return ROLE_SYSTEM_LISTITEM;
    case Role::progress_bar: return ROLE_SYSTEM_PROGRESSBAR;
    case Role::busy_indicator: return ROLE_SYSTEM_ANIMATION;
  }
  // Reached only by a value outside the roles listed above, which is then read as plain text.
  return ROLE_SYSTEM_STATICTEXT;
}

// Builds the state as a set of bits: first the flags a role does not decide, then those that
// belong to one role. A closed combo box that is focusable and has the focus gives FOCUSABLE
// 0x100000, FOCUSED 0x4 and COLLAPSED 0x400, together 0x100404.
long msaa_state(const Element& element) {
  long state = 0;
  if (element.focusable) state |= STATE_SYSTEM_FOCUSABLE;
  if (element.focused) state |= STATE_SYSTEM_FOCUSED;
  if (element.unavailable) state |= STATE_SYSTEM_UNAVAILABLE;
  if (element.busy) state |= STATE_SYSTEM_BUSY;
  switch (element.role) {
    case Role::static_text:
    case Role::progress_bar:
    case Role::busy_indicator: state |= STATE_SYSTEM_READONLY; break;
    case Role::link: state |= STATE_SYSTEM_LINKED; break;
    // Exactly one of the two bits is set, so a reader can tell a closed box from an element that
    // cannot open.
    case Role::combo_box: state |= element.expanded ? STATE_SYSTEM_EXPANDED : STATE_SYSTEM_COLLAPSED; break;
    case Role::list_item:
      state |= STATE_SYSTEM_SELECTABLE;
      if (element.selected) state |= STATE_SYSTEM_SELECTED;
      break;
    case Role::push_button: break;
  }
  return state;
}

// The request that carries out what default_action names. A combo box toggles, so the kind depends
// on the state in the snapshot: an expanded box gives collapse, a closed one expand. Empty for
// roles without an action.
std::optional<Request::Kind> default_request(const Element& element) {
  switch (element.role) {
    case Role::push_button:
    case Role::link: return Request::Kind::invoke;
    case Role::combo_box: return element.expanded ? Request::Kind::collapse : Request::Kind::expand;
    case Role::list_item: return Request::Kind::select;
    default: return std::nullopt;
  }
}

// MSAA passes roles and state bits in the same VT_I4 form as child ids, so those getters use this
// too. The variant owns no memory and can be copied freely.
VARIANT child_variant(long child) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = child;
  return v;
}

// The child ids of the last frame's elements, in reading order.
std::vector<long> child_ids(ReaderLink& link) {
  std::vector<long> children;
  // Once the window is gone the list is empty, so an enumerator made or reset after that ends at
  // once instead of failing.
  if (!link.alive) return children;
  for (const Element& element : link.tree->snapshot().elements) {
    children.push_back(link.element_number(element.id));
  }
  return children;
}

// The client's children as AccessibleChildren and readers enumerate them.
// Readers in other processes share the enumerator that the client first
// gave (COM keeps one interface per object and interface id), so Reset
// reads the last frame's children again. It is an object of its own, with
// its own identity: COM marshals a clone by its IUnknown, and a clone that
// answered with the client's would come back as that shared enumerator,
// position and all, instead of a reader's own.
class ChildEnumerator final : public IEnumVARIANT {
 public:
  explicit ChildEnumerator(std::shared_ptr<ReaderLink> link)
      : link_(std::move(link)), children_(child_ids(*link_)) {}
  ChildEnumerator(const ChildEnumerator&) = delete;
  ChildEnumerator& operator=(const ChildEnumerator&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
      *result = static_cast<IEnumVARIANT*>(this);
      AddRef();
      return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    ULONG count = 0;
    for (; count < wanted && next_ < children_.size(); ++count, ++next_)
      out[count] = child_variant(children_[next_]);
    if (fetched != nullptr) *fetched = count;
    return count == wanted ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    std::lock_guard lock(mutex_);
    next_ += count;
    if (next_ <= children_.size()) return S_OK;
    next_ = children_.size();
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    std::vector<long> children = child_ids(*link_);
    std::lock_guard lock(mutex_);
    children_ = std::move(children);
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** result) override {
    if (result == nullptr) return E_POINTER;
    auto* clone = new ChildEnumerator(link_);
    std::lock_guard lock(mutex_);
    clone->children_ = children_;
    clone->next_ = next_;
    *result = clone;
    return S_OK;
  }

 private:
  std::shared_ptr<ReaderLink> link_;
  // Guards children_ and next_, which change together: a position is meaningful only for the list
  // it was counted in.
  std::mutex mutex_;
  std::vector<long> children_;
  std::size_t next_ = 0;
  std::atomic<ULONG> references_{1};
};

class ClientAccessible final : public IAccessible {
 public:
  explicit ClientAccessible(std::shared_ptr<ReaderLink> link) : link_(std::move(link)) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
      *result = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IEnumVARIANT && link_->alive) {
      // Each caller in this process gets its own position.
      *result = static_cast<IEnumVARIANT*>(new ChildEnumerator(link_));
      return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: readers use the IAccessible methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    if (!link_->alive) return RPC_E_DISCONNECTED;
    // The parent of a client area in MSAA is the system's object for the same window, not the
    // parent window.
    return AccessibleObjectFromWindow(link_->window, static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                      reinterpret_cast<void**>(parent));
  }

  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    if (!link_->alive) return RPC_E_DISCONNECTED;
    *count = static_cast<long>(link_->tree->snapshot().elements.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    // S_FALSE with a null result tells the reader that the child exists but has no object, so it
    // goes on using this one with the child's number. Asking for child 0 is an error here, as the
    // client is not its own child.
    return with_element(child, [](const Tree&, const Element* element) {
      // The elements are simple children, answered through this object.
      return element != nullptr ? S_FALSE : E_INVALIDARG;
    });
  }

  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    // The new string belongs to the caller, who frees it with SysFreeString.
    return with_element(child, [&](const Tree&, const Element* element) {
      *name = element != nullptr ? to_bstr(element->name)
                                 : SysAllocStringLen(link_->window_name.data(),
                                                     static_cast<UINT>(link_->window_name.size()));
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    return with_element(child, [&](const Tree&, const Element* element) {
      // S_FALSE with a null string means that there is no value, which is also the answer for the
      // client itself.
      if (element == nullptr || element->value.empty()) return S_FALSE;
      *value = to_bstr(element->value);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (description == nullptr) return E_POINTER;
    *description = nullptr;
    // Goes through with_element although there is nothing to tell, so that a vanished window or an
    // unknown child still gives its error rather than S_FALSE.
    return with_element(child, [](const Tree&, const Element*) { return S_FALSE; });
  }

  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    VariantInit(role);
    return with_element(child, [&](const Tree&, const Element* element) {
      *role = child_variant(element != nullptr ? msaa_role(element->role) : ROLE_SYSTEM_CLIENT);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (state == nullptr) return E_POINTER;
    VariantInit(state);
    return with_element(child, [&](const Tree&, const Element* element) {
      // The client always counts as focusable, and as focused while its top-level window is in the
      // foreground, even if one of its elements has the focus as well.
      long bits = element != nullptr ? msaa_state(*element) : STATE_SYSTEM_FOCUSABLE;
      if (element == nullptr && in_foreground()) bits |= STATE_SYSTEM_FOCUSED;
      *state = child_variant(bits);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    if (help == nullptr) return E_POINTER;
    *help = nullptr;
    return with_element(child, [](const Tree&, const Element*) { return S_FALSE; });
  }

  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    // Unlike the other getters, this one accepts null for either output.
    if (file != nullptr) *file = nullptr;
    if (topic != nullptr) *topic = 0;
    return with_element(child, [](const Tree&, const Element*) { return S_FALSE; });
  }

  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    if (shortcut == nullptr) return E_POINTER;
    *shortcut = nullptr;
    return with_element(child, [](const Tree&, const Element*) { return S_FALSE; });
  }

  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (focus == nullptr) return E_POINTER;
    VariantInit(focus);
    if (!link_->alive) return RPC_E_DISCONNECTED;
    // Only the foreground window holds the keyboard focus: a reader asks
    // every window and speaks the one that answers.
    if (!in_foreground()) return S_FALSE;
    // The snapshot is kept in a local because `focused` points into it. If no element has the
    // focus, the client itself is named below.
    Tree tree = link_->tree->snapshot();
    if (const Element* focused = tree.focused()) {
      *focus = child_variant(link_->element_number(focused->id));
      return S_OK;
    }
    *focus = child_variant(CHILDID_SELF);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection == nullptr) return E_POINTER;
    VariantInit(selection);
    if (!link_->alive) return RPC_E_DISCONNECTED;
    Tree tree = link_->tree->snapshot();
    // The first selected item in the tree's order is the answer; the form with several selected
    // children is not used.
    for (const Element& element : tree.elements) {
      if (element.role == Role::list_item && element.selected) {
        *selection = child_variant(link_->element_number(element.id));
        return S_OK;
      }
    }
    return S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (action == nullptr) return E_POINTER;
    *action = nullptr;
    return with_element(child, [&](const Tree&, const Element* element) {
      // The words a reader says for the element's default action.
      if (element == nullptr || element->action.empty()) return S_FALSE;
      *action = to_bstr(element->action);
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    // Validates everything before sending anything, so a refused call has no partial effect. The
    // client itself cannot be selected or focused this way.
    return with_element(child, [&](const Tree&, const Element* element) -> HRESULT {
      if (element == nullptr) return DISP_E_MEMBERNOTFOUND;
      constexpr long understood = SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION;
      // The two flags are 1 and 2, so `understood` is 3. Adding to a selection (8) leaves 8 after
      // the mask and is refused, as is a call with no flag.
      if ((flags & ~understood) != 0 || flags == 0) return E_INVALIDARG;
      if ((flags & SELFLAG_TAKESELECTION) != 0 && element->role != Role::list_item) return E_INVALIDARG;
      if ((flags & SELFLAG_TAKEFOCUS) != 0 && !element->focusable) return E_INVALIDARG;
      // With both flags the selection is requested before the focus. S_OK means that the requests
      // were handed over; a snapshot read straight afterwards may still show the old state.
      if ((flags & SELFLAG_TAKESELECTION) != 0) link_->tree->request({Request::Kind::select, element->id});
      if ((flags & SELFLAG_TAKEFOCUS) != 0) link_->tree->request({Request::Kind::focus, element->id});
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    *left = *top = *width = *height = 0;
    return with_element(child, [&](const Tree&, const Element* element) {
      std::optional<RECT> rect;
      if (element != nullptr) {
        rect = screen_rect(link_->window, element->bounds);
      } else {
        RECT client;
        // A client rectangle starts at 0,0, so its right and bottom are the width and height that
        // screen_rect is given.
        if (GetClientRect(link_->window, &client)) {
          rect = screen_rect(link_->window, {0.0F, 0.0F, static_cast<float>(client.right),
                                             static_cast<float>(client.bottom)});
        }
      }
      // The outputs were set to zero above and stay so on failure. On success the size is the
      // difference of the edges: left 110 and right 190 give a width of 80.
      if (!rect) return E_FAIL;
      *left = rect->left;
      *top = rect->top;
      *width = rect->right - rect->left;
      *height = rect->bottom - rect->top;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    if (end == nullptr) return E_POINTER;
    VariantInit(end);
    // Moves through the flat list in the tree's order. First and last child make sense only from
    // the client, next and previous also from an element; directions such as up or left are not
    // supported.
    return with_element(start, [&](const Tree& tree, const Element* element) -> HRESULT {
      const auto& elements = tree.elements;
      const Element* to = nullptr;
      switch (direction) {
        case NAVDIR_FIRSTCHILD:
        case NAVDIR_LASTCHILD:
          if (element != nullptr) return E_INVALIDARG;
          if (elements.empty()) return S_FALSE;
          to = direction == NAVDIR_FIRSTCHILD ? &elements.front() : &elements.back();
          break;
        case NAVDIR_NEXT:
        case NAVDIR_PREVIOUS: {
          // The client's own siblings (title bar, scroll bars) are the
          // window's business: the system's window object knows them.
          if (element == nullptr) return navigate_from_window(direction, end);
          // The position comes from pointer arithmetic, so `element` must point into this very
          // snapshot, as with_element ensures. With three elements, next from position 2 finds 3 <
          // 3 false and gives S_FALSE, and so does previous from position 0.
          auto position = element - elements.data();
          if (direction == NAVDIR_NEXT && position + 1 < static_cast<std::ptrdiff_t>(elements.size())) {
            to = element + 1;
          } else if (direction == NAVDIR_PREVIOUS && position > 0) {
            to = element - 1;
          } else {
            return S_FALSE;
          }
          break;
        }
        default: return DISP_E_MEMBERNOTFOUND;
      }
      *end = child_variant(link_->element_number(to->id));
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* result) override {
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    if (!link_->alive) return RPC_E_DISCONNECTED;
    std::optional<POINT> point = client_point(link_->window, x, y);
    RECT client;
    // Points outside the client give S_FALSE with an empty result. PtInRect leaves out the right
    // and bottom edges: in a client 800 wide, x = 799 is inside and x = 800 is not.
    if (!point || !GetClientRect(link_->window, &client) || !PtInRect(&client, *point)) return S_FALSE;
    Tree tree = link_->tree->snapshot();
    // An index is valid only in this snapshot, so it is turned into the lasting number before it
    // leaves. -1 means bare client area and becomes CHILDID_SELF.
    int index = element_at(tree, *point);
    *result = child_variant(
        index >= 0 ? link_->element_number(tree.elements[static_cast<std::size_t>(index)].id) : CHILDID_SELF);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    return with_element(child, [&](const Tree&, const Element* element) -> HRESULT {
      // The kind is worked out anew from the current snapshot, so a combo box that has opened
      // since the reader asked for the action's name is closed, not opened again.
      std::optional<Request::Kind> kind = element != nullptr ? default_request(*element) : std::nullopt;
      if (!kind) return DISP_E_MEMBERNOTFOUND;
      // A click on an unavailable control does nothing either.
      if (element->unavailable) return E_FAIL;
      link_->tree->request({*kind, element->id});
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return DISP_E_MEMBERNOTFOUND; }

 private:
  // Asks the system's window object what lies next to the client area. Success codes, S_FALSE
  // among them, are passed on unchanged; failures become S_FALSE, which tells a reader that there
  // is no sibling rather than that something broke.
  HRESULT navigate_from_window(long direction, VARIANT* end) {
    IAccessible* window = nullptr;
    if (FAILED(AccessibleObjectFromWindow(link_->window, static_cast<DWORD>(OBJID_WINDOW), IID_IAccessible,
                                          reinterpret_cast<void**>(&window))) ||
        window == nullptr) {
      return S_FALSE;
    }
    // The window object numbers its parts by their object identifiers, so the client is named as
    // the start by OBJID_CLIENT rather than by 0, which would mean the window itself.
    VARIANT self = child_variant(OBJID_CLIENT);
    HRESULT result = window->accNavigate(direction, self, end);
    window->Release();
    if (FAILED(result)) {
      // A window object that cannot tell leaves the client without siblings.
      VariantClear(end);
      return S_FALSE;
    }
    return result;
  }

  bool in_foreground() const {
    HWND foreground = GetForegroundWindow();
    // The foreground window is a top-level one, while the link's window may be a child, so its
    // root is compared. The null test matters because GetAncestor also gives null for a window
    // that no longer exists, and two nulls must not count as a match.
    return foreground != nullptr && foreground == GetAncestor(link_->window, GA_ROOT);
  }

  // Calls `answer(tree, element)` with the element `child` names in the last
  // frame's tree, or null for the client itself.
  template <typename Answer>
  HRESULT with_element(const VARIANT& child, Answer answer) {
    // Tested before the arguments, so that a reader holding on to a dead window hears of the lost
    // connection whatever it asks for.
    if (!link_->alive) return RPC_E_DISCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    // This local keeps the elements in place while `answer` runs. The element pointer is good only
    // during that call and must not be stored.
    Tree tree = link_->tree->snapshot();
    if (child.lVal == CHILDID_SELF) return answer(tree, nullptr);
    const Element* element = link_->numbered(tree, child.lVal);
    // A number whose element has left the tree ends here as an invalid argument instead of naming
    // whatever took its place.
    if (element == nullptr) return E_INVALIDARG;
    return answer(tree, element);
  }

  std::shared_ptr<ReaderLink> link_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

// The object is returned with a single reference, which the caller must release. Readers may hold
// further ones, so it can outlive that release and keeps the link alive with it.
IAccessible* make_client_accessible(std::shared_ptr<ReaderLink> link) {
  return new ClientAccessible(std::move(link));
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
