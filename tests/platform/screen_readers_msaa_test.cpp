// The window's MSAA client object as a screen reader in the same process
// sees it: a hidden window, a tree filled by hand, and the object fetched
// the way readers fetch it (WM_GETOBJECT through AccessibleObjectFromWindow).
// Windows only (the test file compiles to nothing elsewhere); under wine in
// the Windows build.

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <oleacc.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screen_readers.h"
#include "support/screen_reader_fixture.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace varnel {
namespace {

using accessibility::Request;
using testing::HiddenWindow;
using testing::read_text;
using testing::sample_tree;
using testing::TempDir;
using testing::write_text;

// Wraps a child id in the VT_I4 variant by which IAccessible methods take their target.
// CHILDID_SELF addresses the client object itself, and the ids from children() address its
// elements. The variant owns no memory, so nobody has to clear it.
VARIANT child(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

// Converts UTF-8 in two passes: the first call has no output buffer and returns the length in
// UTF-16 units, the second fills a string of that size. The length is passed explicitly, so no
// terminator is counted. The "…" in the sample names, for example, is three bytes going in and one
// unit coming out. For empty text both calls return 0 and the result is empty.
std::wstring wide(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

// Consumes the BSTR: the text is copied first and then freed, so the caller's pointer dangles
// afterwards. Null counts as empty text, which lets a call that answers without a string be
// compared with L"".
std::wstring take(BSTR text) {
  std::wstring result = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return result;
}

class MsaaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = std::make_shared<accessibility::SharedTree>();
    tree_->publish(sample_tree());
    // From here until access_ is reset, the window answers readers with the object built over
    // tree_. The fetch below has to come after this step, because an unattached window hands out
    // the system's own object.
    access_ = platform::attach_screen_readers(window_.handle(), tree_);
    // OBJID_CLIENT is a negative LONG while the parameter is a DWORD, hence the cast.
    ASSERT_EQ(AccessibleObjectFromWindow(window_.handle(), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                         reinterpret_cast<void**>(&client_)),
              S_OK);
    ASSERT_NE(client_, nullptr);
  }
  // GoogleTest runs this even when an assertion in SetUp failed, so client_ may still be null
  // here. The window is a member and outlives both steps.
  void TearDown() override {
    if (client_ != nullptr) client_->Release();
    access_.reset();
  }

  // The child id a reader finds for the sample tree's element `id`: the
  // enumerated child with its name.
  long child_of(const std::string& id) const {
    std::wstring name;
    // The name comes from a newly built sample tree and not from tree_, so an element missing from
    // the current frame still has a name to look for, and the search below then reports it as
    // absent. The first child with that name wins, so an element looked up here needs a name of
    // its own.
    for (const auto& element : sample_tree().elements) {
      if (element.id == id) name = wide(element.name);
    }
    for (long child_id : children()) {
      BSTR text = nullptr;
      if (client_->get_accName(child(child_id), &text) == S_OK && take(text) == name) return child_id;
    }
    // A fatal assertion needs a function returning void, so the failure is recorded and -1
    // returned. The calling test goes on with that id.
    ADD_FAILURE() << "no child for " << id;
    return -1;
  }

  // Lists the child ids of the current frame in the order the object enumerates them. The count is
  // asked first to size the buffer, and got must equal it, so the count and the enumeration cannot
  // disagree unnoticed. The checks are EXPECT because the function returns a value; after a failed
  // count the list is simply empty.
  std::vector<long> children() const {
    long count = 0;
    EXPECT_EQ(client_->get_accChildCount(&count), S_OK);
    std::vector<VARIANT> found(static_cast<std::size_t>(count));
    long got = 0;
    EXPECT_EQ(AccessibleChildren(client_, 0, count, found.data(), &got), S_OK);
    EXPECT_EQ(got, count);
    std::vector<long> ids;
    for (long i = 0; i < got; ++i) {
      // VT_I4 marks a simple child, known by its id alone. A child with an object of its own would
      // come as VT_DISPATCH, and then lVal would be no id.
      EXPECT_EQ(found[static_cast<std::size_t>(i)].vt, VT_I4);
      ids.push_back(found[static_cast<std::size_t>(i)].lVal);
    }
    return ids;
  }

  // Calls from readers in other processes arrive through this thread's
  // messages: they are answered while waiting, for up to a minute (wine
  // starts a program slowly on a busy machine).
  static bool answer_readers_until(const std::function<bool()>& done) {
    const ULONGLONG give_up = GetTickCount64() + 60'000;
    while (!done()) {
      if (GetTickCount64() > give_up) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return true;
  }

  // Members are destroyed in reverse order, so the window goes last, after the tree and the
  // attachment that were set up on it.
  HiddenWindow window_;
  std::shared_ptr<accessibility::SharedTree> tree_;
  std::unique_ptr<platform::ScreenReaderAccess> access_;
  // The one reference SetUp takes and TearDown releases. Tests borrow it and must not release it
  // themselves.
  IAccessible* client_ = nullptr;
};

TEST_F(MsaaTest, TheClientIsNamedAfterTheWindowAndHoldsEveryElement) {
  BSTR name = nullptr;
  ASSERT_EQ(client_->get_accName(child(CHILDID_SELF), &name), S_OK);
  EXPECT_EQ(take(name), L"Varnel Client Installer");
  VARIANT role;
  ASSERT_EQ(client_->get_accRole(child(CHILDID_SELF), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);

  // Every element, in reading order.
  std::vector<std::wstring> names;
  // The MSAA tree is flat: the entries of the open list are children of the client just like the
  // combo box they belong to. Comparing the whole list of names therefore checks order and
  // completeness at once.
  for (long id : children()) {
    BSTR text = nullptr;
    ASSERT_EQ(client_->get_accName(child(id), &text), S_OK);
    names.push_back(take(text));
  }
  std::vector<std::wstring> expected;
  for (const auto& element : sample_tree().elements) expected.push_back(wide(element.name));
  EXPECT_EQ(names, expected);

  IDispatch* element = nullptr;
  // Two answers are told apart here: S_FALSE with a null object means that the id exists but has
  // no object of its own, while E_INVALIDARG below means that no element has the id.
  EXPECT_EQ(client_->get_accChild(child(child_of("title")), &element), S_FALSE)
      << "elements are simple children";
  EXPECT_EQ(element, nullptr);
  EXPECT_EQ(client_->get_accChild(child(1000), &element), E_INVALIDARG);
}

TEST_F(MsaaTest, EachElementHasItsRoleStateNameValueAndDefaultAction) {
  struct Case {
    std::string id;
    long role;
    long state;
    std::wstring name;
    std::wstring value;
    std::wstring action;
  };
  const Case cases[] = {
      {"title", ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY, L"Varnel Client", L"", L""},
      {"change_folder", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_FOCUSABLE, L"Change folder…", L"", L"Press"},
      {"version", ROLE_SYSTEM_COMBOBOX, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED | STATE_SYSTEM_EXPANDED,
       L"Minecraft version", L"1.21.1 (recommended)", L"Close"},
      {"version/1.21.1", ROLE_SYSTEM_LISTITEM, STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_SELECTED,
       L"1.21.1 (recommended)", L"", L"Select"},
      {"version/1.20.4", ROLE_SYSTEM_LISTITEM, STATE_SYSTEM_SELECTABLE, L"1.20.4", L"", L"Select"},
      {"action", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_UNAVAILABLE, L"Install", L"",
       L"Drücken"},
      {"status", ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_READONLY, L"Downloading mods… (3/12)", L"", L""},
      {"spinner", ROLE_SYSTEM_ANIMATION, STATE_SYSTEM_READONLY | STATE_SYSTEM_BUSY, L"Working", L"", L""},
      {"progress", ROLE_SYSTEM_PROGRESSBAR, STATE_SYSTEM_READONLY, L"Progress", L"42%", L""},
      {"privacy", ROLE_SYSTEM_LINK, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_LINKED, L"Privacy Policy", L"",
       L"Jump"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    VARIANT id = child(child_of(c.id));
    VARIANT role;
    ASSERT_EQ(client_->get_accRole(id, &role), S_OK);
    EXPECT_EQ(role.lVal, c.role);
    VARIANT state;
    ASSERT_EQ(client_->get_accState(id, &state), S_OK);
    EXPECT_EQ(state.lVal, c.state);
    BSTR text = nullptr;
    ASSERT_EQ(client_->get_accName(id, &text), S_OK);
    EXPECT_EQ(take(text), c.name);
    EXPECT_EQ(client_->get_accValue(id, &text), c.value.empty() ? S_FALSE : S_OK);
    EXPECT_EQ(take(text), c.value);
    EXPECT_EQ(client_->get_accDefaultAction(id, &text), c.action.empty() ? S_FALSE : S_OK);
    EXPECT_EQ(take(text), c.action);
  }
}

TEST_F(MsaaTest, LocationsAreInScreenPixels) {
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window_.handle(), &origin));
  // The hidden window stands away from the screen's corner, so that client
  // and screen coordinates differ.
  ASSERT_NE(origin.x, 0);
  ASSERT_NE(origin.y, 0);
  long left = 0, top = 0, width = 0, height = 0;
  ASSERT_EQ(client_->accLocation(&left, &top, &width, &height, child(child_of("action"))), S_OK);
  // The tree keeps rectangles in client pixels and the object adds the client area's origin. The
  // button lies at 300, 260 in the client, so with an origin of 50, 80 it would be reported at
  // 350, 340; its size stays the same.
  EXPECT_EQ(left, origin.x + 300);
  EXPECT_EQ(top, origin.y + 260);
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 36);

  RECT client_rect;
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height expected
  // below.
  ASSERT_TRUE(GetClientRect(window_.handle(), &client_rect));
  ASSERT_EQ(client_->accLocation(&left, &top, &width, &height, child(CHILDID_SELF)), S_OK);
  EXPECT_EQ(left, origin.x);
  EXPECT_EQ(top, origin.y);
  EXPECT_EQ(width, client_rect.right);
  EXPECT_EQ(height, client_rect.bottom);
}

TEST_F(MsaaTest, HitTestFindsTheElementUnderAScreenPoint) {
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window_.handle(), &origin));
  struct Case {
    long x, y;  // client pixels
    long expected;
  };
  // The button covers x 300 to 460 and y 260 to 296, so 310, 270 lies inside it. The point 5, 590
  // is within the client area but on no element, and then the client itself is the answer rather
  // than nothing.
  const Case cases[] = {
      {310, 270, child_of("action")},
      // The open list lies over the footer's link: the item wins.
      {130, 220, child_of("version/1.20.4")},
      {5, 590, CHILDID_SELF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    VARIANT hit;
    ASSERT_EQ(client_->accHitTest(origin.x + c.x, origin.y + c.y, &hit), S_OK);
    ASSERT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(hit.lVal, c.expected);
  }
  // A point 20 pixels up and left of the client's origin is outside the object. That is S_FALSE
  // with an empty variant, unlike the CHILDID_SELF for a bare spot inside.
  VARIANT outside;
  EXPECT_EQ(client_->accHitTest(origin.x - 20, origin.y - 20, &outside), S_FALSE);
  EXPECT_EQ(outside.vt, VT_EMPTY);
}

TEST_F(MsaaTest, NavigationFollowsReadingOrder) {
  const long title = child_of("title");
  const long change_folder = child_of("change_folder");
  const long privacy = child_of("privacy");
  // The field to counts only with S_OK; with S_FALSE the loop checks for an empty variant instead.
  struct Case {
    long direction;
    long from;
    HRESULT result;
    long to;
  };
  // Going on past either end yields S_FALSE and does not wrap round: nothing comes before the
  // title and nothing follows the privacy link.
  const Case cases[] = {
      {NAVDIR_FIRSTCHILD, CHILDID_SELF, S_OK, title}, {NAVDIR_LASTCHILD, CHILDID_SELF, S_OK, privacy},
      {NAVDIR_NEXT, title, S_OK, change_folder},      {NAVDIR_PREVIOUS, change_folder, S_OK, title},
      {NAVDIR_PREVIOUS, title, S_FALSE, 0},           {NAVDIR_NEXT, privacy, S_FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.direction << " from " << c.from);
    VARIANT end;
    ASSERT_EQ(client_->accNavigate(c.direction, child(c.from), &end), c.result);
    if (c.result == S_OK) {
      ASSERT_EQ(end.vt, VT_I4);
      EXPECT_EQ(end.lVal, c.to);
    } else {
      EXPECT_EQ(end.vt, VT_EMPTY);
    }
  }
}

// The test's window is never the foreground window, so it holds no focus
// even though the tree has a focused element.
TEST_F(MsaaTest, TheSelectionIsNamedAndABackgroundWindowHasNoFocus) {
  VARIANT focus;
  ASSERT_EQ(client_->get_accFocus(&focus), S_FALSE);
  EXPECT_EQ(focus.vt, VT_EMPTY);
  VARIANT selection;
  // One chosen entry comes back as a plain child id. MSAA would use an enumerator object for
  // several, so the type is asserted before lVal is read.
  ASSERT_EQ(client_->get_accSelection(&selection), S_OK);
  ASSERT_EQ(selection.vt, VT_I4);
  EXPECT_EQ(selection.lVal, child_of("version/1.21.1"));
}

TEST_F(MsaaTest, ActionsBecomeRequestsForTheNextFrame) {
  struct Case {
    std::string id;
    HRESULT result;
    std::vector<Request> expected;
  };
  // The action follows the element's current state: the version box is open, so its default action
  // becomes a collapse request. The last two cases fail differently: the button has an action that
  // is unavailable, the status text has no action at all.
  const Case cases[] = {
      {"change_folder", S_OK, {{Request::Kind::invoke, "change_folder"}}},
      {"privacy", S_OK, {{Request::Kind::invoke, "privacy"}}},
      {"version", S_OK, {{Request::Kind::collapse, "version"}}},
      {"version/1.20.4", S_OK, {{Request::Kind::select, "version/1.20.4"}}},
      // A click on the unavailable button does nothing either.
      {"action", E_FAIL, {}},
      {"status", DISP_E_MEMBERNOTFOUND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(client_->accDoDefaultAction(child(child_of(c.id))), c.result);
    // Taking the requests also empties the queue, so the next case sees just its own.
    std::vector<Request> requests = tree_->take_requests();
    // This must be fatal, since the loop below indexes expected by the positions in requests.
    ASSERT_EQ(requests.size(), c.expected.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].kind, c.expected[i].kind);
      EXPECT_EQ(requests[i].id, c.expected[i].id);
    }
  }
}

TEST_F(MsaaTest, SelectTakesTheSelectionOfAnItemAndTheFocusOfAControl) {
  long item = child_of("version/1.20.4");
  ASSERT_EQ(client_->accSelect(SELFLAG_TAKESELECTION, child(item)), S_OK);
  ASSERT_EQ(client_->accSelect(SELFLAG_TAKEFOCUS, child(child_of("privacy"))), S_OK);
  std::vector<Request> requests = tree_->take_requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].kind, Request::Kind::select);
  EXPECT_EQ(requests[0].id, "version/1.20.4");
  EXPECT_EQ(requests[1].kind, Request::Kind::focus);
  EXPECT_EQ(requests[1].id, "privacy");

  // Three refusals: a button cannot be selected, static text cannot take the focus, and adding to
  // the selection is refused even for the item that accepted SELFLAG_TAKESELECTION above. None of
  // them may leave a request behind.
  EXPECT_EQ(client_->accSelect(SELFLAG_TAKESELECTION, child(child_of("change_folder"))), E_INVALIDARG);
  EXPECT_EQ(client_->accSelect(SELFLAG_TAKEFOCUS, child(child_of("title"))), E_INVALIDARG);
  EXPECT_EQ(client_->accSelect(SELFLAG_ADDSELECTION, child(item)), E_INVALIDARG);
  EXPECT_TRUE(tree_->take_requests().empty());
}

// An event reaches a reader after later frames may have changed the tree:
// the child id it names must still be the same element, or none.
TEST_F(MsaaTest, AChildIdStaysWithItsElementAcrossFrames) {
  // Both ids are looked up while the list is still open, because child_of searches the children of
  // the current frame.
  const long item = child_of("version/1.20.4");
  const long action = child_of("action");
  accessibility::Tree closed = sample_tree();
  // A frame without list items is what the tree looks like once the list has closed. Ids taken
  // from positions would now shift for the elements behind the removed ones, which is what the
  // checks below would catch.
  std::erase_if(closed.elements, [](const auto& e) { return e.role == accessibility::Role::list_item; });
  tree_->publish(closed);

  EXPECT_EQ(children().size(), closed.elements.size());
  BSTR name = nullptr;
  EXPECT_EQ(client_->get_accName(child(item), &name), E_INVALIDARG);
  EXPECT_EQ(name, nullptr);
  ASSERT_EQ(client_->get_accName(child(action), &name), S_OK);
  EXPECT_EQ(take(name), L"Install");

  // The entry is back in a new frame and must answer to the id it had before, rather than get a
  // new one.
  tree_->publish(sample_tree());
  ASSERT_EQ(client_->get_accName(child(item), &name), S_OK);
  EXPECT_EQ(take(name), L"1.20.4");
}

// Readers in other processes share the enumerator COM was first handed for
// as long as the client lives: after Reset it must list the last frame's
// children. It is an object of its own, and so is each clone.
TEST_F(MsaaTest, AKeptEnumeratorListsTheLastFrameAfterReset) {
  IEnumVARIANT* enumerator = nullptr;
  ASSERT_EQ(client_->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&enumerator)), S_OK);
  const long item = child_of("version/1.20.4");
  accessibility::Tree closed = sample_tree();
  std::erase_if(closed.elements, [](const auto& e) { return e.role == accessibility::Role::list_item; });

  struct Case {
    const accessibility::Tree* tree;
    bool lists_item;
  };
  const accessibility::Tree open = sample_tree();
  const Case cases[] = {{&closed, false}, {&open, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree->elements.size());
    tree_->publish(*c.tree);
    ASSERT_EQ(enumerator->Reset(), S_OK);
    std::vector<VARIANT> found(c.tree->elements.size() + 1);
    ULONG got = 0;
    EXPECT_EQ(enumerator->Next(static_cast<ULONG>(found.size()), found.data(), &got), S_FALSE);
    std::vector<long> ids;
    for (ULONG i = 0; i < got; ++i) ids.push_back(found[i].lVal);
    EXPECT_EQ(ids, children());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), item), c.lists_item ? 1 : 0);
  }

  IEnumVARIANT* clone = nullptr;
  ASSERT_EQ(enumerator->Clone(&clone), S_OK);
  IUnknown* from_client = nullptr;
  ASSERT_EQ(client_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&from_client)), S_OK);
  for (IEnumVARIANT* object : {enumerator, clone}) {
    IUnknown* identity = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(object));
    EXPECT_NE(identity, from_client);
    identity->Release();
    for (const IID& other : {IID_IAccessible, IID_IDispatch}) {
      void* answer = reinterpret_cast<void*>(1);
      EXPECT_EQ(object->QueryInterface(other, &answer), E_NOINTERFACE);
      EXPECT_EQ(answer, nullptr);
    }
  }
  from_client->Release();
  clone->Release();
  enumerator->Release();
}

// Two readers in other processes, each with an enumerator of its own (a
// clone of the shared one): the first reads part of the children and waits
// while the second reads them all, then it reads the rest. COM marshals a
// clone by its IUnknown; one that answered with the client's came back as
// the shared enumerator, which the second reader had then run to its end.
TEST_F(MsaaTest, ReadersInTwoProcessesEachEnumerateEveryChild) {
  const std::vector<long> expected = children();
  TempDir signals;
  auto start = [&](const std::string& name) {
    return std::make_unique<testing::TestProcess>(
        testing::test_program(VARNEL_TEST_SCREEN_READER_CLIENT),
        std::vector<std::string>{"children", std::to_string(reinterpret_cast<INT_PTR>(window_.handle())), "3",
                                 (signals / (name + ".txt")).string(), (signals / (name + "-go")).string()});
  };
  auto lines = [&](const std::string& name) {
    std::vector<std::string> found;
    auto file = signals / (name + ".txt");
    if (!std::filesystem::exists(file)) return found;
    std::istringstream in(read_text(file));
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
  };
  auto done = [&](const std::string& name) {
    auto found = lines(name);
    return !found.empty() && found.back() == "done";
  };
  auto ids = [&](const std::string& name) {
    std::vector<long> read;
    for (const std::string& line : lines(name)) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word != "ids") continue;
      for (long id = 0; words >> id;) read.push_back(id);
    }
    return read;
  };

  auto first = start("first");
  ASSERT_TRUE(first->started());
  ASSERT_TRUE(answer_readers_until([&] { return !lines("first").empty(); })) << "the first reader's part";
  write_text(signals / "second-go", "");
  auto second = start("second");
  ASSERT_TRUE(answer_readers_until([&] { return done("second"); })) << "the second reader";
  write_text(signals / "first-go", "");
  ASSERT_TRUE(answer_readers_until([&] { return done("first"); })) << "the first reader's rest";
  EXPECT_EQ(ids("first"), expected);
  EXPECT_EQ(ids("second"), expected);
}

TEST_F(MsaaTest, AReaderHoldingTheObjectAfterTheWindowWentGetsAnError) {
  const long change_folder = child_of("change_folder");
  // This detaches the tree while the window itself lives on. The reference in client_ keeps the
  // object's memory valid, so calls on it still arrive and have to answer with an error.
  access_.reset();
  BSTR name = nullptr;
  EXPECT_EQ(client_->get_accName(child(change_folder), &name), RPC_E_DISCONNECTED);
  EXPECT_EQ(name, nullptr);
  long count = -1;
  EXPECT_EQ(client_->get_accChildCount(&count), RPC_E_DISCONNECTED);
  EXPECT_EQ(client_->accDoDefaultAction(child(change_folder)), RPC_E_DISCONNECTED);
  EXPECT_TRUE(tree_->take_requests().empty());

  // The window answers with the system's own object again.
  IAccessible* fresh = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(window_.handle(), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                       reinterpret_cast<void**>(&fresh)),
            S_OK);
  ASSERT_NE(fresh, nullptr);
  // The attached object would count the elements of the sample tree, so 0 shows that another
  // object is answering now.
  EXPECT_EQ(fresh->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  fresh->Release();
}

// What a reader's out-of-context hook receives from `announce`.
struct Event {
  DWORD event;
  HWND window;
  LONG object;
  LONG child;
  bool operator==(const Event&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it when a comparison of events
// fails. The stream is set back to decimal so that child ids read like those elsewhere in the
// output.
void PrintTo(const Event& event, std::ostream* out) {
  *out << std::hex << "{0x" << event.event << std::dec << ", child " << event.child << "}";
}
// A WinEvent callback gets no user pointer, so record_event reaches the test's list through this
// variable. It is null while no test is recording.
std::vector<Event>* received_events = nullptr;

// With an out-of-context hook this runs on the thread that installed it, while that thread handles
// messages. The list therefore needs no lock.
void CALLBACK record_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  if (received_events != nullptr) received_events->push_back({event, window, object, child});
}

TEST_F(MsaaTest, AnnounceRaisesTheEventsReadersListenTo) {
  std::vector<Event> events;
  received_events = &events;
  // The range runs from the lowest to the highest event code of interest and takes in much more
  // besides. The hook is limited to this process but not to one thread, so the result is filtered
  // further down.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                                       &record_event, GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  accessibility::Tree tree = tree_->snapshot();
  using Kind = accessibility::Change::Kind;
  // Seven changes are to give six events: the two structure changes become a single reorder on the
  // client, because the elements are its direct children. The others each name their own child.
  std::vector<accessibility::Change> changes = {
      {Kind::structure, "version/1.20.4"}, {Kind::focus, "change_folder"}, {Kind::name, "status"},
      {Kind::live_region, "status"},       {Kind::value, "progress"},      {Kind::state, "action"},
      {Kind::structure, "spinner"},
  };
  access_->announce(changes, tree);
  HWND window = window_.handle();
  const std::vector<Event> expected = {
      {EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF},
      {EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, child_of("change_folder")},
      {EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, child_of("status")},
      {EVENT_OBJECT_LIVEREGIONCHANGED, window, OBJID_CLIENT, child_of("status")},
      {EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, child_of("progress")},
      {EVENT_OBJECT_STATECHANGE, window, OBJID_CLIENT, child_of("action")},
  };
  // Out-of-context events arrive through this thread's message queue.
  for (int round = 0; round < 200 && events.size() < expected.size(); ++round) {
    // Waits at most 10 ms a round. With 200 rounds a missing event ends the test after about two
    // seconds instead of hanging it.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  UnhookWinEvent(hook);
  // The list is a local of this test, so the pointer must not outlive it.
  received_events = nullptr;
  std::vector<Event> ours;
  for (const Event& event : events) {
    // Other windows and objects of the process can raise events within the hooked range too, so
    // what does not concern this window's client is dropped before the order is compared.
    if (event.window == window && event.object == OBJID_CLIENT) ours.push_back(event);
  }
  EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace varnel
#endif  // _WIN32
