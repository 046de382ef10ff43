// The settings sheet in a host without a language bundle: the library's own English resources.
#include <gtest/gtest.h>

#include "platform/dialog/common_dialogs.h"
#include "sources/tests/sheet_fixture.h"
#include "testing/ui/ui_driver.h"

namespace zr::sources::testing {
namespace {

namespace ui = zr::testing::ui;

class OwnResourcesSheet : public SheetTest {};

TEST_F(OwnResourcesSheet, ShowsTheEnglishPageAndKeepsTheFolderItHasNoFieldFor) {
  OpenSession();
  const char16_t folder[] = u"C:\\Users\\Public\\Documents\\B\u00fcro";
  char16_t field[260] = {};
  // The array's end lies past its terminating null, so the null is copied too. The size given to
  // Set is in bytes, 520 for these 260 characters.
  std::copy(std::begin(folder), std::end(folder), field);
  ASSERT_EQ(Store().Set(slot_, 1, field, sizeof(field)), 0);
  ShowSheet(u"Oramek Velloq Settings");
  EXPECT_EQ(ui::Text(Control(1022)), u"&Output Name");
  EXPECT_EQ(ui::Text(Control(1028)), u"&Preferences...");
  EXPECT_EQ(Control(1017), 0u);
  EXPECT_EQ(Control(1004), 0u);
  // The refused character is dropped and the rest of the paste stays, so "x?y" is stored as "xy"
  // in setting 3 once OK closes the sheet.
  PasteOver(1024, u"x?y");
  const WindowHandle balloon = Balloon();
  ASSERT_NE(balloon, 0u);
  EXPECT_EQ(BalloonText(balloon), u"The following charaters are not allowed: \\ / : * ? < > \" |");
  EXPECT_EQ(CloseSheet(IDOK), 1);
  EXPECT_EQ(GetText(slot_, 3), u"xy");
  EXPECT_EQ(GetText(slot_, 1), folder) << "a page without the folder field leaves the stored folder alone";
}

TEST_F(OwnResourcesSheet, AClosedSlotShowsNothing) {
  // This test opens no session, so slot 3 has nothing behind it.
  EXPECT_EQ(Store().ShowSettings(3, 0, 1), ZRVQ_E_NOTOPEN);
}

}  // namespace
}  // namespace zr::sources::testing
