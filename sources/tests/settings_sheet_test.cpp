// The settings sheet driven as a user drives it, in a host whose language bundle
// (ZRSCN\LANG\en\ZRSCNRes.res beside this program) has the destination folder and Browse.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/clock.h"
#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/gdi/window_surface.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "platform/window/display.h"
#include "sources/sheet/help_files.h"
#include "sources/tests/sheet_fixture.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace zr::sources::testing {
namespace {

namespace ui = zr::testing::ui;

constexpr char16_t kCaption[] = u"Oramek Velloq \u2013 Einstellungen";
constexpr char16_t kCompactG4[] = u"Hochkomprimiertes PDF, CCITT G4, Bildmaske";

class SettingsSheet : public SheetTest {};

// Where a balloon's stem ends, on the screen: the one dark pixel of its top or bottom row (a balloon
// without a stem has none there); false when neither row has one.
bool StemTip(WindowHandle balloon, Point* tip) {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  if (!CaptureWindowPicture(balloon, &width, &height, &bgra))
    return false;
  Rect placed;
  GetWindowRect(balloon, &placed);
  // The stem leaves the balloon upwards or downwards depending on where it is placed, so both
  // outer rows are searched.
  for (const int y : zr::testing::Steps({0, height - 1})) {
    std::vector<int> dark;
    for (int x = 0; x < width; ++x) {
      // Pixels lie row by row with four bytes each, so pixel x of row y starts at (y * width + x)
      // * 4. The cast makes the whole product size_t.
      const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      // Blue, green and red together must stay under 330, an average below 110; the alpha byte is
      // not counted.
      if (p[0] + p[1] + p[2] < 3 * 110)
        dark.push_back(x);
    }
    // Exactly one dark pixel is required, so a row holding a stretch of border is not taken for a
    // tip. The result is in screen coordinates, to compare with GetWindowRect.
    if (dark.size() == 1) {
      *tip = Point{placed.left + dark[0], placed.top + y};
      return true;
    }
  }
  return false;
}

bool Inside(const Rect& rect, const Point& point) {
  // Right and bottom are exclusive, as in Windows rectangles: with left 10 and right 20, x = 19 is
  // inside and x = 20 is not.
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// Whether a window goes within some milliseconds of the platform clock (ZR_TIME_SCALE shortens them).
bool GoneWithin(WindowHandle window, uint64_t milliseconds) {
  const uint64_t start = TickCount64();
  // The wait ends on either condition, so its result doesn't tell which one it was; the window is
  // asked again afterwards.
  zr::testing::WaitUntil([&] { return !IsWindow(window) || TickCount64() - start >= milliseconds; });
  return !IsWindow(window);
}

// Walks through the formats on one open sheet, so controls have to disappear as well as appear.
// Quality, for instance, is shown for PDF, hidden for the three formats after it and back for
// JPEG.
TEST_F(SettingsSheet, TheFileFormatDecidesWhichGroupsShow) {
  OpenSession();
  ShowSheet(kCaption);
  EXPECT_EQ(ui::Text(Control(1008)), u"&Dateiformat") << "labels come from the host's bundle";
  EXPECT_EQ(ui::Text(Control(1003)), u"Velloq-Einstellungen");
  EXPECT_TRUE(ui::Enabled(ui::FindControl(sheet_, kPropertySheetApplyId)))
      << "loading marks the page changed";
  EXPECT_EQ(SelectedFormat(), u"PDF") << "the stored default";
  struct Case {
    std::u16string format;
    bool quality, separate, stage, pdfa;
  };
  const Case cases[] = {
      {u"TIFF", true, true, false, false},    {u"PDF", true, true, false, true},
      {kCompactG4, false, true, true, false}, {u"BMP", false, false, false, false},
      {u"PNG", false, false, false, false},   {u"JPEG", true, false, false, false},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    PickFormat(c.format);
    const std::string format = Utf16ToUtf8(c.format);
    // The quality group is three controls, among them the field 1001 and its arrows 1029, and they
    // have to change together.
    for (uint32_t id : zr::testing::Rows({1001u, 1009u, 1029u}))
      EXPECT_EQ(ui::Visible(Control(id)), c.quality) << format << ": quality control " << id;
    EXPECT_EQ(ui::Visible(Control(1030)), c.separate) << format;
    EXPECT_EQ(ui::Visible(Control(1006)), c.stage) << format;
    EXPECT_EQ(ui::Visible(Control(1007)), c.stage) << format;
    EXPECT_EQ(ui::Visible(Control(1010)), c.pdfa) << format;
    EXPECT_EQ(ui::Visible(Control(1032)), c.pdfa) << format;
  }
  EXPECT_EQ(CloseSheet(IDCANCEL), 0);
}

TEST_F(SettingsSheet, ColourModeOneOpensWithoutJpeg) {
  OpenSession();
  // Both values are stored before the sheet opens, because the page fills its list while loading.
  const int32_t jpeg = 1, mode = 1;
  ASSERT_EQ(Store().Set(slot_, 2, &jpeg, 4), 0);
  ASSERT_EQ(Store().Set(slot_, 8, &mode, 4), 0);
  ShowSheet(kCaption);
  // Six items instead of the seven that the list has when the colour mode allows JPEG.
  EXPECT_EQ(SendMessage(Control(1005), CB_GETCOUNT, 0, 0), 6);
  EXPECT_EQ(SendMessage(Control(1005), CB_FINDSTRINGEXACT, static_cast<WParam>(-1),
                        reinterpret_cast<LParam>(u"JPEG")),
            CB_ERR);
  EXPECT_EQ(SelectedFormat(), u"BMP") << "a stored JPEG shows as BMP";
  EXPECT_FALSE(ui::Visible(Control(1001)));
  EXPECT_EQ(CloseSheet(IDCANCEL), 0);
}

TEST_F(SettingsSheet, TheQualityFieldKeepsDigitsWithinOneToHundred) {
  OpenSession();
  ShowSheet(kCaption);
  PickFormat(u"JPEG");
  EXPECT_EQ(ui::Text(Control(1001)), u"30");
  struct Case {
    std::u16string typed, shown;
  };
  // The letter in 1a5 is dropped and leaves 15, 0 is raised to the lower limit 1, and 250 is cut
  // to the upper limit 100. The field itself is corrected, without waiting for OK.
  const Case cases[] = {{u"1a5", u"15"}, {u"0", u"1"}, {u"250", u"100"}};
  for (const Case& c : zr::testing::Rows(cases)) {
    TypeOver(1001, c.typed);
    EXPECT_EQ(ui::Text(Control(1001)), c.shown) << "typed " << Utf16ToUtf8(c.typed);
  }
  // TypeOver always types something, so the empty field is made by selecting everything and
  // pressing Backspace. It doesn't stay empty but returns to the lower limit.
  ASSERT_TRUE(ui::Click(Control(1001)));
  SendMessage(Control(1001), EM_SETSEL, 0, -1);
  ASSERT_TRUE(ui::Key(Control(1001), VK_BACK));
  EXPECT_EQ(ui::Text(Control(1001)), u"1") << "a cleared field";

  // The arrows: the field shows the control's new position, within the range.
  struct Step {
    std::u16string start;
    bool up;
    std::u16string shown;
  };
  // The last two rows press against the limits: 100 stays 100 on the way up and 1 stays 1 on the
  // way down, with no wrapping round.
  const Step steps[] = {
      {u"50", true, u"51"}, {u"50", false, u"49"}, {u"100", true, u"100"}, {u"1", false, u"1"}};
  for (const Step& s : zr::testing::Rows(steps)) {
    TypeOver(1001, s.start);
    ASSERT_TRUE(ui::ClickUpDown(Control(1029), s.up));
    EXPECT_EQ(ui::Text(Control(1001)), s.shown) << Utf16ToUtf8(s.start) << (s.up ? " up" : " down");
  }
  EXPECT_EQ(CloseSheet(IDOK), 1);
  // The last arrow step left 1 in the field, and that is what OK stores.
  EXPECT_EQ(GetInt(slot_, 4), 1);
}

TEST_F(SettingsSheet, TheOutputNameRefusesCharactersWithABalloonForFourSeconds) {
  OpenSession();
  ShowSheet(kCaption);
  // Taken before the paste, so the time measured below also covers the drawing and the checks.
  // That is why the upper limit leaves two seconds of room above the four.
  const uint64_t pasted = TickCount64();
  // Pasting brings the refused colon in together with good characters: only the colon is removed,
  // and the rest of the text stays.
  PasteOver(1024, u"a:b");
  EXPECT_EQ(ui::Text(Control(1024)), u"ab");
  WindowHandle balloon = Balloon();
  ASSERT_NE(balloon, 0u);
  EXPECT_EQ(BalloonText(balloon), u"Folgende Zeichen sind nicht zul\u00e4ssig: \\ / : * ? < > \" |");
  // It points at the field it refuses, not at its neighbour, and lies whole on the screen.
  Point tip;
  // The balloon paints itself on its own thread: its stem is there once it has been drawn.
  ASSERT_TRUE(zr::testing::WaitUntil([&] { return StemTip(balloon, &tip); })) << "the balloon has a stem";
  Rect name, format, placed;
  GetWindowRect(Control(1024), &name);
  GetWindowRect(Control(1005), &format);
  GetWindowRect(balloon, &placed);
  // The stem's tip, not the balloon's body, shows which field is meant; the format list is checked
  // as well because it is the neighbour.
  EXPECT_TRUE(Inside(name, tip)) << "tip at " << tip.x << "," << tip.y;
  EXPECT_FALSE(Inside(format, tip));
  EXPECT_TRUE(placed.left >= 0 && placed.top >= 0 && placed.right <= GetSystemMetrics(SM_CXSCREEN) &&
              placed.bottom <= GetSystemMetrics(SM_CYSCREEN));
  // Ten seconds is only a ceiling for the wait; the two checks on the elapsed time decide whether
  // the duration is right.
  EXPECT_TRUE(GoneWithin(balloon, 10000));
  const uint64_t shown = TickCount64() - pasted;
  EXPECT_GE(shown, 4000u) << "shown for 4 s of the platform clock";
  EXPECT_LT(shown, 6000u);

  // Typing a refused character shows it again; the next clean change takes it away.
  TypeOver(1024, u"c*");
  EXPECT_EQ(ui::Text(Control(1024)), u"c");
  ASSERT_NE(Balloon(), 0u);
  ASSERT_TRUE(ui::Type(Control(1024), u"d"));
  EXPECT_EQ(Balloon(), 0u);

  // A name of spaces only keeps the sheet open on OK and says so.
  TypeOver(1024, u"   ");
  // OK is clicked directly here, because CloseSheet would join the sheet's thread, and that thread
  // doesn't end while the sheet stays open.
  ASSERT_TRUE(ui::Click(ui::FindControl(sheet_, IDOK)));
  EXPECT_TRUE(IsWindow(sheet_));
  // The spaces are trimmed before the check for a value, so the field is left empty even though
  // the sheet refused to close.
  EXPECT_EQ(ui::Text(Control(1024)), u"");
  balloon = Balloon();
  ASSERT_NE(balloon, 0u);
  EXPECT_EQ(BalloonText(balloon), u"Bitte einen Wert eingeben.");
  EXPECT_EQ(GetText(slot_, 3), u"Scan") << "nothing was written";

  TypeOver(1024, u"  Bel\u00e9g ");
  EXPECT_EQ(CloseSheet(IDOK), 1);
  EXPECT_EQ(GetText(slot_, 3), u"Bel\u00e9g") << "spaces trimmed on Apply";
  EXPECT_EQ(Balloon(), 0u) << "the sheet's end takes the balloon with it";
}

TEST_F(SettingsSheet, ApplyWritesWhatThePageShows) {
  OpenSession();
  ShowSheet(kCaption);
  PickFormat(kCompactG4);
  // List position 2 and the ticked box are read back below as settings 17 and 16.
  ASSERT_TRUE(ui::PickItem(Control(1006), 2));
  ASSERT_TRUE(ui::Click(Control(1030)));
  TypeOver(1024, u"R\u00e9sum\u00e9");
  const WindowHandle apply = ui::FindControl(sheet_, kPropertySheetApplyId);
  ASSERT_TRUE(ui::Click(apply));
  // Apply writes and greys itself out but keeps the sheet open, so the settings can be read while
  // it is still shown.
  EXPECT_FALSE(ui::Enabled(apply));
  EXPECT_EQ(GetInt(slot_, 2), 5);
  EXPECT_EQ(GetInt(slot_, 17), 2);
  EXPECT_EQ(GetInt(slot_, 16), 1);
  EXPECT_EQ(GetText(slot_, 3), u"R\u00e9sum\u00e9");

  // The same sheet goes on after Apply, which checks that later changes are written too: the
  // format goes from 5 to 4, and the choice in 1010 ends up in setting 19.
  PickFormat(u"PDF");
  ASSERT_TRUE(ui::PickItem(Control(1010), 1));
  EXPECT_EQ(CloseSheet(IDOK), 1);
  EXPECT_EQ(GetInt(slot_, 2), 4);
  EXPECT_EQ(GetInt(slot_, 19), 1);
}

TEST_F(SettingsSheet, CancelWritesNothingAndReloadShowsTheStore) {
  OpenSession();
  ShowSheet(kCaption);
  TypeOver(1024, u"Neu");
  const char16_t stored[] = u"Gespeichert";
  char16_t field[260] = {};
  // Copying to std::end takes the terminator along, and the rest of the buffer is already zero.
  // Set is given the full 520 bytes, 260 units of 2.
  std::copy(std::begin(stored), std::end(stored), field);
  ASSERT_EQ(Store().Set(slot_, 3, field, sizeof(field)), 0);
  // This message makes the page load from the store again, so the typed Neu gives way to the
  // stored name. SendMessage returns only after the page has handled it, so no wait is needed.
  SendMessage(page_, WM_USER + 2, 0, 0);
  EXPECT_EQ(ui::Text(Control(1024)), u"Gespeichert");
  // Typed after the reload, so that Cancel has an unsaved change to drop.
  TypeOver(1024, u"Anders");
  EXPECT_EQ(CloseSheet(IDCANCEL), 0);
  EXPECT_EQ(GetText(slot_, 3), u"Gespeichert");
}

TEST_F(SettingsSheet, BrowseShowsTheChosenFolderOrWarns) {
  OpenSession();
  std::filesystem::create_directories(root_.Map(u"C:\\Scans\\B\u00fcro"));
  // The path has 9 + 120 + 1 + 140 = 270 characters, more than the 260 of MAX_PATH, while each
  // folder name stays below 255. The folder is created as well, so the warning can't come from its
  // being missing.
  const std::u16string deep = u"C:\\Scans\\" + std::u16string(120, u'a') + u"\\" + std::u16string(140, u'b');
  std::filesystem::create_directories(root_.Map(deep));
  ShowSheet(kCaption);
  struct Case {
    std::u16string folder;
    bool usable;
  };
  // The usable folder has to come first: the second round checks that the field still holds it
  // after the refusal.
  for (const Case& c : zr::testing::Rows({Case{u"C:\\Scans\\B\u00fcro", true}, Case{deep, false}})) {
    ASSERT_TRUE(ui::Click(Control(1004)));
    const WindowHandle browser = ui::WaitForWindow(u"#32770", u"Browse For Folder");
    ASSERT_NE(browser, 0u);
    // The browser runs on the sheet's thread, so the test waits until it is idle before it touches
    // the controls.
    ASSERT_TRUE(ui::WaitIdle(browser));
    EXPECT_EQ(ui::Text(ui::FindControl(browser, kBrowseTitleId)), u"Speicherpfad w\u00e4hlen...");
    const WindowHandle path = ui::FindControl(browser, kBrowsePathId);
    SendMessage(path, EM_SETSEL, 0, -1);
    SendMessage(path, EM_REPLACESEL, 0, reinterpret_cast<LParam>(c.folder.c_str()));
    ASSERT_TRUE(ui::Click(ui::FindControl(browser, IDOK)));
    if (c.usable) {
      // The sheet takes the folder once the browser's modal loop has ended, on its own thread.
      zr::testing::WaitUntil([&] { return ui::Text(Control(1017)) == c.folder; });
      EXPECT_EQ(ui::Text(Control(1017)), c.folder);
    } else {
      const WindowHandle box = ui::WaitForWindow(u"#32770", u"Speicherpfad w\u00e4hlen...");
      ASSERT_NE(box, 0u);
      ASSERT_TRUE(ui::WaitIdle(box));
      EXPECT_EQ(ui::Text(ui::FindControl(box, kMessageBoxTextId)),
                u"Der angegebene Ordner ist ung\u00fcltig oder existiert nicht.");
      // The message box is modal, so it has to be answered before the sheet can go on and be
      // closed.
      ASSERT_TRUE(ui::AnswerBox(u"Speicherpfad w\u00e4hlen...", IDOK));
      EXPECT_EQ(ui::Text(Control(1017)), u"C:\\Scans\\B\u00fcro") << "the field keeps its folder";
    }
  }
  EXPECT_EQ(CloseSheet(IDOK), 1);
  EXPECT_EQ(GetText(slot_, 1), u"C:\\Scans\\B\u00fcro");
}

TEST_F(SettingsSheet, PreferencesOpensOneDriverWindowWhichReleasesItsModule) {
  OpenSession();
  InstallSettingsModules();
  ShowSheet(kCaption);
  PickFormat(u"JPEG");
  ASSERT_TRUE(ui::Click(Control(1028)));
  const WindowHandle driver = ui::WaitForWindow(u"#32770", u"Driver Settings (ZrSetModGN)");
  ASSERT_NE(driver, 0u) << "the network model's module";
  // Pressing again while the driver's window is open must not load or open anything; the log below
  // still has one line of each.
  ASSERT_TRUE(ui::Click(Control(1028)));
  EXPECT_EQ(GetForegroundWindow(), driver) << "the second press activates the open window";
  EXPECT_EQ(SettingsModuleLog(), "load ZrSetModGN\nopen ZrSetModGN\n");

  // The driver switches to the colour mode without JPEG: the page follows at once.
  const int32_t no_jpeg = 1, colour = 3;
  // The test writes through the same slot the sheet uses, which stands in for a driver changing
  // the colour mode. The page learns of it only when button 100 is pressed in the driver's window.
  ASSERT_EQ(Store().Set(slot_, 8, &no_jpeg, 4), 0);
  ASSERT_TRUE(ui::Click(ui::FindControl(driver, 100)));
  EXPECT_EQ(SendMessage(Control(1005), CB_GETCOUNT, 0, 0), 6);
  EXPECT_EQ(SelectedFormat(), u"BMP");
  EXPECT_EQ(GetInt(slot_, 2), 0) << "the format is stored at once";
  EXPECT_FALSE(ui::Visible(Control(1001)));

  // And back; closing the driver's window releases the module.
  PickFormat(u"TIFF");
  ASSERT_EQ(Store().Set(slot_, 8, &colour, 4), 0);
  ASSERT_TRUE(ui::Click(ui::FindControl(driver, IDOK)));
  // Closing the driver's window is handled on the sheet's thread, so the list and the log are read
  // only once the page is idle again.
  ASSERT_TRUE(ui::WaitIdle(page_));
  EXPECT_EQ(SendMessage(Control(1005), CB_GETCOUNT, 0, 0), 7);
  // TIFF exists in both lists, so refilling the list must keep it selected rather than fall back
  // to BMP.
  EXPECT_EQ(SelectedFormat(), u"TIFF");
  EXPECT_TRUE(ui::Visible(Control(1001)));
  EXPECT_EQ(SettingsModuleLog(), "load ZrSetModGN\nopen ZrSetModGN\nunload ZrSetModGN\n");
  EXPECT_EQ(CloseSheet(IDCANCEL), 0);
}

TEST_F(SettingsSheet, PreferencesPicksTheModuleByModelAndToleratesAMissingOne) {
  OpenSession(u"Scanner Model A100");
  ShowSheet(kCaption);
  ASSERT_TRUE(ui::Click(Control(1028)));
  EXPECT_EQ(SettingsModuleLog(), "") << "no module installed: nothing happens";
  InstallSettingsModules();
  // The sheet stayed open since the failed press, so a missing module must be looked for again on
  // the next press and not remembered as absent.
  ASSERT_TRUE(ui::Click(Control(1028)));
  const WindowHandle driver = ui::WaitForWindow(u"#32770", u"Driver Settings (ZrSetMod3)");
  ASSERT_NE(driver, 0u);
  ASSERT_TRUE(ui::Click(ui::FindControl(driver, IDOK)));
  ASSERT_TRUE(ui::WaitIdle(page_));
  EXPECT_EQ(SettingsModuleLog(), "load ZrSetMod3\nopen ZrSetMod3\nunload ZrSetMod3\n");
  EXPECT_EQ(CloseSheet(IDCANCEL), 0);
}

TEST_F(SettingsSheet, HelpOpensTheUserLanguageFileElseEnglish) {
  OpenSession();
  SystemInfo info = ReadSystemInfo();
  info.user_language = 1031;
  ASSERT_EQ(WriteSystemInfo(info), 0u);
  ShowSheet(kCaption);
  // Help calls are counted from here, so calls made earlier in the process don't matter.
  const size_t before = HtmlHelpCalls().size();
  SendMessage(page_, WM_HELP, 0, 0);
  const std::vector<HtmlHelpCall> calls = HtmlHelpCalls();
  // One request makes three calls: the initialisation, the German file that isn't there, and then
  // the English one.
  ASSERT_EQ(calls.size(), before + 3);
  EXPECT_EQ(calls[before].command, HH_INITIALIZE);
  // Only the end of the path is compared, since the front depends on the folder of the host
  // program.
  EXPECT_TRUE(calls[before + 1].file.ends_with(u"\\LANG\\de\\ZRHELPWDE.chm::/103388.html"));
  EXPECT_TRUE(calls[before + 2].file.ends_with(u"\\LANG\\en\\ZRHELPWEN.chm::/103388.html"))
      << "no German help here: the English one";
  EXPECT_EQ(CloseSheet(IDCANCEL), 0);
}

TEST(HelpFiles, EachLocaleFindsItsLanguageFile) {
  struct Case {
    uint32_t locale;
    std::u16string user_language;
  };
  // 16385 (0x4001) and 20490 (0x500A) are matched by the low ten bits, 1 for Arabic and 10 for
  // Spanish. 1029 gives a folder without a file name, while 1041 gives the English file. The
  // English path is filled in beside each of them.
  const Case cases[] = {
      {1031, u"C:\\Host\\LANG\\de\\ZRHELPWDE.chm"},
      {2070, u"C:\\Host\\LANG\\pt-PT\\ZRHELPWPTP.chm"},
      {1046, u"C:\\Host\\LANG\\pt\\ZRHELPVPT.chm"},
      {16385, u"C:\\Host\\LANG\\ar\\ZRHELPVAR.chm"},
      {20490, u"C:\\Host\\LANG\\es\\ZRHELPWES.chm"},
      {2052, u"C:\\Host\\LANG\\zh-Hans\\ZRHELPVCS.chm"},
      {1029, u"C:\\Host\\LANG\\cs"},
      {1033, u"C:\\Host\\LANG\\en\\ZRHELPWEN.chm"},
      {1041, u"C:\\Host\\LANG\\en\\ZRHELPWEN.chm"},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    const HelpFiles files = FindHelpFiles(c.locale, u"C:\\Host\\");
    EXPECT_EQ(files.user_language, c.user_language) << c.locale;
    EXPECT_EQ(files.english, u"C:\\Host\\LANG\\en\\ZRHELPWEN.chm");
  }
}

TEST_F(SettingsSheet, AModelessSheetRunsUnderItsCallersLoop) {
  OpenSession();
  const int32_t slot = slot_;
  // Written on the sheet's thread and read on the test's, hence atomic.
  std::atomic<int64_t> shown{0};
  zr::testing::UiThread thread([slot, &shown](WindowHandle owner) -> int64_t {
    // With 0 as the last argument the export returns the sheet's window at once instead of running
    // its own loop, so this thread has to deliver the sheet's messages.
    const int64_t sheet = Store().ShowSettings(slot, owner, 0);
    shown = sheet;
    Message message;
    // IsWindow comes before GetMessage, so once the sheet is destroyed the loop ends instead of
    // blocking for a message that may not come. A result of 0 or less skips the loop.
    while (sheet > 0 && IsWindow(static_cast<WindowHandle>(sheet)) && GetMessage(&message, 0, 0, 0) > 0) {
      // IsDialogMessage handles the dialog's keyboard keys itself; a message it has taken must not
      // be dispatched a second time.
      if (!IsDialogMessage(static_cast<WindowHandle>(sheet), message)) {
        TranslateMessage(message);
        DispatchMessage(message);
      }
    }
    return sheet;
  });
  const WindowHandle sheet = ui::WaitForWindow(u"#32770", kCaption);
  ASSERT_NE(sheet, 0u);
  ASSERT_TRUE(ui::WaitIdle(sheet));
  EXPECT_EQ(static_cast<WindowHandle>(shown.load()), sheet) << "the export returns the sheet's window";
  // ShowSheet didn't run, so page_ is set by hand; TypeOver looks for its control there.
  page_ = GetParent(ui::FindControl(sheet, 1005));
  TypeOver(1024, u"Modeless");
  // CloseSheet can't be used, since the thread here is a local one and thread_ is empty. Closing
  // the sheet ends the loop above, and Join then returns the handle.
  ASSERT_TRUE(ui::Click(ui::FindControl(sheet, IDOK)));
  EXPECT_EQ(thread.Join(), static_cast<int64_t>(sheet));
  EXPECT_EQ(GetText(slot_, 3), u"Modeless");
}

}  // namespace
}  // namespace zr::sources::testing
