#ifdef _WIN32
#include "platform/windows/screen_readers_uia.h"

#include <atomic>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace varnel::platform::windows {

namespace {

using accessibility::Element;
using accessibility::Request;
using accessibility::Role;
using accessibility::Tree;

CONTROLTYPEID control_type(Role role) {
  switch (role) {
    case Role::static_text: return uia::text_control;
    case Role::push_button: return uia::button_control;
    case Role::link: return uia::hyperlink_control;
    case Role::combo_box: return uia::combo_box_control;
    case Role::list_item: return uia::list_item_control;
    case Role::progress_bar:
    // UI Automation has no busy indicator; a progress bar without a value
    // is what readers know as one.
    case Role::busy_indicator: return uia::progress_bar_control;
  }
  return uia::text_control;
}

VARIANT bool_variant(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

VARIANT int_variant(int value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT string_variant(const std::string& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = to_bstr(text);
  return v;
}

// The elements that share `parent_id`, in reading order: the root's
// children when it is empty.
std::vector<const Element*> children_of(const Tree& tree, const std::string& parent_id) {
  std::vector<const Element*> children;
  for (const Element& element : tree.elements) {
    if (element.parent_id == parent_id) children.push_back(&element);
  }
  return children;
}

// Both the root and the elements' fragments: the reference count and the
// link every provider shares.
class Provider {
 public:
  explicit Provider(std::shared_ptr<ReaderLink> link) : link_(std::move(link)) {}

 protected:
  HRESULT fragment_for(const Element* element, IRawElementProviderFragment** result) const;

  std::shared_ptr<ReaderLink> link_;
  std::atomic<ULONG> references_{1};
};

class RootProvider final : public Provider,
                           public IRawElementProviderSimple,
                           public IRawElementProviderFragment,
                           public IRawElementProviderFragmentRoot {
 public:
  using Provider::Provider;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple) {
      *result = static_cast<IRawElementProviderSimple*>(this);
    } else if (iid == IID_IRawElementProviderFragment) {
      *result = static_cast<IRawElementProviderFragment*>(this);
    } else if (iid == IID_IRawElementProviderFragmentRoot) {
      *result = static_cast<IRawElementProviderFragmentRoot*>(this);
    } else {
      *result = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IRawElementProviderSimple: the window's own provider gives the name,
  // the rectangle and the rest of the client area's properties.
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
    if (options == nullptr) return E_POINTER;
    *options = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return link_->alive ? S_OK : uia::element_not_available;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID, VARIANT* result) override {
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    return link_->alive ? S_OK : uia::element_not_available;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (!link_->alive) return uia::element_not_available;
    return UiaHostProviderFromHwnd(link_->window, result);
  }

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (!link_->alive) return uia::element_not_available;
    if (direction != NavigateDirection_FirstChild && direction != NavigateDirection_LastChild) return S_OK;
    Tree tree = link_->tree->snapshot();
    std::vector<const Element*> children = children_of(tree, "");
    if (children.empty()) return S_OK;
    return fragment_for(direction == NavigateDirection_FirstChild ? children.front() : children.back(),
                        result);
  }
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** result) override {
    // The window's provider supplies the root's identifier.
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return link_->alive ? S_OK : uia::element_not_available;
  }
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* result) override {
    // Likewise the window's rectangle.
    if (result == nullptr) return E_POINTER;
    *result = UiaRect{0.0, 0.0, 0.0, 0.0};
    return link_->alive ? S_OK : uia::element_not_available;
  }
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return link_->alive ? S_OK : uia::element_not_available;
  }
  HRESULT STDMETHODCALLTYPE SetFocus() override { return link_->alive ? S_OK : uia::element_not_available; }
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (!link_->alive) return uia::element_not_available;
    *result = this;
    AddRef();
    return S_OK;
  }

  // IRawElementProviderFragmentRoot
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (!link_->alive) return uia::element_not_available;
    // Down, not toward zero: screens left of or above the main one have
    // negative coordinates.
    std::optional<POINT> point =
        client_point(link_->window, static_cast<long>(std::floor(x)), static_cast<long>(std::floor(y)));
    if (!point) return S_OK;
    Tree tree = link_->tree->snapshot();
    int index = element_at(tree, *point);
    if (index < 0) return S_OK;
    return fragment_for(&tree.elements[static_cast<std::size_t>(index)], result);
  }
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (!link_->alive) return uia::element_not_available;
    Tree tree = link_->tree->snapshot();
    const Element* focused = tree.focused();
    return focused != nullptr ? fragment_for(focused, result) : S_OK;
  }
};

class ElementProvider final : public Provider,
                              public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public IInvokeProvider,
                              public IExpandCollapseProvider,
                              public ISelectionProvider,
                              public ISelectionItemProvider,
                              public IRangeValueProvider,
                              public IValueProvider {
 public:
  ElementProvider(std::shared_ptr<ReaderLink> link, std::string id)
      : Provider(std::move(link)), id_(std::move(id)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple) {
      *result = static_cast<IRawElementProviderSimple*>(this);
    } else if (iid == IID_IRawElementProviderFragment) {
      *result = static_cast<IRawElementProviderFragment*>(this);
    } else if (iid == __uuidof(IInvokeProvider)) {
      *result = static_cast<IInvokeProvider*>(this);
    } else if (iid == __uuidof(IExpandCollapseProvider)) {
      *result = static_cast<IExpandCollapseProvider*>(this);
    } else if (iid == __uuidof(ISelectionProvider)) {
      *result = static_cast<ISelectionProvider*>(this);
    } else if (iid == __uuidof(ISelectionItemProvider)) {
      *result = static_cast<ISelectionItemProvider*>(this);
    } else if (iid == __uuidof(IRangeValueProvider)) {
      *result = static_cast<IRangeValueProvider*>(this);
    } else if (iid == __uuidof(IValueProvider)) {
      *result = static_cast<IValueProvider*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
    if (options == nullptr) return E_POINTER;
    *options = ProviderOptions_ServerSideProvider;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return with_element([&](const Tree&, const Element& element) {
      Role role = element.role;
      bool offered = false;
      switch (pattern) {
        case UIA_InvokePatternId: offered = role == Role::push_button || role == Role::link; break;
        case UIA_ExpandCollapsePatternId:
        case UIA_SelectionPatternId:
        case UIA_ValuePatternId: offered = role == Role::combo_box; break;
        case UIA_SelectionItemPatternId: offered = role == Role::list_item; break;
        case UIA_RangeValuePatternId: offered = role == Role::progress_bar; break;
        default: break;
      }
      if (offered) {
        *result = static_cast<IRawElementProviderSimple*>(this);
        AddRef();
      }
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* result) override {
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    return with_element([&](const Tree&, const Element& element) {
      switch (property) {
        case UIA_NamePropertyId: *result = string_variant(element.name); break;
        case UIA_ControlTypePropertyId: *result = int_variant(control_type(element.role)); break;
        case UIA_AutomationIdPropertyId: *result = string_variant(element.id); break;
        case UIA_IsKeyboardFocusablePropertyId: *result = bool_variant(element.focusable); break;
        case UIA_HasKeyboardFocusPropertyId: *result = bool_variant(element.focused); break;
        case UIA_IsEnabledPropertyId: *result = bool_variant(!element.unavailable); break;
        case UIA_LiveSettingPropertyId:
          *result = int_variant(element.live ? uia::live_polite : uia::live_off);
          break;
        // Read out as it is given: the busy indicator's name, in the
        // window's language, never a word of English.
        case UIA_ItemStatusPropertyId:
          if (element.busy) *result = string_variant(element.name);
          break;
        default: break;
      }
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return link_->alive ? S_OK : uia::element_not_available;
  }

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return with_element([&](const Tree& tree, const Element& element) -> HRESULT {
      switch (direction) {
        case NavigateDirection_Parent: {
          const Element* parent = element.parent_id.empty() ? nullptr : tree.find(element.parent_id);
          if (parent != nullptr) return fragment_for(parent, result);
          auto* root = static_cast<IRawElementProviderSimple*>(make_uia_root(link_));
          HRESULT status =
              root->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(result));
          root->Release();
          return status;
        }
        case NavigateDirection_NextSibling:
        case NavigateDirection_PreviousSibling: {
          std::vector<const Element*> siblings = children_of(tree, element.parent_id);
          for (std::size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i] != &element) continue;
            if (direction == NavigateDirection_NextSibling && i + 1 < siblings.size()) {
              return fragment_for(siblings[i + 1], result);
            }
            if (direction == NavigateDirection_PreviousSibling && i > 0)
              return fragment_for(siblings[i - 1], result);
          }
          return S_OK;
        }
        case NavigateDirection_FirstChild:
        case NavigateDirection_LastChild: {
          std::vector<const Element*> children = children_of(tree, element.id);
          if (children.empty()) return S_OK;
          return fragment_for(direction == NavigateDirection_FirstChild ? children.front() : children.back(),
                              result);
        }
      }
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return with_element([&](const Tree&, const Element&) -> HRESULT {
      SAFEARRAY* ids = SafeArrayCreateVector(VT_I4, 0, 2);
      if (ids == nullptr) return E_OUTOFMEMORY;
      LONG index = 0;
      int append = UiaAppendRuntimeId;
      SafeArrayPutElement(ids, &index, &append);
      index = 1;
      int number = link_->element_number(id_);
      SafeArrayPutElement(ids, &index, &number);
      *result = ids;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* result) override {
    if (result == nullptr) return E_POINTER;
    *result = UiaRect{0.0, 0.0, 0.0, 0.0};
    return with_element([&](const Tree&, const Element& element) -> HRESULT {
      std::optional<RECT> rect = screen_rect(link_->window, element.bounds);
      if (!rect) return uia::element_not_available;
      *result = UiaRect{static_cast<double>(rect->left), static_cast<double>(rect->top),
                        static_cast<double>(rect->right - rect->left),
                        static_cast<double>(rect->bottom - rect->top)};
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return with_element([](const Tree&, const Element&) { return S_OK; });
  }

  HRESULT STDMETHODCALLTYPE SetFocus() override {
    return with_element([&](const Tree&, const Element& element) -> HRESULT {
      if (!element.focusable) return uia::invalid_operation;
      link_->tree->request({Request::Kind::focus, id_});
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (!link_->alive) return uia::element_not_available;
    IRawElementProviderSimple* root = make_uia_root(link_);
    HRESULT status =
        root->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(result));
    root->Release();
    return status;
  }

  // IInvokeProvider
  HRESULT STDMETHODCALLTYPE Invoke() override { return act(Request::Kind::invoke); }

  // IExpandCollapseProvider
  HRESULT STDMETHODCALLTYPE Expand() override { return act(Request::Kind::expand); }
  HRESULT STDMETHODCALLTYPE Collapse() override { return act(Request::Kind::collapse); }
  HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(uia::ExpandCollapseState* result) override {
    if (result == nullptr) return E_POINTER;
    *result = uia::ExpandCollapseState_Collapsed;
    return with_element([&](const Tree&, const Element& element) {
      *result = element.expanded ? uia::ExpandCollapseState_Expanded : uia::ExpandCollapseState_Collapsed;
      return S_OK;
    });
  }

  // ISelectionProvider: the combo box's open list.
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return with_element([&](const Tree& tree, const Element& element) -> HRESULT {
      std::vector<const Element*> chosen;
      for (const Element* item : children_of(tree, element.id)) {
        if (item->selected) chosen.push_back(item);
      }
      SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(chosen.size()));
      if (array == nullptr) return E_OUTOFMEMORY;
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        IRawElementProviderSimple* provider = make_uia_element(link_, chosen[i]->id);
        LONG index = static_cast<LONG>(i);
        // The array takes its own reference.
        SafeArrayPutElement(array, &index, provider);
        provider->Release();
      }
      *result = array;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* result) override {
    if (result == nullptr) return E_POINTER;
    *result = FALSE;
    return with_element([](const Tree&, const Element&) { return S_OK; });
  }
  HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* result) override {
    if (result == nullptr) return E_POINTER;
    *result = TRUE;
    return with_element([](const Tree&, const Element&) { return S_OK; });
  }

  // ISelectionItemProvider: one entry of the combo box's list, of which
  // exactly one is chosen.
  HRESULT STDMETHODCALLTYPE Select() override { return act(Request::Kind::select); }
  HRESULT STDMETHODCALLTYPE AddToSelection() override {
    return with_element([&](const Tree&, const Element& element) {
      return element.selected ? S_OK : uia::invalid_operation;
    });
  }
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override {
    return with_element([&](const Tree&, const Element& element) {
      return element.selected ? uia::invalid_operation : S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* result) override {
    if (result == nullptr) return E_POINTER;
    *result = FALSE;
    return with_element([&](const Tree&, const Element& element) {
      *result = element.selected ? TRUE : FALSE;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return with_element([&](const Tree& tree, const Element& element) {
      if (tree.find(element.parent_id) != nullptr) *result = make_uia_element(link_, element.parent_id);
      return S_OK;
    });
  }

  // IRangeValueProvider: the progress bar, in percent; readers cannot set it.
  HRESULT STDMETHODCALLTYPE SetValue(double) override { return uia::invalid_operation; }
  HRESULT STDMETHODCALLTYPE get_Value(double* result) override {
    if (result == nullptr) return E_POINTER;
    *result = 0.0;
    return with_element([&](const Tree&, const Element& element) {
      *result = element.percent.value_or(0.0F);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* result) override {
    if (result == nullptr) return E_POINTER;
    *result = TRUE;
    return with_element([](const Tree&, const Element&) { return S_OK; });
  }
  HRESULT STDMETHODCALLTYPE get_Maximum(double* result) override { return constant(result, 100.0); }
  HRESULT STDMETHODCALLTYPE get_Minimum(double* result) override { return constant(result, 0.0); }
  HRESULT STDMETHODCALLTYPE get_LargeChange(double* result) override { return constant(result, 0.0); }
  HRESULT STDMETHODCALLTYPE get_SmallChange(double* result) override { return constant(result, 0.0); }

  // IValueProvider: the combo box's chosen label, which only choosing an
  // entry changes.
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR) override { return uia::invalid_operation; }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return with_element([&](const Tree&, const Element& element) {
      *result = to_bstr(element.value);
      return S_OK;
    });
  }

 private:
  // Calls `answer(tree, element)` with this provider's element in the last
  // frame's tree; an element that has gone is no longer available.
  template <typename Answer>
  HRESULT with_element(Answer answer) const {
    if (!link_->alive) return uia::element_not_available;
    Tree tree = link_->tree->snapshot();
    const Element* element = tree.find(id_);
    if (element == nullptr) return uia::element_not_available;
    return answer(tree, *element);
  }

  HRESULT act(Request::Kind kind) const {
    return with_element([&](const Tree&, const Element& element) -> HRESULT {
      if (element.unavailable) return uia::element_not_enabled;
      link_->tree->request({kind, id_});
      return S_OK;
    });
  }

  HRESULT constant(double* result, double value) const {
    if (result == nullptr) return E_POINTER;
    *result = value;
    return with_element([](const Tree&, const Element&) { return S_OK; });
  }

  std::string id_;
};

HRESULT Provider::fragment_for(const Element* element, IRawElementProviderFragment** result) const {
  IRawElementProviderSimple* provider = make_uia_element(link_, element->id);
  HRESULT status =
      provider->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(result));
  provider->Release();
  return status;
}

}  // namespace

IRawElementProviderSimple* make_uia_root(std::shared_ptr<ReaderLink> link) {
  return static_cast<IRawElementProviderSimple*>(new RootProvider(std::move(link)));
}

IRawElementProviderSimple* make_uia_element(std::shared_ptr<ReaderLink> link, std::string id) {
  return static_cast<IRawElementProviderSimple*>(new ElementProvider(std::move(link), std::move(id)));
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
