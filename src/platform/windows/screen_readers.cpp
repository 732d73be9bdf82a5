#ifdef _WIN32
#include "platform/screen_readers.h"

// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on

#include <set>
#include <string>
#include <utility>

#include "platform/windows/screen_reader_link.h"
#include "platform/windows/screen_readers_msaa.h"
#include "platform/windows/screen_readers_uia.h"
#include "platform/windows/ui_automation_api.h"

namespace varnel::platform {

namespace {

using accessibility::Change;
using accessibility::Tree;
using windows::ReaderLink;
namespace uia = windows::uia;

template <typename Function>
Function system_function(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  return module != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                           : nullptr;
}

// Releases a COM reference when it goes out of scope.
struct Released {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename Interface>
using Owned = std::unique_ptr<Interface, Released>;

VARIANT empty_variant() {
  VARIANT v;
  VariantInit(&v);
  return v;
}

std::wstring window_title(HWND window) {
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(
      static_cast<std::size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  return title;
}

class WindowsScreenReaderAccess final : public ScreenReaderAccess {
 public:
  WindowsScreenReaderAccess(HWND window, std::shared_ptr<accessibility::SharedTree> tree)
      // Objects handed to another process are marshalled through COM, which
      // the window's thread then needs; apartment-threaded, as the shell's
      // own calls (the file dialog) want it. Readers' calls then arrive
      // through the window's message loop.
      : com_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))),
        link_(std::make_shared<ReaderLink>(window, std::move(tree), window_title(window))),
        client_(windows::make_client_accessible(link_)),
        root_(windows::make_uia_root(link_)),
        raise_notification_(system_function<uia::RaiseNotificationEvent>(L"uiautomationcore.dll",
                                                                         "UiaRaiseNotificationEvent")) {
    // The window's own procedure, which the hook passes every message on
    // to, is kept with the window: should something hook the window after
    // this and outlive it, the hook still forwards.
    auto previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_hook));
    SetPropW(window, next_procedure, reinterpret_cast<HANDLE>(previous));
    SetPropW(window, access_property, this);
  }

  WindowsScreenReaderAccess(const WindowsScreenReaderAccess&) = delete;
  WindowsScreenReaderAccess& operator=(const WindowsScreenReaderAccess&) = delete;

  ~WindowsScreenReaderAccess() override {
    link_->alive = false;
    HWND window = link_->window;
    RemovePropW(window, access_property);
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&window_hook)) {
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropW(window, next_procedure)));
      RemovePropW(window, next_procedure);
    }
    // Readers in other processes lose their proxies at once; one in this
    // process keeps its pointer, which now answers RPC_E_DISCONNECTED.
    CoDisconnectObject(client_, 0);
    client_->Release();
    // UI Automation's own references to the providers handed out; where the
    // system has the call, every provider of the process at once.
    UiaReturnRawElementProvider(link_->window, 0, 0, nullptr);
    if (auto disconnect_all = system_function<uia::DisconnectAllProviders>(L"uiautomationcore.dll",
                                                                           "UiaDisconnectAllProviders")) {
      disconnect_all();
    } else {
      UiaDisconnectProvider(root_);
    }
    root_->Release();
    if (com_) CoUninitialize();
  }

  void announce(const std::vector<Change>& changes, const Tree& tree) override {
    announce_to_msaa(changes, tree);
    if (UiaClientsAreListening()) announce_to_uia(changes, tree);
    shown_.clear();
    for (const auto& element : tree.elements) shown_.insert(element.id);
  }

 private:
  static constexpr const wchar_t* access_property = L"VarnelScreenReaderAccess";
  static constexpr const wchar_t* next_procedure = L"VarnelScreenReaderNextProcedure";

  void announce_to_msaa(const std::vector<Change>& changes, const Tree& tree) const {
    bool reordered = false;
    for (const Change& change : changes) {
      if (change.kind == Change::Kind::structure) {
        if (!reordered) notify(EVENT_OBJECT_REORDER, CHILDID_SELF);
        reordered = true;
        continue;
      }
      const accessibility::Element* element = tree.find(change.id);
      if (element == nullptr) continue;
      long child = link_->element_number(element->id);
      switch (change.kind) {
        case Change::Kind::focus: notify(EVENT_OBJECT_FOCUS, child); break;
        case Change::Kind::name: notify(EVENT_OBJECT_NAMECHANGE, child); break;
        case Change::Kind::value: notify(EVENT_OBJECT_VALUECHANGE, child); break;
        case Change::Kind::live_region: notify(EVENT_OBJECT_LIVEREGIONCHANGED, child); break;
        case Change::Kind::state: notify(EVENT_OBJECT_STATECHANGE, child); break;
        case Change::Kind::structure: break;
      }
    }
  }

  void announce_to_uia(const std::vector<Change>& changes, const Tree& tree) const {
    bool invalidated = false;
    for (const Change& change : changes) {
      if (change.kind == Change::Kind::structure) {
        if (!invalidated)
          UiaRaiseStructureChangedEvent(root_, uia::StructureChangeType_ChildrenInvalidated, nullptr, 0);
        invalidated = true;
        continue;
      }
      const accessibility::Element* element = tree.find(change.id);
      if (element == nullptr) continue;
      Owned<IRawElementProviderSimple> provider(windows::make_uia_element(link_, element->id));
      auto changed = [&](PROPERTYID property, VARIANT value) {
        UiaRaiseAutomationPropertyChangedEvent(provider.get(), property, empty_variant(), value);
        VariantClear(&value);
      };
      switch (change.kind) {
        case Change::Kind::focus: UiaRaiseAutomationEvent(provider.get(), uia::focus_changed_event); break;
        case Change::Kind::name: changed(UIA_NamePropertyId, string_variant(element->name)); break;
        case Change::Kind::value:
          if (element->percent) {
            VARIANT percent = empty_variant();
            percent.vt = VT_R8;
            percent.dblVal = *element->percent;
            changed(UIA_RangeValueValuePropertyId, percent);
          } else {
            changed(UIA_ValueValuePropertyId, string_variant(element->value));
          }
          break;
        case Change::Kind::live_region:
          UiaRaiseAutomationEvent(provider.get(), uia::live_region_changed_event);
          // A text that has just appeared (the completion, a failure) is
          // also said once as a notification where the system has them;
          // a line that keeps changing (the status) is left to the live
          // region.
          if (raise_notification_ != nullptr && !shown_.contains(element->id)) {
            BSTR text = windows::to_bstr(element->name);
            BSTR activity = windows::to_bstr(element->id);
            raise_notification_(provider.get(), uia::NotificationKind_ActionCompleted,
                                uia::NotificationProcessing_ImportantAll, text, activity);
            SysFreeString(text);
            SysFreeString(activity);
          }
          break;
        case Change::Kind::state:
          changed(UIA_IsEnabledPropertyId, bool_variant(!element->unavailable));
          if (element->role == accessibility::Role::combo_box) {
            changed(UIA_ExpandCollapseExpandCollapseStatePropertyId,
                    int_variant(element->expanded ? uia::ExpandCollapseState_Expanded
                                                  : uia::ExpandCollapseState_Collapsed));
          }
          if (element->role == accessibility::Role::list_item) {
            changed(UIA_SelectionItemIsSelectedPropertyId, bool_variant(element->selected));
          }
          break;
        case Change::Kind::structure: break;
      }
    }
  }

  static VARIANT string_variant(const std::string& text) {
    VARIANT v = empty_variant();
    v.vt = VT_BSTR;
    v.bstrVal = windows::to_bstr(text);
    return v;
  }
  static VARIANT bool_variant(bool value) {
    VARIANT v = empty_variant();
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  static VARIANT int_variant(int value) {
    VARIANT v = empty_variant();
    v.vt = VT_I4;
    v.lVal = value;
    return v;
  }

  void notify(DWORD event, long child) const {
    // Costs a call into the system only while some reader listens.
    if (IsWinEventHookInstalled(event)) NotifyWinEvent(event, link_->window, OBJID_CLIENT, child);
  }

  static LRESULT CALLBACK window_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = static_cast<WindowsScreenReaderAccess*>(GetPropW(window, access_property));
    if (message == WM_GETOBJECT && self != nullptr) {
      // The object identifier arrives as a 32-bit value in a wider LPARAM.
      if (static_cast<LONG>(static_cast<DWORD>(lparam)) == OBJID_CLIENT) {
        return LresultFromObject(IID_IAccessible, wparam, self->client_);
      }
      if (static_cast<LONG>(static_cast<DWORD>(lparam)) == UiaRootObjectId) {
        return UiaReturnRawElementProvider(window, wparam, lparam, self->root_);
      }
    }
    auto next = reinterpret_cast<WNDPROC>(GetPropW(window, next_procedure));
    if (message == WM_NCDESTROY) {
      RemovePropW(window, access_property);
      RemovePropW(window, next_procedure);
    }
    return next != nullptr ? CallWindowProcW(next, window, message, wparam, lparam)
                           : DefWindowProcW(window, message, wparam, lparam);
  }

  bool com_;
  std::shared_ptr<ReaderLink> link_;
  IAccessible* client_;
  IRawElementProviderSimple* root_;
  uia::RaiseNotificationEvent raise_notification_;
  // The ids of the last announced frame's elements.
  std::set<std::string> shown_;
};

}  // namespace

std::unique_ptr<ScreenReaderAccess> attach_screen_readers(void* native_window,
                                                          std::shared_ptr<accessibility::SharedTree> tree) {
  return std::make_unique<WindowsScreenReaderAccess>(static_cast<HWND>(native_window), std::move(tree));
}

}  // namespace varnel::platform
#endif  // _WIN32
