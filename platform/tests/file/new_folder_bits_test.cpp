#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file/private_files.h"
#include "platform/file/whole_file.h"
#include "platform/loader/system_modules.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/service/service_socket.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// Sets the process's umask for one row and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

mode_t FolderBits(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return 01000000;  // never a folder's bits: no folder there
  return info.st_mode & 07777;
}

// Every road that makes the machine's own folders below System32 (the registry's, the services'
// sockets, the power records, the hidden system entries, the window records) and the folders above
// an owner-only one: under every umask, nothing it makes may be written by anybody but its owner,
// and a sound umask keeps what it takes off.
TEST(NewFolderBits, NoRoadMakesAFolderOthersMayWriteWhateverTheUmask) {
  struct Road {
    const char* name;
    std::vector<std::string> made;  // folders the road makes, below the machine root
    std::function<bool(const std::filesystem::path& root)> run;
  };
  const std::vector<Road> roads = {
      {"MakeFolders itself, below a folder with a name beyond ASCII",
       {"Users/Public/caf\xc3\xa9", "Users/Public/caf\xc3\xa9/\xe6\x96\x87\xe4\xbb\xb6"},
       [](const std::filesystem::path& root) {
         return MakeFolders(root / "Users/Public/caf\xc3\xa9/\xe6\x96\x87\xe4\xbb\xb6");
       }},
      {"the registry store",
       {"Windows/System32/config"},
       [](const std::filesystem::path&) {
         RegKey key;
         return RegKey(RegRoot::kLocalMachine).Create(u"SOFTWARE\\ZrBits", kKeyAllAccess, &key) == 0;
       }},
      {"a service's control socket",
       {"Windows/System32/config"},
       [](const std::filesystem::path& root) {
         sockaddr_un address{};
         return ServiceSocketAddress(root, u"ZrBitsService", &address) != 0;
       }},
      {"a withheld privilege",
       {"Windows/System32/config", "Windows/System32/config/zrpower"},
       [](const std::filesystem::path&) { return WithholdPrivilege(u"SeShutdownPrivilege"); }},
      {"a recorded logoff",
       {"Windows/System32/config", "Windows/System32/config/zrpower"},
       [](const std::filesystem::path&) { return ExitWindows(kEwxLogoff, 0) == 0; }},
      {"a hidden system entry",
       {"Windows/System32/config", "Windows/System32/config/zrmodules"},
       [](const std::filesystem::path&) { return HideSystemEntry(u"zrbits.dll", "Entry"); }},
      {"the window records",
       {"Windows/System32/config", "Windows/System32/config/zrwindows"},
       [](const std::filesystem::path&) { return EnumWindows([](WindowHandle) { return true; }); }},
      {"the folders above an owner-only one",
       {"Users/Public/state", "Users/Public/state/deeper"},
       [](const std::filesystem::path& root) {
         return EnsurePrivateFolder(root / "Users/Public/state/deeper/own");
       }},
  };
  for (const mode_t mask : zr::testing::Rows({mode_t{0}, mode_t{002}, mode_t{022}, mode_t{077}})) {
    const mode_t expected = 0777 & ~mask & ~(S_IWGRP | S_IWOTH);
    for (const Road& road : zr::testing::Rows(roads)) {
      SCOPED_TRACE(std::string(road.name) + ", umask 0" + std::to_string(mask >> 3 & 7) +
                   std::to_string(mask & 7));
      testing::FreshMachineRoot root;
      std::filesystem::remove_all(root.path() / "Windows/System32/config");
      {
        ScopedUmask scoped(mask);
        EXPECT_TRUE(road.run(root.path()));
      }
      for (const std::string& folder : road.made)
        EXPECT_EQ(FolderBits(root.path() / folder), expected) << folder;
    }
  }
}

// A folder already there is kept as it is, a path through a file is no folder, and a folder that
// cannot be made is reported.
TEST(NewFolderBits, MakeFoldersLeavesWhatIsThereAndSaysWhenItCannot) {
  testing::FreshMachineRoot root;
  const std::filesystem::path shared = root.path() / "Users/Public/shared";
  ASSERT_TRUE(std::filesystem::create_directory(shared));
  ::chmod(shared.c_str(), 01777);
  EXPECT_TRUE(MakeFolders(shared / "inner"));
  EXPECT_EQ(FolderBits(shared), mode_t{01777});
  EXPECT_TRUE(MakeFolders(shared / "inner"));  // there already

  ASSERT_EQ(WriteWholeFile(shared / "file", "x"), 0u);
  EXPECT_FALSE(MakeFolders(shared / "file"));
  EXPECT_FALSE(MakeFolders(shared / "file" / "below"));
  EXPECT_FALSE(MakeFolders({}));
}

}  // namespace
}  // namespace zr
