/*
 * Checks how Windows path strings become host paths below a machine root and how they come back.
 * Each test lays out its own FreshMachineRoot, calls MapWindowsPath or one of its relatives, and
 * compares the result with a path built from root.path(). A refused path comes back empty with the
 * reason in the last error, so the tests that read that error first set it to ERROR_SUCCESS. The
 * machine root, the registered computers and the current folder belong to the whole process, which
 * is why tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

using testing::FreshMachineRoot;

TEST(WindowsPath, MapsOntoTheMachineRootWithoutRegardToCase) {
  FreshMachineRoot root;
  // These folders must exist before the table runs: the row that writes them in other cases has to
  // come back with the spelling on disk. No x.dll is created, so that last part keeps the spelling
  // it was given.
  std::filesystem::create_directories(root.path() / "Windows/TWAIN_64/ZDQTWAIN");
  struct Case {
    std::u16string windows;
    std::string expected;  // relative to the root
  };
  // A ".." with nothing left to climb is dropped: in C:\Windows\..\..\..\Program Files the first
  // one removes Windows, the other two stay at the drive, and the result is "Program Files" below
  // the root. Drive C: is the root itself, while another drive such as D: is a folder below
  // "Drives".
  const Case cases[] = {
      {u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\x.dll", "Windows/TWAIN_64/ZDQTWAIN/x.dll"},
      {u"c:\\WINDOWS\\twain_64\\zdqtwain\\x.dll", "Windows/TWAIN_64/ZDQTWAIN/x.dll"},
      {u"C:/windows/system32", "Windows/System32"},
      {u"\\Windows\\Temp\\new\\file.txt", "Windows/Temp/new/file.txt"},
      {u"C:\\Windows\\..\\..\\..\\Program Files", "Program Files"},
      {u"C:\\.\\Windows\\.\\Fonts\\", "Windows/Fonts"},
      {u"%WINDIR%\\system32\\drivers", "Windows/System32/drivers"},
      {u"%TEMP%\\page1.bmp", "Users/User/AppData/Local/Temp/page1.bmp"},
      {u"%ProgramFiles(x86)%\\App", "Program Files (x86)/App"},
      {u"\\\\?\\C:\\ProgramData", "ProgramData"},
      {u"D:\\Setup.exe", "Drives/D/Setup.exe"},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(MapWindowsPath(c.windows), root.path() / c.expected) << std::string(c.expected);
  }
}

TEST(WindowsPath, KnownFoldersAndEnvironment) {
  FreshMachineRoot root;
  EXPECT_EQ(KnownFolderPath(KnownFolder::kTemp), u"C:\\Users\\User\\AppData\\Local\\Temp");
  EXPECT_EQ(KnownFolderPath(KnownFolder::kDocuments), u"C:\\Users\\User\\Documents");
  // An unknown name keeps its percent signs, and the single percent sign after 100 has no partner
  // and stays as text.
  EXPECT_EQ(ExpandEnvironmentStrings(u"%SystemRoot%\\x;%NOSUCH%;100%"), u"C:\\Windows\\x;%NOSUCH%;100%");
  // The percent sign after NOSUCH closes a name that is not known, yet it can still open the next
  // one. So "%NOSUCH" is copied as it stands and "%WINDIR%" is expanded behind it.
  EXPECT_EQ(ExpandEnvironmentStrings(u"%NOSUCH%WINDIR%"), u"%NOSUCHC:\\Windows");
  for (auto folder : zr::testing::Rows(
           {KnownFolder::kTemp, KnownFolder::kAppData, KnownFolder::kDocuments, KnownFolder::kSystem})) {
    EXPECT_TRUE(std::filesystem::is_directory(MapWindowsPath(KnownFolderPath(folder))))
        << "a fresh root has every standard folder";
  }
}

TEST(WindowsPath, UncPathsReachRegisteredComputersOnly) {
  FreshMachineRoot root;
  // A remote computer is a second laid-out root in a folder of its own. The name is registered as
  // PC2 and found as pc2 too, so the look-up ignores case.
  FreshMachineRoot::LayOut(root.path() / "remote-pc2");
  RegisterRemoteMachine(u"PC2", root.path() / "remote-pc2");
  // The share name picks the place in the remote root: ADMIN$ is its Windows folder, C$ the top of
  // its drive C:, and another name such as print$ a folder below "Shares".
  EXPECT_EQ(MapWindowsPath(u"\\\\pc2\\ADMIN$\\System32\\spool"), root.path() / "remote-pc2/Windows/System32/spool");
  EXPECT_EQ(MapWindowsPath(u"\\\\PC2\\C$\\Windows"), root.path() / "remote-pc2/Windows");
  EXPECT_EQ(MapWindowsPath(u"\\\\PC2\\print$\\x"), root.path() / "remote-pc2/Shares/print$/x");
  EXPECT_EQ(MapWindowsPath(u"\\\\PC2\\C$\\..\\..\\etc"), root.path() / "remote-pc2/etc") << "no way above the drive";

  // Cleared first, so that the ERROR_BAD_NETPATH read below can only come from the look-up of the
  // unregistered PC3.
  SetLastError(ERROR_SUCCESS);
  EXPECT_TRUE(MapWindowsPath(u"\\\\PC3\\C$\\x").empty());
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  // The name is accepted with leading backslashes here, although it was registered without them.
  // Afterwards the same computer fails to map, while localhost works without being registered and
  // means the local root.
  UnregisterRemoteMachine(u"\\\\PC2");
  EXPECT_TRUE(MapWindowsPath(u"\\\\PC2\\C$\\x").empty());
  EXPECT_EQ(MapWindowsPath(u"\\\\localhost\\C$\\Windows"), root.path() / "Windows");
}

TEST(WindowsPath, BackToWindowsForm) {
  FreshMachineRoot root;
  EXPECT_EQ(ToWindowsPath(root.path() / "Windows/System32/x.dll"), u"C:\\Windows\\System32\\x.dll");
  // The root alone becomes the drive with its closing backslash, since "C:" without one would be a
  // relative form in Windows.
  EXPECT_EQ(ToWindowsPath(root.path()), u"C:\\");
  // A host path outside the root belongs to no drive, so only its separators are turned round.
  EXPECT_EQ(ToWindowsPath("/opt/other"), u"\\opt\\other");
}

TEST(WindowsPath, FailsWithoutARootOrName) {
  FreshMachineRoot root;
  // An empty path takes the machine root away for the whole process. The folder still exists, so
  // line by line the test can work without a machine and then set the same root again from
  // root.path().
  SetMachineRoot({});
  SetLastError(ERROR_SUCCESS);
  EXPECT_TRUE(MapWindowsPath(u"C:\\Windows").empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(MapWindowsPath(u"sub\\file.txt"), std::filesystem::path("sub/file.txt"))
      << "no machine: stays relative";
  EXPECT_TRUE(FindProgram(u"..\\..\\..\\..\\..\\..\\usr\\bin\\touch").empty()) << "no machine: no program";
  SetMachineRoot(root.path());
  // With the root back in place, the empty name is refused for its own reason, ERROR_INVALID_NAME
  // instead of ERROR_PATH_NOT_FOUND.
  EXPECT_TRUE(MapWindowsPath(u"").empty());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}


// A folder outside the machine root, removed with what it holds.
class OutsideFolder {
 public:
  // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to be a
  // string that can be written to. The returned pointer leads into that buffer, and path_ copies
  // the text before the buffer goes away.
  OutsideFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-outside-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~OutsideFolder() {
    // The overload with an error code reports a failed removal there instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes a host folder the current folder of this process while the object lives.
class InFolder {
 public:
  // The initializer list runs before the body, so previous_ holds the old folder by the time the
  // process moves to the new one.
  explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // Objects of this class must be declared after the folders they enter. They are then destroyed
  // first, and the process has left a folder before that folder is removed.
  ~InFolder() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }

 private:
  std::filesystem::path previous_;
};

TEST(WindowsPath, RelativePathsStartAtTheWindowsCurrentFolderInsideTheRoot) {
  FreshMachineRoot root;
  OutsideFolder outside;
  std::filesystem::create_directories(root.path() / "Work/Sub/tools");
  std::ofstream(root.path() / "Work/Sub/tools/prog") << "#!/bin/sh\n";
  std::filesystem::permissions(root.path() / "Work/Sub/tools/prog", std::filesystem::perms::owner_all);
  // Ten steps up are far more than the two levels of C:\Work\Sub, so the climb has to end at the
  // top of the drive and the rest of the path is added there.
  const std::u16string climb = u"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\";
  // relative_path drops the leading slash of the host path. Put behind the climb, the text would
  // reach the real outside folder if ".." could leave the root; instead it has to name a folder of
  // the same path below the root.
  std::u16string elsewhere = U16(outside.path().relative_path().string());  // "tmp\zr-outside-..."
  std::replace(elsewhere.begin(), elsewhere.end(), u'/', u'\\');
  {
    InFolder here(root.path() / "Work/Sub");
    EXPECT_EQ(WindowsCurrentFolder(), u"C:\\Work\\Sub");
    const struct {
      std::u16string windows;
      std::string mapped;  // relative to the root
      std::u16string full;
    } cases[] = {
        {u"file.txt", "Work/Sub/file.txt", u"C:\\Work\\Sub\\file.txt"},
        {u".\\a\\..\\b", "Work/Sub/b", u"C:\\Work\\Sub\\b"},
        {u"..\\x.txt", "Work/x.txt", u"C:\\Work\\x.txt"},
        {climb + elsewhere + u"\\f.txt", outside.path().relative_path().string() + "/f.txt",
         u"C:\\" + elsewhere + u"\\f.txt"},
        {u"..\\..\\..", "", u"C:\\"},
    };
    for (const auto& c : zr::testing::Rows(cases)) {
      // Appending an empty path would add a trailing slash and make the two paths unequal, so the
      // row for the root itself is compared with root.path() alone.
      EXPECT_EQ(MapWindowsPath(c.windows), c.mapped.empty() ? root.path() : root.path() / c.mapped)
          << U8(c.windows);
      EXPECT_EQ(FullWindowsPath(c.windows), c.full) << U8(c.windows);
    }
    // A path with its own drive ignores the current folder: the first ".." removes x, the second
    // has nothing left to remove, and D:\y remains.
    EXPECT_EQ(FullWindowsPath(u"D:\\x\\..\\..\\y"), u"D:\\y");
    // For a network path the share is the floor, so both ".." stop at \\PC2\share. The test
    // registers no PC2, so the full form does not depend on a known computer.
    EXPECT_EQ(FullWindowsPath(u"\\\\PC2\\share\\..\\..\\z"), u"\\\\PC2\\share\\z");
    EXPECT_TRUE(FindProgram(climb + u"usr\\bin\\touch").empty()) << "a host program";
    // A name with a folder part is looked up from the current folder, C:\Work\Sub, and gives the
    // host path of the script made above.
    EXPECT_EQ(FindProgram(u"tools\\prog"), root.path() / "Work/Sub/tools/prog");
    EXPECT_EQ(FindProgram(u"prog"), std::filesystem::path())
        << "a bare name is not looked for below the folder";
  }
  // A process whose host folder lies outside the root starts at the root of drive C:.
  InFolder there(outside.path());
  EXPECT_EQ(WindowsCurrentFolder(), u"C:\\");
  // The starting point is C:\, where ".." has no effect, so the result is sub/file.txt directly
  // below the root and nothing of the outside folder shows in it.
  EXPECT_EQ(MapWindowsPath(u"..\\sub\\file.txt"), root.path() / "sub/file.txt");
  EXPECT_TRUE(FindProgram(climb + u"usr\\bin\\touch").empty());
}

TEST(WindowsPath, FailuresOfTheHostGiveWindowsErrorsNotExceptions) {
  FreshMachineRoot root;
  std::u16string long_name;
  // The name has only 90 UTF-16 units, so it is the host's limit in bytes that it breaks, not a
  // limit counted in characters.
  for (int i = 0; i < 90; ++i) long_name += u'\u6F22';  // 270 bytes of UTF-8, beyond any host name
  // The target "loop" is read relative to the folder that holds the link, so the link points at
  // itself and following it can never end.
  std::filesystem::create_directory_symlink("loop", root.path() / "loop");
  struct Case {
    std::u16string windows;
    uint32_t error;
  };
  const Case cases[] = {
      {u"C:\\" + long_name, ERROR_FILENAME_EXCED_RANGE},
      {u"C:\\" + long_name + u"\\x.txt", ERROR_FILENAME_EXCED_RANGE},
      {u"C:\\loop\\x.txt", ERROR_CANT_RESOLVE_FILENAME},
      {u"C:\\LOOP\\x\\y", ERROR_CANT_RESOLVE_FILENAME},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SetLastError(ERROR_SUCCESS);
    // Declared outside the macro, because EXPECT_NO_THROW puts its statement in a block of its own
    // and the result is needed after it.
    std::filesystem::path host;
    EXPECT_NO_THROW(host = MapWindowsPath(c.windows));
    EXPECT_TRUE(host.empty()) << host;
    EXPECT_EQ(GetLastError(), c.error) << host;
  }
}

TEST(WindowsPath, DevicePathsAreADriveOrRefused) {
  FreshMachineRoot root;
  struct Case {
    std::u16string windows;
    const char* expected;  // relative to the root, "." for the root itself; nullptr: refused
  };
  const Case cases[] = {
      {u"\\\\.\\C:\\..\\x", "x"},
      {u"\\\\.\\c:\\Windows\\..\\..\\..\\x", "x"},
      {u"\\\\.\\C:\\Windows\\System32", "Windows/System32"},
      {u"\\\\.\\C:", "."},
      {u"\\\\.\\C:\\", "."},
      {u"//./C:/Users/Fran\u00e7ois", "Users/Fran\u00e7ois"},
      {u"\\\\.\\d:\\Setup.exe", "Drives/D/Setup.exe"},
      {u"\\\\?\\UNC\\.\\C:\\..\\x", "x"},
      {u"\\\\.\\C:x", nullptr},
      {u"\\\\.\\C$\\x", nullptr},
      {u"\\\\.\\pipe\\x", nullptr},
      {u"\\\\.\\COM1", nullptr},
      {u"\\\\.\\PhysicalDrive0", nullptr},
      {u"\\\\.\\GLOBALROOT\\Device\\HarddiskVolume1\\x", nullptr},
      {u"\\\\.\\Volume{4c1b02c1-d990-11dc-99ae-806e6f6e6963}\\x", nullptr},
      {u"\\\\.\\UNC\\PC2\\C$\\x", nullptr},
      {u"\\\\.\\..\\x", nullptr},
      {u"\\\\.\\1:\\x", nullptr},
      {u"\\\\.\\", nullptr},
      {u"\\\\.", nullptr},
      {u"//?/C:/x", "x"},
      {u"//?/pipe/x", nullptr},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SetLastError(ERROR_SUCCESS);
    const std::filesystem::path host = MapWindowsPath(c.windows);
    const std::string shown = Utf16ToUtf8(c.windows);
    if (c.expected == nullptr) {
      EXPECT_TRUE(host.empty()) << shown << " -> " << host;
      EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << shown;
    } else {
      // lexically_relative gives "." for two equal paths, which is why the table writes the root
      // as "." and not as an empty string.
      EXPECT_EQ(host.lexically_relative(root.path()).string(), c.expected) << shown;
    }
  }
}

TEST(WindowsPath, NothingLeavesTheMachineRoot) {
  FreshMachineRoot root;
  OutsideFolder outside;
  std::filesystem::create_directory_symlink(outside.path(), root.path() / "Escape");
  std::filesystem::create_directory_symlink(root.path() / "Windows", root.path() / "Inside");
  // Read from the Windows folder, the first ".." is the machine root and the second its parent, so
  // this link leads out by a relative target, as Escape does by an absolute one.
  std::filesystem::create_directory_symlink("../..", root.path() / "Windows/Up");
  struct Case {
    std::u16string windows;
    std::string expected;  // relative to the root; empty: refused
    uint32_t error;
  };
  // The rows with a NUL give their length, since a string made from the literal alone would end at
  // the NUL. The 19 units of the first hold C:\Temp, the NUL and a climb behind it; the name ends
  // at the NUL, so "Temp" is expected. The 5 units of the other start with the NUL and count as an
  // empty name.
  const Case cases[] = {
      {u"\\\\?\\..\\..\\x", "", ERROR_INVALID_NAME},
      {u"\\\\?\\Windows", "", ERROR_INVALID_NAME},
      {u"\\\\?\\c:\\Windows\\..\\..\\x", "x", ERROR_SUCCESS},
      {std::u16string(u"C:\\Temp\0\\..\\..\\..\\x", 19), "Temp", ERROR_SUCCESS},
      {std::u16string(u"\0..\\x", 5), "", ERROR_INVALID_NAME},
      {u"C:\\Escape\\victim.txt", "", ERROR_ACCESS_DENIED},
      {u"C:\\escape\\new\\file.txt", "", ERROR_ACCESS_DENIED},
      {u"C:\\Windows\\Up\\x", "", ERROR_ACCESS_DENIED},
      {u"C:\\Inside\\x.txt", "Inside/x.txt", ERROR_SUCCESS},
      {u"C:\\inside\\SYSTEM32\\x.dll", "Inside/System32/x.dll", ERROR_SUCCESS},  // a link is its folder
      {u"C:\\Escape", "Escape", ERROR_SUCCESS},  // the link itself, for deleting it
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SetLastError(ERROR_SUCCESS);
    const std::filesystem::path host = MapWindowsPath(c.windows);
    const std::string shown = Utf16ToUtf8(c.windows);
    if (c.expected.empty()) {
      EXPECT_TRUE(host.empty()) << shown << " -> " << host;
    } else {
      // Links stay in the result as written: Inside/x.txt is expected, not Windows/x.txt. The
      // target only decides whether the path is allowed.
      EXPECT_EQ(host, root.path() / c.expected) << shown;
    }
    // Checked for both outcomes, so a path that maps must also leave ERROR_SUCCESS in place.
    EXPECT_EQ(GetLastError(), c.error) << shown;
  }
  // The climb ends at C:\, which makes this usr\bin\touch below the root. The host's program at
  // that path must not be found, whether the starting folder is passed or left out.
  EXPECT_TRUE(FindProgram(u"C:\\..\\..\\..\\..\\..\\..\\usr\\bin\\touch", root.path()).empty());
  EXPECT_TRUE(FindProgram(u"C:\\..\\..\\..\\..\\..\\..\\usr\\bin\\touch").empty());
}

}  // namespace
}  // namespace zr
