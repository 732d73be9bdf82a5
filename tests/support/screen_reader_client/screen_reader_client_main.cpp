// Reads and drives the installer's window from another process, through the
// interfaces Windows screen readers use, for the end-to-end tests (which
// run it under wine beside the program, in the program's prefix):
//   varnel_screen_reader_client.exe dump
//       one line per MSAA element: role, name, value, states (tab between)
//   varnel_screen_reader_client.exe press <name>
//       the default action of the first element so named
//   varnel_screen_reader_client.exe select <name>
//       takes the selection and focus for the list item so named
//   varnel_screen_reader_client.exe watch
//       prints "watching", then a line per event of the window until it
//       goes: focus, name, value, live, state, reorder with the element's
//       role, name and value
//   varnel_screen_reader_client.exe uia
//       one line per UI Automation element (children indented by two
//       spaces): control type, name, automation id, then "focusable",
//       "focused" and "disabled" where they hold
//   varnel_screen_reader_client.exe children WINDOW FIRST OUT GO
//       reads the MSAA children of the window with handle WINDOW (decimal;
//       any window, a message-only one too) through an enumerator of its
//       own, a reset clone of the one the client hands out: FIRST of them,
//       then, once the file GO exists, the rest; writes the child ids of
//       each step to the file OUT, a line each, then "done"
// Text goes out as UTF-8. Exit code 0, or 1 with a line on what failed.
// The window is found by its title: the English one, or the one
// VARNEL_TEST_WINDOW_TITLE names for a program in another language.

// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on

#include <string>
#include <vector>

#include "platform/windows/ui_automation_api.h"

namespace {

namespace uia = varnel::platform::windows::uia;

void say(const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string utf8(const wchar_t* text, int length = -1) {
  if (text == nullptr) return "";
  if (length < 0) length = static_cast<int>(wcslen(text));
  if (length == 0) return "";
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

std::string take(BSTR text) {
  std::string result = text != nullptr ? utf8(text, static_cast<int>(SysStringLen(text))) : "";
  SysFreeString(text);
  return result;
}

VARIANT child(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::string role_word(long role) {
  switch (role) {
    case ROLE_SYSTEM_STATICTEXT: return "text";
    case ROLE_SYSTEM_PUSHBUTTON: return "button";
    case ROLE_SYSTEM_LINK: return "link";
    case ROLE_SYSTEM_COMBOBOX: return "combo box";
    case ROLE_SYSTEM_LISTITEM: return "list item";
    case ROLE_SYSTEM_PROGRESSBAR: return "progress bar";
    case ROLE_SYSTEM_ANIMATION: return "animation";
    case ROLE_SYSTEM_CLIENT: return "client";
    default: return "role " + std::to_string(role);
  }
}

std::string state_words(long state) {
  const std::pair<long, const char*> words[] = {
      {STATE_SYSTEM_FOCUSABLE, "focusable"},
      {STATE_SYSTEM_FOCUSED, "focused"},
      {STATE_SYSTEM_UNAVAILABLE, "unavailable"},
      {STATE_SYSTEM_EXPANDED, "expanded"},
      {STATE_SYSTEM_COLLAPSED, "collapsed"},
      {STATE_SYSTEM_SELECTED, "selected"},
      {STATE_SYSTEM_BUSY, "busy"},
  };
  std::string text;
  for (const auto& [bit, word] : words) {
    if ((state & bit) == 0) continue;
    if (!text.empty()) text += ",";
    text += word;
  }
  return text;
}

// "role<TAB>name<TAB>value<TAB>states" of child `id` of `object`.
std::string describe(IAccessible* object, long id) {
  VARIANT role, state;
  // A call that fails may leave them as they were.
  VariantInit(&role);
  VariantInit(&state);
  BSTR name = nullptr, value = nullptr;
  object->get_accRole(child(id), &role);
  object->get_accState(child(id), &state);
  object->get_accName(child(id), &name);
  object->get_accValue(child(id), &value);
  std::string line = role_word(role.vt == VT_I4 ? role.lVal : -1) + "\t" + take(name) + "\t" + take(value) +
                     "\t" + state_words(state.vt == VT_I4 ? state.lVal : 0);
  VariantClear(&role);
  VariantClear(&state);
  return line;
}

std::wstring window_title() {
  wchar_t title[256];
  DWORD length = GetEnvironmentVariableW(L"VARNEL_TEST_WINDOW_TITLE", title, 256);
  if (length == 0 || length >= 256) return L"Varnel Client Installer";
  return std::wstring(title, length);
}

HWND find_window() {
  const std::wstring title = window_title();
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (HWND window = FindWindowW(nullptr, title.c_str())) return window;
    Sleep(100);
  }
  return nullptr;
}

IAccessible* client_of(HWND window) {
  IAccessible* client = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&client)))) {
    return nullptr;
  }
  return client;
}

// The child ids of the client's elements, in reading order.
std::vector<long> children_of(IAccessible* client) {
  long count = 0;
  client->get_accChildCount(&count);
  std::vector<VARIANT> found(static_cast<std::size_t>(count));
  long got = 0;
  if (count == 0 || FAILED(AccessibleChildren(client, 0, count, found.data(), &got))) return {};
  std::vector<long> ids;
  for (long i = 0; i < got; ++i) {
    if (found[static_cast<std::size_t>(i)].vt == VT_I4)
      ids.push_back(found[static_cast<std::size_t>(i)].lVal);
    VariantClear(&found[static_cast<std::size_t>(i)]);
  }
  return ids;
}

// The child id of the first element named `name`, or 0.
long find_named(IAccessible* client, const std::string& name) {
  for (long id : children_of(client)) {
    BSTR text = nullptr;
    if (client->get_accName(child(id), &text) == S_OK && take(text) == name) return id;
  }
  return 0;
}

int dump(IAccessible* client) {
  BSTR name = nullptr;
  client->get_accName(child(CHILDID_SELF), &name);
  std::vector<long> ids = children_of(client);
  say("client\t" + take(name) + "\t" + std::to_string(ids.size()));
  for (long id : ids) say(describe(client, id));
  return 0;
}

int act(IAccessible* client, const std::string& command, const std::string& name) {
  long id = find_named(client, name);
  if (id == 0) {
    say("no element named " + name);
    return 1;
  }
  HRESULT result = command == "press"
                       ? client->accDoDefaultAction(child(id))
                       : client->accSelect(SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS, child(id));
  if (FAILED(result)) {
    say(command + " failed: " + std::to_string(static_cast<unsigned long>(result)));
    return 1;
  }
  say(command + "ed " + name);
  return 0;
}

HWND watched = nullptr;

void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG id, DWORD, DWORD) {
  if (window != watched || object != OBJID_CLIENT) return;
  const char* kind = nullptr;
  switch (event) {
    case EVENT_OBJECT_FOCUS: kind = "focus"; break;
    case EVENT_OBJECT_NAMECHANGE: kind = "name"; break;
    case EVENT_OBJECT_VALUECHANGE: kind = "value"; break;
    case EVENT_OBJECT_LIVEREGIONCHANGED: kind = "live"; break;
    case EVENT_OBJECT_STATECHANGE: kind = "state"; break;
    case EVENT_OBJECT_REORDER: say("reorder"); return;
    default: return;
  }
  IAccessible* source = nullptr;
  VARIANT which;
  VariantInit(&which);
  if (FAILED(AccessibleObjectFromEvent(window, object, id, &source, &which)) || source == nullptr) {
    say(std::string(kind) + "\t(gone)");
    return;
  }
  say(std::string(kind) + "\t" + describe(source, which.vt == VT_I4 ? which.lVal : CHILDID_SELF));
  source->Release();
}

int watch(HWND window) {
  watched = window;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                                       &on_event, process, 0, WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr) {
    say("no event hook");
    return 1;
  }
  say("watching");
  while (IsWindow(window)) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  UnhookWinEvent(hook);
  return 0;
}

std::string node_string(uia::HUIANODE node, PROPERTYID property) {
  VARIANT value;
  VariantInit(&value);
  std::string text;
  if (SUCCEEDED(UiaGetPropertyValue(node, property, &value)) && value.vt == VT_BSTR) {
    text = utf8(value.bstrVal, static_cast<int>(SysStringLen(value.bstrVal)));
  }
  VariantClear(&value);
  return text;
}

long node_number(uia::HUIANODE node, PROPERTYID property) {
  VARIANT value;
  VariantInit(&value);
  long number = -1;
  if (SUCCEEDED(UiaGetPropertyValue(node, property, &value))) {
    if (value.vt == VT_I4) number = value.lVal;
    if (value.vt == VT_BOOL) number = value.boolVal == VARIANT_TRUE ? 1 : 0;
  }
  VariantClear(&value);
  return number;
}

// The node UiaNavigate finds from `node` in `direction`, or null.
uia::HUIANODE navigate(uia::HUIANODE node, NavigateDirection direction) {
  uia::UiaCondition every{uia::ConditionType_True};
  uia::UiaCacheRequest request{&every, uia::TreeScope_Element,         nullptr, 0, nullptr,
                               0,      uia::AutomationElementMode_Full};
  SAFEARRAY* data = nullptr;
  BSTR structure = nullptr;
  uia::HUIANODE found = nullptr;
  if (SUCCEEDED(UiaNavigate(node, direction, &every, &request, &data, &structure)) && data != nullptr) {
    LONG index[2] = {0, 0};
    VARIANT first;
    VariantInit(&first);
    if (SUCCEEDED(SafeArrayGetElement(data, index, &first))) UiaHUiaNodeFromVariant(&first, &found);
    // The node holds its own reference; the element copied out of the array
    // holds another, and the array a third.
    VariantClear(&first);
    SafeArrayDestroy(data);
  }
  SysFreeString(structure);
  return found;
}

void print_uia(uia::HUIANODE node, const std::string& indent) {
  for (uia::HUIANODE current = navigate(node, NavigateDirection_FirstChild); current != nullptr;) {
    std::string line = indent + std::to_string(node_number(current, UIA_ControlTypePropertyId)) + "\t" +
                       node_string(current, UIA_NamePropertyId) + "\t" +
                       node_string(current, UIA_AutomationIdPropertyId) + "\t";
    if (node_number(current, UIA_IsKeyboardFocusablePropertyId) == 1) line += "focusable,";
    if (node_number(current, UIA_HasKeyboardFocusPropertyId) == 1) line += "focused,";
    if (node_number(current, UIA_IsEnabledPropertyId) == 0) line += "disabled,";
    if (line.ends_with(",")) line.pop_back();
    say(line);
    if (indent.empty()) print_uia(current, indent + "  ");
    uia::HUIANODE next = navigate(current, NavigateDirection_NextSibling);
    UiaNodeRelease(current);
    current = next;
  }
}

int read_uia(HWND window) {
  uia::HUIANODE root = nullptr;
  if (FAILED(UiaNodeFromHandle(window, &root)) || root == nullptr) {
    say("no UI Automation node for the window");
    return 1;
  }
  print_uia(root, "");
  UiaNodeRelease(root);
  return 0;
}

void append_line(const std::wstring& file, const std::string& line) {
  HANDLE out = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
}

// One step of an enumeration: the ids of up to `wanted` children, as a line.
std::string next_children(IEnumVARIANT* enumerator, ULONG wanted) {
  std::vector<VARIANT> found(wanted);
  ULONG got = 0;
  std::string line = "ids";
  if (wanted > 0 && SUCCEEDED(enumerator->Next(wanted, found.data(), &got))) {
    for (ULONG i = 0; i < got; ++i) {
      if (found[i].vt == VT_I4) line.append(" ").append(std::to_string(found[i].lVal));
      VariantClear(&found[i]);
    }
  }
  return line;
}

// A COM client that wants a position of its own clones the enumerator it
// is given: the one the client hands out is shared by every process that
// asks for it.
int read_children(HWND window, ULONG first, const std::wstring& out, const std::wstring& go) {
  IAccessible* client = client_of(window);
  if (client == nullptr) {
    append_line(out, "no MSAA client object");
    return 1;
  }
  long count = 0;
  client->get_accChildCount(&count);
  IEnumVARIANT* given = nullptr;
  IEnumVARIANT* own = nullptr;
  if (FAILED(client->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&given))) ||
      FAILED(given->Clone(&own)) || own == nullptr) {
    append_line(out, "no enumerator of its own");
    if (given != nullptr) given->Release();
    client->Release();
    return 1;
  }
  given->Release();
  own->Reset();
  append_line(out, next_children(own, first));
  while (GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(10);
  append_line(out, next_children(own, static_cast<ULONG>(count) + 1));
  append_line(out, "done");
  own->Release();
  client->Release();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::string command = utf8(argv[1]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (command == "children" && argc >= 6) {
    HWND given = reinterpret_cast<HWND>(static_cast<INT_PTR>(_wtoi64(argv[2])));
    int status = read_children(given, static_cast<ULONG>(_wtoi(argv[3])), argv[4], argv[5]);
    CoUninitialize();
    return status;
  }
  HWND window = find_window();
  if (window == nullptr) {
    say("no window titled " + utf8(window_title().c_str()));
    return 1;
  }
  if (command == "watch") return watch(window);
  if (command == "uia") return read_uia(window);
  IAccessible* client = client_of(window);
  if (client == nullptr) {
    say("no MSAA client object");
    return 1;
  }
  int status = 2;
  if (command == "dump") status = dump(client);
  if ((command == "press" || command == "select") && argc >= 3) status = act(client, command, utf8(argv[2]));
  client->Release();
  CoUninitialize();
  return status;
}
