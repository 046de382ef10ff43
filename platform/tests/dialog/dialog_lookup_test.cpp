#include <gtest/gtest.h>

#include <functional>

#include "platform/dialog/dialog_manager.h"
#include "platform/resource/resource_bundle.h"
#include "platform/tests/dialog/ui_thread.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"

namespace zr {
namespace {

namespace ui = testing::ui;

constexpr char kFrame[] = R"({"style": ["WS_POPUP", "WS_CAPTION", "WS_VISIBLE"], "rect": [0, 0, 200, 120],
  "caption": "Assistant \u00e9", "controls": [
  {"id": 2, "class": "Button", "text": "Cancel", "rect": [140, 100, 50, 14], "style": ["WS_VISIBLE", "WS_TABSTOP"]}]})";
constexpr char kPage[] = R"({"style": ["WS_CHILD", "DS_CONTROL", "WS_VISIBLE"], "rect": [0, 0, 200, 90], "controls": []})";

// A wizard frame made from a copy of its template changed in memory (mirrored), with a page inside
// it: the driver finds both by their template numbers while the frame runs modal on its own thread.
TEST(DialogLookup, DialogsAreFoundByTheirTemplateNumber) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\Res\\WIZ.res\\dialog\\130.json", kFrame);
  root.WriteFile(u"C:\\Res\\WIZ.res\\dialog\\131.json", kPage);
  const ResourceModule module = LoadResourceLibrary(u"C:\\Res\\WIZ.dll");
  ASSERT_NE(module, 0u);

  testing::UiThread thread([&](WindowHandle owner) -> int64_t {
    std::optional<DialogTemplate> frame = LoadDialogTemplate(module, 130);
    if (!frame)
      return -2;
    frame->ex_style |= WS_EX_LAYOUTRTL;
    return DialogBoxIndirectParam(*frame, owner, [&](WindowHandle dialog, uint32_t message, WParam, LParam) -> int64_t {
      if (message == WM_INITDIALOG)
        CreateDialogParam(module, 131, dialog, [](WindowHandle, uint32_t, WParam, LParam) { return 0; }, 0);
      if (message == WM_COMMAND) {
        EndDialog(dialog, 77);
        return 1;
      }
      return 0;
    }, 0);
  });
  const WindowHandle frame = ui::WaitForDialog(130);
  ASSERT_NE(frame, 0u);
  EXPECT_EQ(ui::Text(frame), u"Assistant \u00e9");
  EXPECT_NE(GetWindowLongPtr(frame, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  const WindowHandle page = ui::WaitForDialog(131);
  ASSERT_NE(page, 0u);
  EXPECT_EQ(GetParent(page), frame);
  EXPECT_EQ(DialogTemplateId(ui::FindControl(frame, 2)), 0u) << "a button is no dialog";
  EXPECT_EQ(ui::WaitForDialog(132, 50), 0u);

  ASSERT_TRUE(ui::Click(ui::FindControl(frame, 2)));
  EXPECT_EQ(thread.Join(), 77);
}

// An action on a control the test did not find (FindControl gave 0) answers false, so that a test
// that asserts the action fails there; and it puts nothing in the test thread's queue, where a
// message posted to window 0 goes. Before, each answered true. The button that is there is clicked,
// which ends the dialog.
TEST(DialogLookup, AnActionOnAControlNotFoundAnswersFalse) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\Res\\WIZ.res\\dialog\\130.json", kFrame);
  const ResourceModule module = LoadResourceLibrary(u"C:\\Res\\WIZ.dll");
  ASSERT_NE(module, 0u);
  testing::UiThread thread([&](WindowHandle owner) -> int64_t {
    return DialogBoxParam(
        module, 130, owner,
        [](WindowHandle dialog, uint32_t message, WParam, LParam) -> int64_t {
          if (message == WM_COMMAND) {
            EndDialog(dialog, 77);
            return 1;
          }
          return 0;
        },
        0);
  });
  const WindowHandle frame = ui::WaitForDialog(130);
  ASSERT_NE(frame, 0u);
  const WindowHandle missing = ui::FindControl(frame, 99);
  ASSERT_EQ(missing, 0u);
  const struct {
    const char* name;
    std::function<bool(WindowHandle)> act;
  } actions[] = {
      {"a click", [](WindowHandle control) { return ui::Click(control); }},
      {"typed text", [](WindowHandle control) { return ui::Type(control, u"x"); }},
      {"a key", [](WindowHandle control) { return ui::Key(control, VK_RETURN); }},
      {"an item picked", [](WindowHandle control) { return ui::PickItem(control, 0); }},
  };
  for (const auto& action : zr::testing::Rows(actions)) {
    SCOPED_TRACE(action.name);
    EXPECT_FALSE(action.act(missing));
    Message message;
    EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE)) << "input went to the test's own thread";
    EXPECT_TRUE(IsWindow(frame)) << "the dialog is untouched";
  }
  ASSERT_TRUE(ui::Click(ui::FindControl(frame, 2))) << "the button that is there";
  EXPECT_EQ(thread.Join(), 77);
}

}  // namespace
}  // namespace zr
