// The exports as a host calls them: results, log lines, the language of the bundle and what
// happens without one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug/debug_output.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "testing/ui/ui_driver.h"

namespace zr::testing {
namespace {

// Keeps the interface's own lines, in the order they were logged. With a start position of 0,
// rfind can match only at the beginning, so a line that merely contains the tag further on is left
// out.
std::vector<std::string> UiLines(const DebugCapture& capture) {
  std::vector<std::string> lines;
  for (const std::string& line : capture.Lines()) {
    if (line.rfind("[ZDQ TWAIN UI]", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST_F(UiTest, EveryExportReturnsZeroAndLogsItsLineEvenBeforeInitialization) {
  DebugCapture capture;
  // The host has not been started, so no window exists. The functions are called straight from the
  // test's thread: one that waited for a window or an answer would hang the test.
  const host::UiFunctions& ui = host_->ui();
  EXPECT_EQ(ui.OpenUI(), 0);
  EXPECT_EQ(ui.CloseUI(), 0);
  EXPECT_EQ(ui.ShowScanProgress(), 0);
  EXPECT_EQ(ui.CloseScanProgress(), 0);
  EXPECT_EQ(ui.CancelScanUI(), 0);
  EXPECT_EQ(ui.ShowScanInterruptionUI(-7), 0);
  EXPECT_EQ(ui.ShowErrorMessage(10011), 0);
  // The path goes in as UTF-16 and must come out in the log as UTF-8.
  EXPECT_EQ(ui.ShowPreviewImage(u"C:\\Temp\\é.bmp"), 0);
  EXPECT_EQ(ui.ShowPreviewImage(nullptr), 0);
  const std::vector<std::string> expected = {
      "[ZDQ TWAIN UI] OpenUI()\n",
      "[ZDQ TWAIN UI] CloseUI()\n",
      "[ZDQ TWAIN UI] ShowScanProgress()\n",
      "[ZDQ TWAIN UI] CloseScanProgress()\n",
      "[ZDQ TWAIN UI] CancelScanUI()\n",
      "[ZDQ TWAIN UI] ShowScanInterruptionUI() error_code == -7\n",
      "[ZDQ TWAIN UI] ShowErrorMessage() error_code == 10011\n",
      "[ZDQ TWAIN UI] ShowPreviewImage() : C:\\Temp\\é.bmp\n",
      "[ZDQ TWAIN UI] ShowPreviewImage() : \n",
  };
  // Comparing the whole list also catches an extra line, a missing one or a changed order.
  EXPECT_EQ(UiLines(capture), expected);
}

TEST_F(UiTest, OutsideTextIsAnArgumentAndALongPathIsCutTo511Characters) {
  DebugCapture capture;
  // 600 characters with format signs and characters beyond the basic plane; the cut falls between
  // the two halves of a pair, which it must not split.
  std::u16string path = u"C:\\%s%d%n\\";
  // The start of the path is 10 units and this loop fills it to 489. With the 21 units of the
  // message text that makes 510, so unit 511 would be the first half of the first pair.
  while (path.size() < 489) {
    path += u'ü';
  }
  // Each turn adds two UTF-16 units, so the path goes from 489 to 601 units, well past the limit.
  while (path.size() < 600) {
    path += u"😀";
  }
  host_->ui().ShowPreviewImage(path.c_str());
  const std::vector<std::string> lines = UiLines(capture);
  ASSERT_EQ(lines.size(), 1u);
  // The limit counts UTF-16 units, not bytes: in UTF-8 a 'ü' takes two bytes and the emoji four,
  // so the line is converted back before it is measured.
  const std::u16string line = Utf8ToUtf16(lines[0]);
  // The format signs must appear unchanged, which they would not if the path were used as the
  // format itself.
  const std::u16string prefix = u"[ZDQ TWAIN UI] ShowPreviewImage() : C:\\%s%d%n\\";
  ASSERT_EQ(line.substr(0, prefix.size()), prefix);
  // "ShowPreviewImage() : " is 21 characters of the 511; an odd count of pair halves leaves one out.
  const size_t message_units = line.size() - std::u16string(u"[ZDQ TWAIN UI] ").size() - 1;
  EXPECT_TRUE(message_units == 511 || message_units == 510) << message_units;
  // The unit before the line end is the last one kept. A first half there would have lost its
  // second half.
  EXPECT_FALSE(line[line.size() - 2] >= 0xD800 && line[line.size() - 2] <= 0xDBFF) << "a pair was split";
  EXPECT_EQ(line.back(), u'\n');
}

TEST_F(UiTest, InitializeOpenAndCloseLogTheirSteps) {
  DebugCapture capture;
  ASSERT_NE(OpenMain(), 0u);
  // The closing lines are logged during this call, so the lines are read only afterwards.
  host_->Stop();
  const std::vector<std::string> lines = UiLines(capture);
  // The minimum keeps the end iterator inside the vector when fewer than four lines came; the
  // comparison then fails instead of reading past the end.
  const std::vector<std::string> start(lines.begin(), lines.begin() + std::min<size_t>(lines.size(), 4));
  EXPECT_EQ(start, (std::vector<std::string>{"[ZDQ TWAIN UI] InitializeUI()\n", "[ZDQ TWAIN UI] LoadResourceLibrary()\n",
                                             "[ZDQ TWAIN UI] OpenUI()\n", "[ZDQ TWAIN UI] Open UI\n"}));
  // 0 because the window was still open when CloseUI was called. The result 0x0 of the wait on the
  // next line means that the thread ended within it.
  EXPECT_TRUE(capture.Contains("[ZDQ TWAIN UI] CloseUI() : isDlgClosed == 0\n"));
  EXPECT_TRUE(capture.Contains("[ZDQ TWAIN UI] WaitForSingleObject(msgLoopThreadHandle_ == 0x0\n"));
  EXPECT_TRUE(capture.Contains("[ZDQ TWAIN UI] CloseUI() : CloseHandle(msgLoopThreadHandle) == 1\n"));
  EXPECT_TRUE(capture.Contains("[ZDQ TWAIN UI] CloseUI() : DestroyWindow() == 0\n"));
}

TEST_F(UiTest, TheUserLanguageChoosesItsBundle) {
  SetUserLanguage(0x0407);  // de-DE
  // Installed before the window opens, because the bundle is chosen and loaded while the interface
  // starts.
  InstallLanguageBundle(u"de", "Scan-Einstellungen für Größen");
  ASSERT_NE(OpenMain(), 0u);
  EXPECT_EQ(TextUtf8(ui::FindControl(main_, 1007)), "Scan-Einstellungen für Größen");
}

TEST_F(UiTest, AMissingBundleFallsBackToEnglishWithALogLine) {
  SetUserLanguage(0x0816);  // pt-PT, whose folder is not installed
  // The capture must begin before OpenMain, since the fallback is logged during the start.
  DebugCapture capture;
  ASSERT_NE(OpenMain(), 0u);
  EXPECT_EQ(TextUtf8(ui::FindControl(main_, 1007)), "Scan Settings");
  EXPECT_TRUE(capture.Contains("[ZDQ TWAIN UI] LoadResourceLibrary() : pt-PT missing, using en\n"));
}

TEST_F(UiTest, WithoutAnyBundleTheHostHearsAtOnceThatTheWindowClosed) {
  // Removes the folder of all languages, English included, so that the fallback finds nothing
  // either.
  std::filesystem::remove_all(MapWindowsPath(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG"));
  // Started directly rather than through OpenMain, as there will be no main window to wait for.
  ASSERT_TRUE(host_->Start(SettingsWithFrame(), &capability_, 0));
  EXPECT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_CLOSED, 1));
  host_->Run([&] {
    EXPECT_EQ(host_->ui().ShowErrorMessage(4), 0);  // no box can be made; nothing waits
    EXPECT_EQ(host_->ui().ShowScanProgress(), 0);
    EXPECT_EQ(host_->ui().CloseScanProgress(), 0);
    EXPECT_EQ(host_->ui().CloseUI(), 0);
  });
}

}  // namespace
}  // namespace zr::testing
