// The language choice, the user's data folder, the Windows release and the DPI set-up, each on a
// machine root set up for the case.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/environment.h"
#include "platform/controls/control_messages.h"
#include "platform/controls/list_view.h"
#include "platform/loader/system_modules.h"
#include "platform/machine/windows_path.h"
#include "platform/resource/resource_bundle.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"
#include "platform/window/dpi_awareness.h"
#include "scanui/ui/message_box.h"
#include "scanui/ui/profile_base.h"
#include "scanui/ui/profile_entry.h"
#include "scanui/ui/profile_list.h"
#include "scanui/ui/profile_paths.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "scanui/ui/ui_language.h"
#include "scanui/ui/windows_release.h"
#include "testing/rows/table_rows.h"
#include "testing/ui/message_recorder.h"
#include "testing/ui/ui_driver.h"

namespace zr::testing {
namespace {

using oramektwain::DpiStep;

// One user language and the folder it should lead to; the locale name serves the failure message.
struct LanguageCase {
  uint16_t language;
  const char* locale;
  const char16_t* folder;
};

// The low ten bits of a LANGID give the language and the rest the region. 0x0416 and 0x0816 share
// language 0x16, yet lead to "pt" and "pt-PT", so the region has to count. Slovak and the unknown
// 0x7FFF fall back to "en".
TEST(UiLanguage, UserLocaleChoosesTheLanguageFolder) {
  const LanguageCase cases[] = {
      {0x0407, "de-DE", u"de"},      {0x0416, "pt-BR", u"pt"},      {0x0816, "pt-PT", u"pt-PT"},
      {0x0414, "nb-NO", u"no"},      {0x0814, "nn-NO", u"no"},      {0x0404, "zh-TW", u"zh-Hant"},
      {0x0C04, "zh-HK", u"zh-Hant"}, {0x1404, "zh-MO", u"zh-Hant"}, {0x0804, "zh-CN", u"zh-Hans"},
      {0x1004, "zh-SG", u"zh-Hans"}, {0x041B, "sk-SK", u"en"},      {0x0401, "ar-SA", u"ar"},
      {0x0409, "en-US", u"en"},      {0x040D, "he-IL", u"he"},      {0x7FFF, "unknown", u"en"},
  };
  FreshMachineRoot root;
  for (const LanguageCase& c : zr::testing::Rows(cases)) {
    // One machine root serves the whole table: the language is rewritten before each row, and the
    // choice has to follow it on the next call.
    SetUserLanguage(c.language);
    EXPECT_EQ(Utf16ToUtf8(oramektwain::SelectUiLanguage()), Utf16ToUtf8(c.folder)) << c.locale;
  }
}

TEST(UiLanguage, LongerEntriesMatchOnlyTheWholeName) {
  // The entry "pt-PT" has to equal the whole name. "pt-PTX" therefore passes it by and is caught
  // by the shorter "pt" at the next index, 19.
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
  // The part before AppData depends on the user, so the modern folder is searched for its tail,
  // while the Windows 98 folder is compared whole.
  EXPECT_NE(modern.find("\\AppData\\Roaming\\PELLORY\\ZR_TWAIN\\"), std::string::npos) << modern;
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows98()), 0u);
  const std::string old = Utf16ToUtf8(oramektwain::GetUserDataFolder());
  EXPECT_EQ(old, "C:\\Windows\\PELLORY\\ZR_TWAIN\\");
}

// A user folder that does not fit a path leaves the profiles empty: the list is never looked for
// relative to the current folder, which stays as it was.
TEST(UiUserFolder, TooLongForAPathLeavesTheProfileListAlone) {
  FreshMachineRoot root;
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows10x64()), 0u);
  const std::string long_name(240, 'u');
  zr::SetEnvironmentValue("ZR_USER_NAME", (long_name + "\xc3\xa9").c_str());
  const std::u16string folder = oramektwain::GetUserDataFolder();
  // The variable belongs to the process, so it is cleared before the first check; otherwise later
  // tests would run under the long name.
  zr::SetEnvironmentValue("ZR_USER_NAME", std::nullopt);
  EXPECT_EQ(folder, u"");

  const std::filesystem::path current = MapWindowsPath(WindowsCurrentFolder());
  ASSERT_FALSE(current.empty());
  std::filesystem::create_directories(current);
  // The mode left by create_directories depends on the umask. Setting 0755 gives the last check a
  // known value to compare with.
  ASSERT_EQ(::chmod(current.c_str(), 0755), 0);
  oramektwain::DlgProfileBase profiles;
  profiles.SetUserFolder(folder);
  EXPECT_FALSE(profiles.LoadProfiles());
  EXPECT_TRUE(profiles.shown_entries().empty());
  // An empty user folder put before a relative name would make the list's folder appear here, in
  // the current folder.
  EXPECT_FALSE(std::filesystem::exists(current / "ZDQTWAIN"));
  struct stat info {};
  ASSERT_EQ(::stat(current.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << current;
}

// Before Windows 2000 the user's folder, and with it the profile list, lies under the Windows folder:
// the profiles window of the running interface lists what is stored there.
TEST_F(UiTest, BeforeWindows2000TheProfilesWindowReadsTheListUnderTheWindowsFolder) {
  // The release has to be written before OpenMain, so that the interface finds Windows 98 when it
  // starts.
  ASSERT_EQ(WriteSystemInfo(SystemInfo::Windows98()), 0u);
  const std::u16string folder = u"C:\\Windows\\PELLORY\\ZR_TWAIN\\";
  ASSERT_EQ(oramektwain::GetUserDataFolder(), folder);
  // Opening the list takes a schema as well as the list file. Overwriting lets the copy succeed
  // even if the installation has already put a schema there.
  std::filesystem::copy_file(ZR_SCANCONFIGLIST_XSD, root_->Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\SCANCONFIGLIST.xsd"),
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(oramektwain::EnsureProfileListFolder(folder));
  const oramektwain::ProfileListPaths paths = oramektwain::LocateProfileList(folder);
  oramektwain::ProfileList list;
  ASSERT_TRUE(list.Open(paths.list, paths.schema));
  for (const char16_t* name : zr::testing::Rows({u"Default settings", u"Büro 98"})) {
    oramektwain::ProfileEntry entry;
    oramektwain::ProfileEntryFromScanConfig(SettingsWithFrame(), &entry);
    // The name is set after the conversion, which fills the entry from settings whose own name is
    // empty.
    oramektwain::CopyNameField(name, entry.name);
    ASSERT_TRUE(list.AddEntry(entry));
  }
  // The list has to be on disk and closed before the window opens, because the window reads the
  // stored file and not this object.
  ASSERT_TRUE(list.Save());
  list.Close();

  ASSERT_NE(OpenMain(), 0u);
  ASSERT_TRUE(ui::Click(ui::FindControl(Dialog(126), 1020)));
  const WindowHandle profiles = Dialog(131);
  ASSERT_NE(profiles, 0u);
  ui::WaitIdle(profiles);
  // One row for each of the two entries saved above.
  EXPECT_EQ(SendMessage(ui::FindControl(profiles, 1088), LVM_GETITEMCOUNT, 0, 0), 2);
  // A posted message returns before the window has handled it, so the end of the window is waited
  // for.
  PostMessage(profiles, WM_CLOSE, 0, 0);
  EXPECT_TRUE(ui::WaitForWindowGone(profiles));
}

// A build gives the release it belongs to, and the newer build 22631 still gives 1809, the highest
// release in the table. Major version 6 gives -1. A hidden RtlGetVersion gives 0, so the two
// failures can be told apart.
TEST(UiWindowsRelease, BuildNumbersGiveReleases) {
  const struct {
    uint32_t major;
    uint32_t build;
    int32_t release;
  } cases[] = {{10, 10240, 1507}, {10, 10586, 1511}, {10, 14393, 1607}, {10, 15063, 1703}, {10, 16299, 1709},
               {10, 17134, 1803}, {10, 17763, 1809}, {10, 22631, 1809}, {6, 9600, -1}};
  FreshMachineRoot root;
  for (const auto& c : zr::testing::Rows(cases)) {
    // Starting from a full Windows 10 record keeps the other fields valid while major and build
    // vary.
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
    // The awareness context belongs to the thread, so it has to be read here, before the thread
    // ends.
    context = GetThreadDpiAwarenessContext();
  }).join();
  return context;
}

// The steps are tried in order: the thread's context, then the whole process, then nothing. Hidden
// functions stay hidden until they are given back with false, so the order of the blocks matters.
TEST(UiDpiAwareness, PerMonitorVersionByReleaseAndEachMissingFunctionSkipsItsStep) {
  FreshMachineRoot root;
  DpiStep step = DpiStep::kNothing;
  EXPECT_EQ(AwarenessAfterSetUp(1809, &step), kDpiContextPerMonitorAwareV2);
  EXPECT_EQ(step, DpiStep::kThreadContext);
  // Version 2 of per-monitor awareness came with release 1703, so 1607 has to settle for the first
  // version.
  EXPECT_EQ(AwarenessAfterSetUp(1607, &step), kDpiContextPerMonitorAware);
  EXPECT_EQ(step, DpiStep::kThreadContext);

  ASSERT_TRUE(HideSystemEntry(u"user32.dll", "SetThreadDpiAwarenessContext"));
  // From here on the returned context is ignored and just the step is checked, since
  // SetProcessDPIAware acts on the whole process and not on the one thread.
  AwarenessAfterSetUp(1809, &step);
  EXPECT_EQ(step, DpiStep::kProcessAware);
  ASSERT_TRUE(HideSystemEntry(u"user32.dll", "SetProcessDPIAware"));
  AwarenessAfterSetUp(1809, &step);
  EXPECT_EQ(step, DpiStep::kNothing);
  // SetProcessDPIAware stays hidden. When a missing getter rules out the thread step below, no
  // process step can take its place, and kNothing is the result.
  ASSERT_TRUE(HideSystemEntry(u"user32.dll", "SetThreadDpiAwarenessContext", false));

  for (const char* getter :
       zr::testing::Rows({"GetThreadDpiAwarenessContext", "GetAwarenessFromDpiAwarenessContext"})) {
    ASSERT_TRUE(HideSystemEntry(u"user32.dll", getter));
    AwarenessAfterSetUp(1809, &step);
    EXPECT_EQ(step, DpiStep::kNothing) << getter;
    // Giving the getter back lets the next round test the other one alone.
    ASSERT_TRUE(HideSystemEntry(u"user32.dll", getter, false));
  }
}

}  // namespace
}  // namespace zr::testing

namespace zr::testing {
namespace {

// One box: what it shows, the button pressed, and what its caller and its owner get back. A null
// message marks the case with an overlong name, where the length of the text is checked instead of
// its wording.
struct OwnedBoxCase {
  int32_t code;
  const char* title;
  const char* message;
  uint32_t press;             // 1103 yes, 1104 no, 1099 OK
  int32_t result;
  uint32_t owner_message;     // what the owner hears beyond the enabling (0: nothing)
};

TEST(UiOwnedBoxes, QuestionsOfTheOtherWindowsAnswerTheirOwner) {
  // Codes 103 and 106 offer OK, the others yes and no. Just the yes of 101 and 102 sends the owner
  // a message. The % in "Büro 100%" has to come through as plain text although the name is filled
  // into a message.
  const OwnedBoxCase cases[] = {
      {101, "Delete Profile", "Delete the selected profile?", 1103, 1103, 100008},
      {101, "Delete Profile", "Delete the selected profile?", 1104, 1104, 0},
      {102, "Save «Büro»", "A profile named \"Büro 100%\" already exists. Replace it?", 1103, 1103, 100007},
      {102, "Save «Büro»", "A profile named \"Büro 100%\" already exists. Replace it?", 1104, 1104, 0},  // the owner's own Cancel command lies below what the recorder keeps
      {103, "Scanner", "This setting cannot be combined with the current settings.", 1099, 1099, 0},
      {104, "Default Settings", "Go back to the default settings?", 1103, 1103, 0},
      {105, "Reset Preview", "Discard the frame and rotation of the preview?", 1104, 1104, 0},
      {106, "Saved Name", "This name is reserved. Please choose another one.", 1099, 1099, 0},
      {102, "Save «Büro»", nullptr, 1104, 1104, 0},  // a long name: the text is cut, never inside a pair
  };
  FreshMachineRoot root;
  ASSERT_TRUE(host::InstallUi(ZR_ACQPANEL_LIBRARY, ZR_UI_BUNDLE));
  const uint64_t module = LoadResourceLibrary(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\LANG\\en\\Resource.dll");
  ASSERT_NE(module, 0u);
  for (const OwnedBoxCase& c : zr::testing::Rows(cases)) {
    ui::MessageRecorder owner;
    std::promise<int32_t> result;
    std::u16string name = u"Büro 100%";
    if (c.message == nullptr) {
      // The name grows by two UTF-16 units per emoji, from 31 to 301. The words A profile named "
      // take 17 units, so the pairs start at index 48 and a cut after 255 units would fall between
      // the halves of one. The text then has to end at 254.
      name = std::u16string(31, u'x');
      while (name.size() < 300) {
        name += u"😀";
      }
    }
    // The call does not return until the box is answered, so it runs on a thread of its own while
    // this one finds the box and presses the button. The promise brings the result back.
    std::thread box_thread([&] {
      result.set_value(
          oramektwain::OpenOwnedMessageBox(module, owner.window(), c.code, {name, u"Save «Büro»", u"Saved Name"}));
    });
    const WindowHandle box = ui::WaitForDialog(134);
    ASSERT_NE(box, 0u) << c.code;
    ui::WaitIdle(box);
    EXPECT_EQ(Utf16ToUtf8(ui::Text(box)), c.title) << c.code;
    const std::u16string text = ui::Text(ui::FindControl(box, 1146));
    if (c.message != nullptr) {
      EXPECT_EQ(Utf16ToUtf8(text), c.message) << c.code;
    } else {
      EXPECT_LE(text.size(), 255u);
      EXPECT_GE(text.size(), 254u);
      // A last unit from D800 to DBFF is the first half of a pair whose second half was cut off.
      EXPECT_FALSE(text.back() >= 0xD800 && text.back() <= 0xDBFF) << "a pair was split";
    }
    // The box is modal: its owner is disabled while it is open and has to be enabled again once it
    // has closed.
    EXPECT_FALSE(ui::Enabled(owner.window())) << c.code;
    const bool choices = c.code == 101 || c.code == 102 || c.code == 104 || c.code == 105;
    EXPECT_EQ(ui::FindControl(box, 1103) != 0, choices) << c.code;
    if (choices) {
      Rect yes;
      Rect frame;
      GetWindowRect(ui::FindControl(box, 1103), &yes);
      GetClientRect(box, &frame);
      // Window rectangles are in screen coordinates, so the screen position of the client corner
      // is subtracted to get places within the box.
      Point origin{0, 0};
      ClientToScreen(box, &origin);
      EXPECT_EQ(yes.left - origin.x, c.code == 102 ? 68 : 160) << c.code;
      EXPECT_EQ(yes.top - origin.y, 101) << c.code;
      EXPECT_EQ(yes.width(), 91);
      EXPECT_EQ(yes.height(), 24);
    }
    ASSERT_TRUE(ui::Click(ui::FindControl(box, c.press))) << c.code;
    // Joining first means that the box has finished, so the owner's messages and its enabled state
    // are final when they are read.
    box_thread.join();
    EXPECT_EQ(result.get_future().get(), c.result) << c.code;
    std::vector<uint32_t> heard;
    for (const ui::RecordedMessage& m : owner.Messages()) {
      // Message 100001 comes from the enabling and is left out, so that what remains can be
      // compared exactly, with an empty list where nothing is expected.
      if (m.message != 100001) {
        heard.push_back(m.message);
      }
    }
    EXPECT_EQ(heard, c.owner_message == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.owner_message})
        << c.code;
    EXPECT_TRUE(ui::Enabled(owner.window())) << c.code;
  }
}

}  // namespace
}  // namespace zr::testing
