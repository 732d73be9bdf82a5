// The window's UI Automation providers, called directly as UI Automation
// calls them: wine 8.0's client side offers no Invoke, no events and no
// rectangles, so this is where those are tested. A hidden window and a tree
// filled by hand. Windows only (the test file compiles to nothing elsewhere);
// under wine in the Windows build.

#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/screen_readers_uia.h"
#include "support/screen_reader_fixture.h"

namespace varnel {
namespace {

using accessibility::Request;
using platform::windows::make_uia_root;
using platform::windows::ReaderLink;
using testing::HiddenWindow;
using testing::sample_tree;
namespace uia = platform::windows::uia;

// A COM reference that is released at the end of the scope.
template <typename Interface>
class Ref {
 public:
  Ref() = default;
  explicit Ref(Interface* object) : object_(object) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (object_ != nullptr) object_->Release();
  }
  Interface* operator->() const { return object_; }
  Interface* get() const { return object_; }
  Interface** out() { return &object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  Interface* object_ = nullptr;
};

template <typename Wanted, typename Interface>
Ref<Wanted> query(Interface* object) {
  Ref<Wanted> wanted;
  if (object != nullptr) object->QueryInterface(__uuidof(Wanted), reinterpret_cast<void**>(wanted.out()));
  return wanted;
}

std::wstring string_property(IRawElementProviderSimple* provider, PROPERTYID id) {
  VARIANT value;
  EXPECT_EQ(provider->GetPropertyValue(id, &value), S_OK);
  std::wstring text = value.vt == VT_BSTR ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : L"";
  VariantClear(&value);
  return text;
}

int int_property(IRawElementProviderSimple* provider, PROPERTYID id) {
  VARIANT value;
  EXPECT_EQ(provider->GetPropertyValue(id, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  return value.vt == VT_I4 ? value.lVal : -1;
}

bool bool_property(IRawElementProviderSimple* provider, PROPERTYID id) {
  VARIANT value;
  EXPECT_EQ(provider->GetPropertyValue(id, &value), S_OK);
  EXPECT_EQ(value.vt, VT_BOOL);
  return value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE;
}

std::string automation_id(IRawElementProviderFragment* fragment) {
  auto simple = query<IRawElementProviderSimple>(fragment);
  if (!simple) return "";
  std::wstring id = string_property(simple.get(), UIA_AutomationIdPropertyId);
  return std::string(id.begin(), id.end());
}

class UiaTest : public ::testing::Test {
 protected:
  UiaTest()
      : tree_(std::make_shared<accessibility::SharedTree>()),
        link_(std::make_shared<ReaderLink>(window_.handle(), tree_, L"Varnel Client Installer")),
        root_(make_uia_root(link_)) {
    tree_->publish(sample_tree());
  }

  // The fragment of element `id`, found by walking the tree from the root as
  // UI Automation does.
  Ref<IRawElementProviderFragment> fragment(const std::string& id) {
    std::vector<IRawElementProviderFragment*> pending;
    auto root = query<IRawElementProviderFragment>(root_.get());
    IRawElementProviderFragment* first = nullptr;
    root->Navigate(NavigateDirection_FirstChild, &first);
    if (first != nullptr) pending.push_back(first);
    Ref<IRawElementProviderFragment> found;
    while (!pending.empty()) {
      IRawElementProviderFragment* current = pending.back();
      pending.pop_back();
      IRawElementProviderFragment* next = nullptr;
      current->Navigate(NavigateDirection_NextSibling, &next);
      if (next != nullptr) pending.push_back(next);
      IRawElementProviderFragment* child = nullptr;
      current->Navigate(NavigateDirection_FirstChild, &child);
      if (child != nullptr) pending.push_back(child);
      if (!found && automation_id(current) == id) {
        *found.out() = current;
      } else {
        current->Release();
      }
    }
    EXPECT_TRUE(found) << id;
    return found;
  }

  HiddenWindow window_;
  std::shared_ptr<accessibility::SharedTree> tree_;
  std::shared_ptr<ReaderLink> link_;
  Ref<IRawElementProviderSimple> root_;
};

TEST_F(UiaTest, TheRootHoldsTheElementsAndTheComboBoxItsOpenList) {
  auto root = query<IRawElementProviderFragment>(root_.get());
  std::vector<std::string> top_level;
  Ref<IRawElementProviderFragment> current;
  ASSERT_EQ(root->Navigate(NavigateDirection_FirstChild, current.out()), S_OK);
  while (current) {
    top_level.push_back(automation_id(current.get()));
    Ref<IRawElementProviderFragment> next;
    ASSERT_EQ(current->Navigate(NavigateDirection_NextSibling, next.out()), S_OK);
    std::swap(*current.out(), *next.out());
  }
  EXPECT_EQ(top_level, (std::vector<std::string>{"title", "change_folder", "version", "action", "status",
                                                 "spinner", "progress", "privacy"}));

  auto version = fragment("version");
  Ref<IRawElementProviderFragment> first, last, parent, previous;
  ASSERT_EQ(version->Navigate(NavigateDirection_FirstChild, first.out()), S_OK);
  ASSERT_EQ(version->Navigate(NavigateDirection_LastChild, last.out()), S_OK);
  EXPECT_EQ(automation_id(first.get()), "version/1.21.1");
  EXPECT_EQ(automation_id(last.get()), "version/1.20.4");
  ASSERT_EQ(last->Navigate(NavigateDirection_Parent, parent.out()), S_OK);
  EXPECT_EQ(automation_id(parent.get()), "version");
  ASSERT_EQ(first->Navigate(NavigateDirection_PreviousSibling, previous.out()), S_OK);
  EXPECT_FALSE(previous);

  // A top-level element's parent is the root, which the window hosts.
  Ref<IRawElementProviderFragment> up;
  ASSERT_EQ(fragment("title")->Navigate(NavigateDirection_Parent, up.out()), S_OK);
  EXPECT_TRUE(query<IRawElementProviderFragmentRoot>(up.get()));
  Ref<IRawElementProviderSimple> host;
  EXPECT_EQ(root_->get_HostRawElementProvider(host.out()), S_OK);
  EXPECT_TRUE(host);
}

TEST_F(UiaTest, EachElementHasItsProperties) {
  struct Case {
    std::string id;
    int control_type;
    std::wstring name;
    bool focusable;
    bool focused;
    bool enabled;
    int live;
    // What a busy element is doing, in the window's language.
    std::wstring item_status = L"";
  };
  const Case cases[] = {
      {"title", uia::text_control, L"Varnel Client", false, false, true, uia::live_off},
      {"change_folder", uia::button_control, L"Change folder…", true, false, true, uia::live_off},
      {"version", uia::combo_box_control, L"Minecraft version", true, true, true, uia::live_off},
      {"version/1.20.4", uia::list_item_control, L"1.20.4", false, false, true, uia::live_off},
      {"action", uia::button_control, L"Install", true, false, false, uia::live_off},
      {"status", uia::text_control, L"Downloading mods… (3/12)", false, false, true, uia::live_polite},
      {"spinner", uia::progress_bar_control, L"Working", false, false, true, uia::live_off, L"Working"},
      {"progress", uia::progress_bar_control, L"Progress", false, false, true, uia::live_off},
      {"privacy", uia::hyperlink_control, L"Privacy Policy", true, false, true, uia::live_off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto element = query<IRawElementProviderSimple>(fragment(c.id).get());
    ASSERT_TRUE(element);
    EXPECT_EQ(int_property(element.get(), UIA_ControlTypePropertyId), c.control_type);
    EXPECT_EQ(string_property(element.get(), UIA_NamePropertyId), c.name);
    EXPECT_EQ(string_property(element.get(), UIA_AutomationIdPropertyId),
              std::wstring(c.id.begin(), c.id.end()));
    EXPECT_EQ(bool_property(element.get(), UIA_IsKeyboardFocusablePropertyId), c.focusable);
    EXPECT_EQ(bool_property(element.get(), UIA_HasKeyboardFocusPropertyId), c.focused);
    EXPECT_EQ(bool_property(element.get(), UIA_IsEnabledPropertyId), c.enabled);
    EXPECT_EQ(int_property(element.get(), UIA_LiveSettingPropertyId), c.live);
    EXPECT_EQ(string_property(element.get(), UIA_ItemStatusPropertyId), c.item_status);
    ProviderOptions options{};
    ASSERT_EQ(element->get_ProviderOptions(&options), S_OK);
    EXPECT_EQ(options, ProviderOptions_ServerSideProvider) << "COM threading hangs wine 8.0";
  }
}

TEST_F(UiaTest, EachRoleOffersItsPatterns) {
  const std::vector<PATTERNID> patterns = {UIA_InvokePatternId,        UIA_ExpandCollapsePatternId,
                                           UIA_SelectionPatternId,     UIA_ValuePatternId,
                                           UIA_SelectionItemPatternId, UIA_RangeValuePatternId};
  struct Case {
    std::string id;
    std::vector<PATTERNID> offered;
  };
  const Case cases[] = {
      {"title", {}},
      {"change_folder", {UIA_InvokePatternId}},
      {"privacy", {UIA_InvokePatternId}},
      {"version", {UIA_ExpandCollapsePatternId, UIA_SelectionPatternId, UIA_ValuePatternId}},
      {"version/1.20.4", {UIA_SelectionItemPatternId}},
      {"progress", {UIA_RangeValuePatternId}},
      {"spinner", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto element = query<IRawElementProviderSimple>(fragment(c.id).get());
    for (PATTERNID pattern : patterns) {
      Ref<IUnknown> provider;
      ASSERT_EQ(element->GetPatternProvider(pattern, provider.out()), S_OK);
      bool expected = std::find(c.offered.begin(), c.offered.end(), pattern) != c.offered.end();
      EXPECT_EQ(static_cast<bool>(provider), expected) << pattern;
    }
  }
}

TEST_F(UiaTest, PatternsReportTheElementsState) {
  auto version = fragment("version");
  uia::ExpandCollapseState state{};
  ASSERT_EQ(query<IExpandCollapseProvider>(version.get())->get_ExpandCollapseState(&state), S_OK);
  EXPECT_EQ(state, uia::ExpandCollapseState_Expanded);
  BSTR value = nullptr;
  ASSERT_EQ(query<IValueProvider>(version.get())->get_Value(&value), S_OK);
  EXPECT_EQ(std::wstring(value), L"1.21.1 (recommended)");
  SysFreeString(value);

  SAFEARRAY* selection = nullptr;
  ASSERT_EQ(query<ISelectionProvider>(version.get())->GetSelection(&selection), S_OK);
  LONG upper = -1;
  SafeArrayGetUBound(selection, 1, &upper);
  ASSERT_EQ(upper, 0) << "exactly one entry chosen";
  LONG index = 0;
  IUnknown* chosen = nullptr;
  SafeArrayGetElement(selection, &index, &chosen);
  EXPECT_EQ(automation_id(query<IRawElementProviderFragment>(chosen).get()), "version/1.21.1");
  chosen->Release();
  SafeArrayDestroy(selection);

  BOOL selected = TRUE;
  auto other = query<ISelectionItemProvider>(fragment("version/1.20.4").get());
  ASSERT_EQ(other->get_IsSelected(&selected), S_OK);
  EXPECT_FALSE(selected);
  Ref<IRawElementProviderSimple> container;
  ASSERT_EQ(other->get_SelectionContainer(container.out()), S_OK);
  EXPECT_EQ(string_property(container.get(), UIA_AutomationIdPropertyId), L"version");

  auto progress = query<IRangeValueProvider>(fragment("progress").get());
  double number = 0;
  ASSERT_EQ(progress->get_Value(&number), S_OK);
  EXPECT_EQ(number, 42.0);
  ASSERT_EQ(progress->get_Maximum(&number), S_OK);
  EXPECT_EQ(number, 100.0);
  BOOL read_only = FALSE;
  ASSERT_EQ(progress->get_IsReadOnly(&read_only), S_OK);
  EXPECT_TRUE(read_only);
  EXPECT_EQ(progress->SetValue(10.0), uia::invalid_operation);
}

TEST_F(UiaTest, ActionsBecomeRequestsForTheNextFrame) {
  EXPECT_EQ(query<IInvokeProvider>(fragment("change_folder").get())->Invoke(), S_OK);
  EXPECT_EQ(query<IInvokeProvider>(fragment("privacy").get())->Invoke(), S_OK);
  EXPECT_EQ(query<IInvokeProvider>(fragment("action").get())->Invoke(), uia::element_not_enabled);
  EXPECT_EQ(query<IExpandCollapseProvider>(fragment("version").get())->Collapse(), S_OK);
  EXPECT_EQ(query<IExpandCollapseProvider>(fragment("version").get())->Expand(), S_OK);
  EXPECT_EQ(query<ISelectionItemProvider>(fragment("version/1.20.4").get())->Select(), S_OK);
  EXPECT_EQ(fragment("privacy")->SetFocus(), S_OK);
  EXPECT_EQ(fragment("title")->SetFocus(), uia::invalid_operation);

  const std::vector<std::pair<Request::Kind, std::string>> expected = {
      {Request::Kind::invoke, "change_folder"},  {Request::Kind::invoke, "privacy"},
      {Request::Kind::collapse, "version"},      {Request::Kind::expand, "version"},
      {Request::Kind::select, "version/1.20.4"}, {Request::Kind::focus, "privacy"},
  };
  std::vector<std::pair<Request::Kind, std::string>> requests;
  for (const Request& request : tree_->take_requests()) requests.emplace_back(request.kind, request.id);
  EXPECT_EQ(requests, expected);
}

TEST_F(UiaTest, RectanglesAreInScreenPixels) {
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window_.handle(), &origin));
  ASSERT_NE(origin.x, 0);
  UiaRect rect{};
  ASSERT_EQ(fragment("action")->get_BoundingRectangle(&rect), S_OK);
  EXPECT_EQ(rect.left, origin.x + 300.0);
  EXPECT_EQ(rect.top, origin.y + 260.0);
  EXPECT_EQ(rect.width, 160.0);
  EXPECT_EQ(rect.height, 36.0);

  auto root = query<IRawElementProviderFragmentRoot>(root_.get());
  Ref<IRawElementProviderFragment> hit;
  ASSERT_EQ(root->ElementProviderFromPoint(origin.x + 130.0, origin.y + 220.0, hit.out()), S_OK);
  EXPECT_EQ(automation_id(hit.get()), "version/1.20.4") << "the open list lies over the link";
  Ref<IRawElementProviderFragment> focus;
  ASSERT_EQ(root->GetFocus(focus.out()), S_OK);
  EXPECT_EQ(automation_id(focus.get()), "version");
}

// Screens left of or above the main one have negative coordinates: a point
// there lies in the pixel below it, not the one nearer zero.
TEST_F(UiaTest, APointOnAScreenLeftOfTheMainOneFindsThePixelItLiesIn) {
  // The window so placed that its action button (client x 300 to 460)
  // starts 10 pixels left of the screen's corner.
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window_.handle(), &origin));
  RECT frame;
  ASSERT_TRUE(GetWindowRect(window_.handle(), &frame));
  ASSERT_TRUE(SetWindowPos(window_.handle(), nullptr, frame.left - origin.x - 310, frame.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  origin = {0, 0};
  ASSERT_TRUE(ClientToScreen(window_.handle(), &origin));
  ASSERT_EQ(origin.x, -310);

  struct Case {
    double x;
    std::string expected;
  };
  const Case cases[] = {{-10.5, ""}, {-9.5, "action"}, {-0.5, "action"}};
  auto root = query<IRawElementProviderFragmentRoot>(root_.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Ref<IRawElementProviderFragment> hit;
    ASSERT_EQ(root->ElementProviderFromPoint(c.x, origin.y + 270.0, hit.out()), S_OK);
    EXPECT_EQ(automation_id(hit.get()), c.expected);
  }
}

TEST_F(UiaTest, RuntimeIdentifiersAreStablePerElementAndDistinct) {
  auto runtime_id = [&](const std::string& id) {
    SAFEARRAY* ids = nullptr;
    EXPECT_EQ(fragment(id)->GetRuntimeId(&ids), S_OK);
    std::vector<int> numbers;
    LONG upper = -1;
    SafeArrayGetUBound(ids, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
      int number = 0;
      SafeArrayGetElement(ids, &i, &number);
      numbers.push_back(number);
    }
    SafeArrayDestroy(ids);
    return numbers;
  };
  auto action = runtime_id("action");
  ASSERT_EQ(action.size(), 2U);
  EXPECT_EQ(action[0], UiaAppendRuntimeId);
  EXPECT_NE(action, runtime_id("status"));
  tree_->publish(sample_tree());
  EXPECT_EQ(action, runtime_id("action"));
}

TEST_F(UiaTest, AnElementThatWentAndAClosedWindowAreNoLongerAvailable) {
  auto item = query<IRawElementProviderSimple>(fragment("version/1.20.4").get());
  auto button = query<IRawElementProviderSimple>(fragment("change_folder").get());
  auto version = query<IExpandCollapseProvider>(fragment("version").get());
  accessibility::Tree closed = sample_tree();
  std::erase_if(closed.elements, [](const auto& e) { return e.role == accessibility::Role::list_item; });
  tree_->publish(closed);
  VARIANT value;
  EXPECT_EQ(item->GetPropertyValue(UIA_NamePropertyId, &value), uia::element_not_available);
  EXPECT_EQ(query<ISelectionItemProvider>(item.get())->Select(), uia::element_not_available);
  EXPECT_EQ(button->GetPropertyValue(UIA_NamePropertyId, &value), S_OK);
  VariantClear(&value);

  link_->alive = false;
  EXPECT_EQ(button->GetPropertyValue(UIA_NamePropertyId, &value), uia::element_not_available);
  EXPECT_EQ(query<IInvokeProvider>(button.get())->Invoke(), uia::element_not_available);
  // A reader that reads the answer without looking at the error finds a
  // closed list, not what lay in its memory.
  auto state = uia::ExpandCollapseState_Expanded;
  EXPECT_EQ(version->get_ExpandCollapseState(&state), uia::element_not_available);
  EXPECT_EQ(state, uia::ExpandCollapseState_Collapsed);
  Ref<IRawElementProviderFragment> first;
  EXPECT_EQ(
      query<IRawElementProviderFragment>(root_.get())->Navigate(NavigateDirection_FirstChild, first.out()),
      uia::element_not_available);
  EXPECT_TRUE(tree_->take_requests().empty());
}

}  // namespace
}  // namespace varnel
#endif  // _WIN32
