#include <gtest/gtest.h>

#include "platform/dialog/dialog_manager.h"
#include "platform/resource/resource_bundle.h"
#include "platform/tests/dialog/ui_thread.h"
#include "testing/machine_root/fresh_machine_root.h"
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

}  // namespace
}  // namespace zr
