#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr {
namespace {

using testing::FreshMachineRoot;

TEST(WindowsPath, MapsOntoTheMachineRootWithoutRegardToCase) {
  FreshMachineRoot root;
  std::filesystem::create_directories(root.path() / "Windows/TWAIN_64/ZDQTWAIN");
  struct Case {
    std::u16string windows;
    std::string expected;  // relative to the root
  };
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
  for (const auto& c : cases) {
    EXPECT_EQ(MapWindowsPath(c.windows), root.path() / c.expected) << std::string(c.expected);
  }
}

TEST(WindowsPath, KnownFoldersAndEnvironment) {
  FreshMachineRoot root;
  EXPECT_EQ(KnownFolderPath(KnownFolder::kTemp), u"C:\\Users\\User\\AppData\\Local\\Temp");
  EXPECT_EQ(KnownFolderPath(KnownFolder::kDocuments), u"C:\\Users\\User\\Documents");
  EXPECT_EQ(ExpandEnvironmentStrings(u"%SystemRoot%\\x;%NOSUCH%;100%"), u"C:\\Windows\\x;%NOSUCH%;100%");
  EXPECT_EQ(ExpandEnvironmentStrings(u"%NOSUCH%WINDIR%"), u"%NOSUCHC:\\Windows");
  for (auto folder : {KnownFolder::kTemp, KnownFolder::kAppData, KnownFolder::kDocuments, KnownFolder::kSystem}) {
    EXPECT_TRUE(std::filesystem::is_directory(MapWindowsPath(KnownFolderPath(folder))))
        << "a fresh root has every standard folder";
  }
}

TEST(WindowsPath, UncPathsReachRegisteredComputersOnly) {
  FreshMachineRoot root;
  FreshMachineRoot::LayOut(root.path() / "remote-pc2");
  RegisterRemoteMachine(u"PC2", root.path() / "remote-pc2");
  EXPECT_EQ(MapWindowsPath(u"\\\\pc2\\ADMIN$\\System32\\spool"), root.path() / "remote-pc2/Windows/System32/spool");
  EXPECT_EQ(MapWindowsPath(u"\\\\PC2\\C$\\Windows"), root.path() / "remote-pc2/Windows");
  EXPECT_EQ(MapWindowsPath(u"\\\\PC2\\print$\\x"), root.path() / "remote-pc2/Shares/print$/x");
  EXPECT_EQ(MapWindowsPath(u"\\\\PC2\\C$\\..\\..\\etc"), root.path() / "remote-pc2/etc") << "no way above the drive";

  SetLastError(ERROR_SUCCESS);
  EXPECT_TRUE(MapWindowsPath(u"\\\\PC3\\C$\\x").empty());
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  UnregisterRemoteMachine(u"\\\\PC2");
  EXPECT_TRUE(MapWindowsPath(u"\\\\PC2\\C$\\x").empty());
  EXPECT_EQ(MapWindowsPath(u"\\\\localhost\\C$\\Windows"), root.path() / "Windows");
}

TEST(WindowsPath, BackToWindowsForm) {
  FreshMachineRoot root;
  EXPECT_EQ(ToWindowsPath(root.path() / "Windows/System32/x.dll"), u"C:\\Windows\\System32\\x.dll");
  EXPECT_EQ(ToWindowsPath(root.path()), u"C:\\");
  EXPECT_EQ(ToWindowsPath("/opt/other"), u"\\opt\\other");
}

TEST(WindowsPath, FailsWithoutARootOrName) {
  FreshMachineRoot root;
  SetMachineRoot({});
  SetLastError(ERROR_SUCCESS);
  EXPECT_TRUE(MapWindowsPath(u"C:\\Windows").empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  SetMachineRoot(root.path());
  EXPECT_TRUE(MapWindowsPath(u"").empty());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(MapWindowsPath(u"sub\\file.txt"), std::filesystem::path("sub/file.txt")) << "relative stays relative";
}

}  // namespace
}  // namespace zr
