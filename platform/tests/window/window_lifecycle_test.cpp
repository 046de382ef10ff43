/*
 * Drives the window manager through its public calls, from registering a class through creating,
 * messaging and changing windows to destroying them. The tests share a fixture with a fresh
 * machine root, and several install a procedure that records messages before handing them to
 * DefWindowProc, so that the order of messages is checked as well as the return values. Windows
 * are destroyed before their class goes, because a class that still has windows cannot be
 * unregistered.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/tests/window/window_test_support.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

class Windows : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so each one gets its own root.
  testing::FreshMachineRoot root_;
};

TEST_F(Windows, ClassesAreRegisteredOncePerProcessAndGoWhenTheirWindowsHaveGone) {
  WindowClassInfo info;
  info.name = u"UsbWindowClass";
  // As an adapter registers, makes, destroys and unregisters its window, twice in one process.
  for (int round = 0; round < 2; ++round) {
    // In the second round this succeeds only if the first round's UnregisterClass really released
    // the name.
    ASSERT_NE(RegisterClass(info), 0) << "round " << round;
    EXPECT_EQ(RegisterClass(info), 0) << "while it is registered";
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    CreateWindowArgs args;
    args.class_name = u"usbwindowclass";  // class names compare without case
    args.parent = kHwndMessage;
    const WindowHandle window = CreateWindowEx(args);
    ASSERT_NE(window, 0u);
    // The refusal must leave the class registered, since the same call has to succeed once the
    // window is destroyed.
    EXPECT_FALSE(UnregisterClass(u"UsbWindowClass"));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClass(u"UsbWindowClass"));
  }
  EXPECT_FALSE(UnregisterClass(u"UsbWindowClass"));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  CreateWindowArgs unknown;
  unknown.class_name = u"NoSuchClass";
  EXPECT_EQ(CreateWindowEx(unknown), 0u);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(Windows, HandlesAreSmallNumbersThatTravelAsDecimalText) {
  testing::TestClass frame(u"HandleFrame", DefWindowProc);
  const WindowHandle first = testing::MakeWindow(frame.name());
  const WindowHandle second = testing::MakeWindow(frame.name());
  ASSERT_NE(first, 0u);
  // Below 2^31 the handle stays positive as an int, so printing it with %d and parsing it back
  // gives the same number.
  EXPECT_LT(first, 0x80000000u) << "31 bits";
  EXPECT_NE(first, second);
  char text[16];
  std::snprintf(text, sizeof(text), "%d", static_cast<int>(first));
  const WindowHandle parsed = static_cast<WindowHandle>(std::strtol(text, nullptr, 10));
  EXPECT_TRUE(IsWindow(parsed));
  // Destroyed before the third window is made, so that a reused handle would show up.
  DestroyWindow(first);
  const WindowHandle third = testing::MakeWindow(frame.name());
  EXPECT_NE(third, first) << "a handle is never handed out again";
  EXPECT_FALSE(IsWindow(first));
  DestroyWindow(second);
  DestroyWindow(third);
}

TEST_F(Windows, CreationPassesItsParameterAndARefusedCreateLeavesNoWindow) {
  LParam seen = 0;
  testing::TestClass frame(u"CreateFrame", [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> LResult {
    if (message == WM_CREATE) {
      const auto* create = reinterpret_cast<const CreateStruct*>(lparam);
      seen = create->create_param;
      // The parameter 13 makes this procedure refuse the window; any other value, such as 42, lets
      // creation go on.
      return create->create_param == 13 ? -1 : 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
  });
  CreateWindowArgs args;
  args.class_name = frame.name();
  args.create_param = 42;
  const WindowHandle window = CreateWindowEx(args);
  EXPECT_NE(window, 0u);
  EXPECT_EQ(seen, 42);
  args.create_param = 13;
  EXPECT_EQ(CreateWindowEx(args), 0u) << "WM_CREATE returned -1";
  EXPECT_FALSE(UnregisterClass(frame.name())) << "only the first window is left";
  DestroyWindow(window);
}

TEST_F(Windows, DestroyingGoesOwnedFirstThenParentBeforeChildrenAndOnlyOnTheOwningThread) {
  std::vector<std::string> log;
  std::vector<std::pair<WindowHandle, std::string>> names;
  // Looks handles up in names at the time of the call and gives "?" for one not listed there.
  const auto name_of = [&](WindowHandle window) {
    for (const auto& [handle, name] : names)
      if (handle == window)
        return name;
    return std::string("?");
  };
  testing::TestClass frame(u"TreeFrame", [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    if (message == WM_DESTROY)
      log.push_back("destroy " + name_of(window));
    if (message == WM_NCDESTROY)
      log.push_back("ncdestroy " + name_of(window));
    return DefWindowProc(window, message, wparam, lparam);
  });
  const WindowHandle top = testing::MakeWindow(frame.name());
  const WindowHandle child = testing::MakeWindow(frame.name(), u"", top, WS_CHILD);
  // The same argument makes top the parent of a WS_CHILD window but the owner of a WS_POPUP one,
  // which decides the order of destruction below.
  const WindowHandle owned = testing::MakeWindow(frame.name(), u"", top, WS_POPUP);
  // Filled in only now because the handles are not known earlier; the procedure sees the entries
  // since name_of captures names by reference.
  names = {{top, "top"}, {child, "child"}, {owned, "owned"}};
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  EXPECT_EQ(GetParent(child), top);

  bool other_thread_result = true;
  uint32_t other_thread_error = 0;
  std::thread([&] {
    other_thread_result = DestroyWindow(top);
    // Read inside the thread, right after the failed call, so that it is that thread's error; join
    // then ends the thread before the results are checked.
    other_thread_error = GetLastError();
  }).join();
  EXPECT_FALSE(other_thread_result);
  EXPECT_EQ(other_thread_error, ERROR_ACCESS_DENIED);

  EXPECT_TRUE(SendMessage(top, WM_CLOSE, 0, 0) == 0) << "DefWindowProc destroys on WM_CLOSE";
  // The owned window goes completely before top gets its first message. Top then hears WM_DESTROY
  // before its child but WM_NCDESTROY after it, so its two messages enclose the child's. The
  // refused attempt from the other thread must have added nothing.
  const std::vector<std::string> expected = {"destroy owned", "ncdestroy owned", "destroy top", "destroy child",
                                             "ncdestroy child", "ncdestroy top"};
  EXPECT_EQ(log, expected);
  for (WindowHandle window : zr::testing::Rows({top, child, owned}))
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Windows, MessageOnlyWindowsAreFoundOnlyUnderTheirOwnParent) {
  testing::TestClass frame(u"ListedFrame", DefWindowProc);
  const WindowHandle top = testing::MakeWindow(frame.name(), u"Caf\u00e9");
  CreateWindowArgs args;
  args.class_name = frame.name();
  args.title = u"hidden";
  args.parent = kHwndMessage;
  const WindowHandle message_only = CreateWindowEx(args);
  std::vector<WindowHandle> listed;
  EnumWindows([&](WindowHandle window) {
    listed.push_back(window);
    // Returning true keeps the enumeration going, so a wrongly listed message-only window would be
    // collected too.
    return true;
  });
  EXPECT_EQ(listed, std::vector<WindowHandle>{top});
  // A parent of 0 searches the top-level windows, while kHwndMessage below searches the
  // message-only ones.
  EXPECT_EQ(FindWindowEx(0, 0, u"listedframe", u"Caf\u00e9"), top);
  EXPECT_EQ(FindWindowEx(kHwndMessage, 0, frame.name(), u"hidden"), message_only);
  EXPECT_EQ(GetParent(message_only), 0u);
  DestroyWindow(top);
  DestroyWindow(message_only);
}

TEST_F(Windows, KeepTheirValuesPropertiesAndProcedures) {
  WindowClassInfo info;
  info.name = u"ValueFrame";
  // Room for three 8-byte values at offsets 0, 8 and 16. Offset 16 is the last that fits, as 16 +
  // 8 = 24; a value at 17 would end at 25.
  info.window_extra = 24;
  info.procedure = DefWindowProc;
  ASSERT_NE(RegisterClass(info), 0);
  const WindowHandle window = testing::MakeWindow(info.name, u"start");
  // The setter returns the value it replaces, which is 0 for a slot not yet written.
  EXPECT_EQ(SetWindowLongPtr(window, GWLP_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtr(window, GWLP_USERDATA), 0x1234);
  EXPECT_EQ(SetWindowLongPtr(window, 16, -5), 0);
  EXPECT_EQ(GetWindowLongPtr(window, 16), -5);
  EXPECT_EQ(GetWindowLongPtr(window, 17), 0) << "past the extra bytes";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_TRUE(SetProp(window, u"Owner", 99));
  EXPECT_EQ(GetProp(window, u"OWNER"), 99u);
  EXPECT_EQ(RemoveProp(window, u"owner"), 99u);
  EXPECT_EQ(GetProp(window, u"Owner"), 0u);

  std::vector<uint32_t> subclassed;
  // Declared ahead of the call because the new procedure captures it by reference and the same
  // call's result fills it in.
  WindowProcedure previous;
  previous = SetWindowProcedure(window, [&](WindowHandle hwnd, uint32_t message, WParam wparam, LParam lparam) {
    subclassed.push_back(message);
    return CallWindowProcedure(previous, hwnd, message, wparam, lparam);
  });
  EXPECT_TRUE(SetWindowText(window, u"\u00c9t\u00e9"));
  EXPECT_EQ(GetWindowText(window), u"\u00c9t\u00e9") << "the old procedure still keeps the text";
  // Setting the text takes one message; reading it takes two, the length first and then the text.
  EXPECT_EQ(subclassed, (std::vector<uint32_t>{WM_SETTEXT, WM_GETTEXTLENGTH, WM_GETTEXT}));
  // The old procedure is put back before the window is destroyed, so the messages of destruction
  // no longer reach the lambda and its captured locals.
  SetWindowProcedure(window, previous);
  DestroyWindow(window);
  UnregisterClass(info.name);
}

TEST_F(Windows, ShowEnableFocusAndActivationSendTheirMessages) {
  std::vector<std::pair<uint32_t, WParam>> seen;
  testing::TestClass frame(u"StateFrame", [&](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    if (message == WM_SHOWWINDOW || message == WM_ENABLE || message == WM_SETFOCUS || message == WM_KILLFOCUS)
      seen.emplace_back(message, wparam);
    return DefWindowProc(window, message, wparam, lparam);
  });
  const WindowHandle top = testing::MakeWindow(frame.name());
  const WindowHandle child = testing::MakeWindow(frame.name(), u"", top, WS_CHILD | WS_VISIBLE);
  // Drops whatever creation sent, so the list below starts with ShowWindow.
  seen.clear();
  EXPECT_FALSE(IsWindowVisible(child)) << "its parent is hidden";
  // Returns whether the window was visible before the call: false here, true when it is hidden
  // later.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), top) << "activation gives the window the focus";
  EXPECT_EQ(SetFocus(child), top);
  // Returns whether the window was disabled before the call, hence false now and true when it is
  // enabled again.
  EXPECT_FALSE(EnableWindow(child, false));
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_EQ(GetFocus(), 0u) << "a disabled window loses the focus";
  EXPECT_TRUE(EnableWindow(child, true));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  // WM_SETFOCUS carries the window that lost the focus and WM_KILLFOCUS the one that gains it,
  // with 0 for none. So SetFocus(child) gives top a WM_KILLFOCUS naming child, then child a
  // WM_SETFOCUS naming top. Disabling child takes its focus away before its WM_ENABLE arrives.
  // Enabling does not give the focus back, so hiding top adds only WM_SHOWWINDOW.
  const std::vector<std::pair<uint32_t, WParam>> expected = {
      {WM_SHOWWINDOW, 1}, {WM_SETFOCUS, 0}, {WM_KILLFOCUS, child}, {WM_SETFOCUS, top}, {WM_KILLFOCUS, 0}, {WM_ENABLE, 0},
      {WM_ENABLE, 1}, {WM_SHOWWINDOW, 0}};
  EXPECT_EQ(seen, expected);
  DestroyWindow(top);
}

}  // namespace
}  // namespace zr
