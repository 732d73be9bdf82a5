#pragma once
// UI Automation as far as the window's providers and their tests use it.
// mingw-w64's uiautomationcoreapi.h names a parameter `new`, which C++
// cannot compile, and its headers lack the pattern interfaces and several
// identifiers; what is needed is declared here from Windows' documented
// interface definitions. Every function below is exported by Windows 10's
// uiautomationcore.dll and by wine's; uiautomationcore.def lists them for the
// import library that the build makes.
#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleacc.h>
#include <uiautomationcore.h>
#include <uiautomationclient.h>
// clang-format on

#ifndef UiaRootObjectId
#define UiaRootObjectId (-25)
#endif
#ifndef UiaAppendRuntimeId
#define UiaAppendRuntimeId 3
#endif

namespace varnel::platform::windows::uia {

inline constexpr HRESULT element_not_enabled = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT element_not_available = static_cast<HRESULT>(0x80040201);
inline constexpr HRESULT invalid_operation = static_cast<HRESULT>(0x80131509);

// Control types.
inline constexpr CONTROLTYPEID button_control = 50000;
inline constexpr CONTROLTYPEID combo_box_control = 50003;
inline constexpr CONTROLTYPEID hyperlink_control = 50005;
inline constexpr CONTROLTYPEID list_item_control = 50007;
inline constexpr CONTROLTYPEID progress_bar_control = 50012;
inline constexpr CONTROLTYPEID text_control = 50020;
inline constexpr CONTROLTYPEID list_control = 50008;

// Events.
inline constexpr EVENTID property_changed_event = 20004;
inline constexpr EVENTID focus_changed_event = 20005;
inline constexpr EVENTID live_region_changed_event = 20024;

// UIA_LiveSettingPropertyId's values.
inline constexpr int live_off = 0;
inline constexpr int live_polite = 1;

enum ExpandCollapseState {
  ExpandCollapseState_Collapsed = 0,
  ExpandCollapseState_Expanded = 1,
  ExpandCollapseState_PartiallyExpanded = 2,
  ExpandCollapseState_LeafNode = 3,
};

enum StructureChangeType {
  StructureChangeType_ChildAdded = 0,
  StructureChangeType_ChildRemoved = 1,
  StructureChangeType_ChildrenInvalidated = 2,
  StructureChangeType_ChildrenBulkAdded = 3,
  StructureChangeType_ChildrenBulkRemoved = 4,
  StructureChangeType_ChildrenReordered = 5,
};

enum NotificationKind {
  NotificationKind_ItemAdded = 0,
  NotificationKind_ItemRemoved = 1,
  NotificationKind_ActionCompleted = 2,
  NotificationKind_ActionAborted = 3,
  NotificationKind_Other = 4,
};

enum NotificationProcessing {
  NotificationProcessing_ImportantAll = 0,
  NotificationProcessing_ImportantMostRecent = 1,
  NotificationProcessing_All = 2,
  NotificationProcessing_MostRecent = 3,
  NotificationProcessing_CurrentThenMostRecent = 4,
};

// Windows 10 1709 and later only (not wine 8.0): looked up at run time.
using RaiseNotificationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple* provider, NotificationKind kind,
                                                NotificationProcessing processing, BSTR display_string,
                                                BSTR activity_id);
// Windows 8 and later (not wine 8.0): looked up at run time.
using DisconnectAllProviders = HRESULT(WINAPI*)();

// The client side, for the tests that read the window as a reader does.
DECLARE_HANDLE(HUIANODE);

enum TreeScope {
  TreeScope_Element = 0x1,
  TreeScope_Children = 0x2,
  TreeScope_Descendants = 0x4,
  TreeScope_Subtree = 0x7,
};

enum AutomationElementMode {
  AutomationElementMode_None = 0,
  AutomationElementMode_Full = 1,
};

enum ConditionType {
  ConditionType_True = 0,
  ConditionType_False = 1,
  ConditionType_Property = 2,
  ConditionType_And = 3,
  ConditionType_Or = 4,
  ConditionType_Not = 5,
};

struct UiaCondition {
  ConditionType ConditionType;
};

struct UiaCacheRequest {
  UiaCondition* pViewCondition;
  TreeScope Scope;
  PROPERTYID* pProperties;
  int cProperties;
  PATTERNID* pPatterns;
  int cPatterns;
  AutomationElementMode automationElementMode;
};

}  // namespace varnel::platform::windows::uia

extern "C" {
HRESULT WINAPI UiaHostProviderFromHwnd(HWND hwnd, IRawElementProviderSimple** provider);
LRESULT WINAPI UiaReturnRawElementProvider(HWND hwnd, WPARAM wparam, LPARAM lparam,
                                           IRawElementProviderSimple* provider);
BOOL WINAPI UiaClientsAreListening();
HRESULT WINAPI UiaDisconnectProvider(IRawElementProviderSimple* provider);
HRESULT WINAPI UiaRaiseAutomationEvent(IRawElementProviderSimple* provider, EVENTID id);
HRESULT WINAPI UiaRaiseAutomationPropertyChangedEvent(IRawElementProviderSimple* provider, PROPERTYID id,
                                                      VARIANT old_value, VARIANT new_value);
HRESULT WINAPI UiaRaiseStructureChangedEvent(IRawElementProviderSimple* provider,
                                             varnel::platform::windows::uia::StructureChangeType type,
                                             int* runtime_id, int runtime_id_length);

HRESULT WINAPI UiaNodeFromHandle(HWND hwnd, varnel::platform::windows::uia::HUIANODE* node);
BOOL WINAPI UiaNodeRelease(varnel::platform::windows::uia::HUIANODE node);
HRESULT WINAPI UiaGetPropertyValue(varnel::platform::windows::uia::HUIANODE node, PROPERTYID id,
                                   VARIANT* value);
HRESULT WINAPI UiaNavigate(varnel::platform::windows::uia::HUIANODE node, NavigateDirection direction,
                           varnel::platform::windows::uia::UiaCondition* condition,
                           varnel::platform::windows::uia::UiaCacheRequest* request,
                           SAFEARRAY** requested_data, BSTR* tree_structure);
HRESULT WINAPI UiaHUiaNodeFromVariant(VARIANT* value, varnel::platform::windows::uia::HUIANODE* node);
}

#ifndef __IInvokeProvider_INTERFACE_DEFINED__
#define __IInvokeProvider_INTERFACE_DEFINED__
MIDL_INTERFACE("54fcb24b-e18e-47a2-b4d3-eccbe77599a2")
IInvokeProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2)
#endif

#ifndef __IValueProvider_INTERFACE_DEFINED__
#define __IValueProvider_INTERFACE_DEFINED__
MIDL_INTERFACE("c7935180-6fb3-4201-b174-7df73adbf64a")
IValueProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR * result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * result) = 0;
};
__CRT_UUID_DECL(IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a)
#endif

#ifndef __IRangeValueProvider_INTERFACE_DEFINED__
#define __IRangeValueProvider_INTERFACE_DEFINED__
MIDL_INTERFACE("36dc7aef-33e6-4691-afe1-2be7274b3d33")
IRangeValueProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(double* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* result) = 0;
};
__CRT_UUID_DECL(IRangeValueProvider, 0x36dc7aef, 0x33e6, 0x4691, 0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d,
                0x33)
#endif

#ifndef __IExpandCollapseProvider_INTERFACE_DEFINED__
#define __IExpandCollapseProvider_INTERFACE_DEFINED__
MIDL_INTERFACE("d847d3a5-cab0-4a98-8c32-ecb45c59ad24")
IExpandCollapseProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
  virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(
      varnel::platform::windows::uia::ExpandCollapseState * result) = 0;
};
__CRT_UUID_DECL(IExpandCollapseProvider, 0xd847d3a5, 0xcab0, 0x4a98, 0x8c, 0x32, 0xec, 0xb4, 0x5c, 0x59, 0xad,
                0x24)
#endif

#ifndef __ISelectionProvider_INTERFACE_DEFINED__
#define __ISelectionProvider_INTERFACE_DEFINED__
MIDL_INTERFACE("fb8b03af-3bdf-48d4-bd36-1a65793be168")
ISelectionProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY * *result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL * result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL * result) = 0;
};
__CRT_UUID_DECL(ISelectionProvider, 0xfb8b03af, 0x3bdf, 0x48d4, 0xbd, 0x36, 0x1a, 0x65, 0x79, 0x3b, 0xe1,
                0x68)
#endif

#ifndef __ISelectionItemProvider_INTERFACE_DEFINED__
#define __ISelectionItemProvider_INTERFACE_DEFINED__
MIDL_INTERFACE("2acad808-b2d4-452d-a407-91ff1ad167b2")
ISelectionItemProvider : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL * result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple * *result) = 0;
};
__CRT_UUID_DECL(ISelectionItemProvider, 0x2acad808, 0xb2d4, 0x452d, 0xa4, 0x07, 0x91, 0xff, 0x1a, 0xd1, 0x67,
                0xb2)
#endif

#endif  // _WIN32
