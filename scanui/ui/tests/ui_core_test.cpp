// The language choice, the user's data folder, the Windows release and the DPI set-up, each on a
// machine root set up for the case.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/loader/system_modules.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "platform/window/dpi_awareness.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "scanui/ui/ui_language.h"
#include "scanui/ui/windows_release.h"

namespace zr::testing {
namespace {

using oramektwain::DpiStep;

struct LanguageCase {
  uint16_t language;
  const char* locale;
  const char16_t* folder;
};

TEST(UiLanguage, UserLocaleChoosesTheLanguageFolder) {
  const LanguageCase cases[] = {
      {0x0407, "de-DE", u"de"},      {0x0416, "pt-BR", u"pt"},      {0x0816, "pt-PT", u"pt-PT"},
      {0x0414, "nb-NO", u"no"},      {0x0814, "nn-NO", u"no"},      {0x0404, "zh-TW", u"zh-Hant"},
      {0x0C04, "zh-HK", u"zh-Hant"}, {0x1404, "zh-MO", u"zh-Hant"}, {0x0804, "zh-CN", u"zh-Hans"},
      {0x1004, "zh-SG", u"zh-Hans"}, {0x041B, "sk-SK", u"en"},      {0x0401, "ar-SA", u"ar"},
      {0x0409, "en-US", u"en"},      {0x040D, "he-IL", u"he"},      {0x7FFF, "unknown", u"en"},
  };
  FreshMachineRoot root;
  for (const LanguageCase& c : cases) {
    SetUserLanguage(c.language);
    EXPECT_EQ(Utf16ToUtf8(oramektwain::SelectUiLanguage()), Utf16ToUtf8(c.folder)) << c.locale;
  }
}

TEST(UiLanguage, LongerEntriesMatchOnlyTheWholeName) {
  EXPECT_EQ(oramektwain::LanguageIndexOfLocale(u"pt-PT"), 18u);
  EXPECT_EQ(oramektwain::LanguageIndexOfLocale(u"pt-PTX"), 19u);  // "pt" by its first letters
  EXPECT_EQ(oramektwain::LanguageIndexOfLocale(u"zh"), 24u);      // no region: simplified
  EXPECT_EQ(oramektwain::LanguageIndexOfLocale(u""), 0u);
  EXPECT_EQ(Utf16ToUtf8(oramektwain::LanguageFolderName(99)), "en");
}

TEST(UiUserFolder, FollowsTheApplicationDataFolderFromWindows2000On) {
  FreshMachineRoot root;
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows10x64()), 0u);
  const std::string modern = Utf16ToUtf8(oramektwain::GetUserDataFolder());
  EXPECT_NE(modern.find("\\AppData\\Roaming\\PELLORY\\ZR_TWAIN\\"), std::string::npos) << modern;
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows98()), 0u);
  const std::string old = Utf16ToUtf8(oramektwain::GetUserDataFolder());
  EXPECT_EQ(old, "C:\\Windows\\PELLORY\\ZR_TWAIN\\");
}

TEST(UiWindowsRelease, BuildNumbersGiveReleases) {
  const struct {
    uint32_t major;
    uint32_t build;
    int32_t release;
  } cases[] = {{10, 10240, 1507}, {10, 10586, 1511}, {10, 14393, 1607}, {10, 15063, 1703}, {10, 16299, 1709},
               {10, 17134, 1803}, {10, 17763, 1809}, {10, 22631, 1809}, {6, 9600, -1}};
  FreshMachineRoot root;
  for (const auto& c : cases) {
    SystemInfo info = SystemInfo::Windows10x64();
    info.major = c.major;
    info.build = c.build;
    ASSERT_EQ(WriteSystemInfo(info), 0u);
    EXPECT_EQ(oramektwain::GetWindowsRelease(), c.release) << c.major << "." << c.build;
  }
  ASSERT_TRUE(HideSystemEntry(u"ntdll.dll", "RtlGetVersion"));
  EXPECT_EQ(oramektwain::GetWindowsRelease(), 0);
  ASSERT_TRUE(HideSystemEntry(u"ntdll.dll", ""));
  EXPECT_EQ(oramektwain::GetWindowsRelease(), -1);
}

// Each case runs on a thread of its own, whose awareness starts from the process's.
DpiAwarenessContext AwarenessAfterSetUp(int32_t release, DpiStep* step) {
  DpiAwarenessContext context = 0;
  std::thread([&] {
    *step = oramektwain::SetUpDpiAwareness(release);
    context = GetThreadDpiAwarenessContext();
  }).join();
  return context;
}

TEST(UiDpiAwareness, PerMonitorVersionByReleaseAndEachMissingFunctionSkipsItsStep) {
  FreshMachineRoot root;
  DpiStep step = DpiStep::kNothing;
  EXPECT_EQ(AwarenessAfterSetUp(1809, &step), kDpiContextPerMonitorAwareV2);
  EXPECT_EQ(step, DpiStep::kThreadContext);
  EXPECT_EQ(AwarenessAfterSetUp(1607, &step), kDpiContextPerMonitorAware);
  EXPECT_EQ(step, DpiStep::kThreadContext);

  ASSERT_TRUE(HideSystemEntry(u"user32.dll", "SetThreadDpiAwarenessContext"));
  AwarenessAfterSetUp(1809, &step);
  EXPECT_EQ(step, DpiStep::kProcessAware);
  ASSERT_TRUE(HideSystemEntry(u"user32.dll", "SetProcessDPIAware"));
  AwarenessAfterSetUp(1809, &step);
  EXPECT_EQ(step, DpiStep::kNothing);
  ASSERT_TRUE(HideSystemEntry(u"user32.dll", "SetThreadDpiAwarenessContext", false));

  for (const char* getter : {"GetThreadDpiAwarenessContext", "GetAwarenessFromDpiAwarenessContext"}) {
    ASSERT_TRUE(HideSystemEntry(u"user32.dll", getter));
    AwarenessAfterSetUp(1809, &step);
    EXPECT_EQ(step, DpiStep::kNothing) << getter;
    ASSERT_TRUE(HideSystemEntry(u"user32.dll", getter, false));
  }
}

}  // namespace
}  // namespace zr::testing
