// What a replaced file takes from the file it replaces: only the place. Another local user who may
// write a folder the installer writes into puts a set-user-ID program of its own at the name of a
// file the package places; whatever road places the file, the file that is left is the writer's:
// no set-user-ID, set-group-ID or sticky bit, and the permission bits the writer chose. Only a file
// of the writer's own user lends its permission bits (never those three) to its replacement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "installer/common/cab_extract.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/xml/xml_document.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kTarget[] = u"C:\\Target\\prog.exe";
constexpr char kContents[] = "<new/>";  // what each road writes; XML, so that the XML writer may too
constexpr uid_t kOtherUser = 65534;

// An LZ-compressed form of `data` (literals only), as a package ships "x.ex_" for "x.exe".
std::string Compressed(const std::string& data) {
  std::string out =
      "SZDD\x88\xF0\x27\x33"
      "Al";
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(data.size() >> (8 * i)));
  for (size_t at = 0; at < data.size(); at += 8)
    out += '\xFF' + data.substr(at, 8);
  return out;
}

// A road: writes kContents at kTarget; ERROR_SUCCESS when it says it did. `bits` is the mode the
// road gives a file of its own choice (the umask is 022 in this test).
struct Road {
  const char* name;
  std::function<uint32_t(testing::FreshMachineRoot&)> write;
  mode_t bits;
};

// The source every copying road reads: mode 0644.
std::u16string Source(testing::FreshMachineRoot& root) {
  root.WriteFile(u"C:\\Pkg\\prog.exe", kContents);
  fs::permissions(root.Map(u"C:\\Pkg\\prog.exe"), fs::perms(0644), fs::perm_options::replace);
  return u"C:\\Pkg\\prog.exe";
}

GuardedFolder TargetFolder() {
  return GuardedFolder::Open(u"C:\\Target");
}

const Road kRoads[] = {
    {"CopyFileTo", [](testing::FreshMachineRoot& root) { return CopyFileTo(Source(root), kTarget, false); },
     0644},
    // Fonts and the package's file copies go through QVAPI's copy.
    {"QVAPI::CopyFile",
     [](testing::FreshMachineRoot& root) {
       QVAPI api;
       return api.CopyFile(Source(root), kTarget, false, false) ? ERROR_SUCCESS : GetLastError();
     },
     0644},
    {"QVAPI::CopyFile of a compressed source (the LZ copy)",
     [](testing::FreshMachineRoot& root) {
       root.WriteFile(u"C:\\Pkg\\lz\\prog.ex_", Compressed(kContents));
       QVAPI api;
       return api.CopyFile(u"C:\\Pkg\\lz\\prog.exe", kTarget, false, false) ? ERROR_SUCCESS : GetLastError();
     },
     0644},
    // The driver update's and the status monitor's copies.
    {"CopyFileIn",
     [](testing::FreshMachineRoot& root) {
       const int source = open(root.Map(Source(root)).c_str(), O_RDONLY | O_CLOEXEC);
       const uint32_t error = CopyFileIn(source, TargetFolder(), "prog.exe");
       close(source);
       return error;
     },
     0644},
    {"WriteFileIn",
     [](testing::FreshMachineRoot&) { return WriteFileIn(TargetFolder(), "prog.exe", kContents, 0755); },
     0755},
    {"CABEXTRACT::ExtractFile",
     [](testing::FreshMachineRoot& root) {
       fs::create_directories(root.Map(u"C:\\Pkg"));
       if (!testing::MakeCabinet(root.path() / "cab-tree", root.Map(u"C:\\Pkg\\prog.cab"),
                                 {{"prog.exe", kContents}}, true))
         return static_cast<uint32_t>(ERROR_GEN_FAILURE);
       CABEXTRACT cabinet;
       return cabinet.ExtractFile(u"C:\\Pkg\\prog.cab", u"prog.exe", kTarget)
                  ? ERROR_SUCCESS
                  : static_cast<uint32_t>(ERROR_WRITE_FAULT);
     },
     0644},
    {"xml::Document::Save",
     [](testing::FreshMachineRoot& root) {
       const auto document = xml::Document::Create();
       return document->Parse(kContents) && document->Save(root.Map(kTarget))
                  ? ERROR_SUCCESS
                  : static_cast<uint32_t>(ERROR_WRITE_FAULT);
     },
     0644},
};

struct Umask022 {
  Umask022() : old(umask(022)) {}
  ~Umask022() { umask(old); }
  mode_t old;
};

TEST(ReplacedFileBits, APlantedSetUserIdFileLendsItsReplacementNothing) {
  if (geteuid() != 0)
    GTEST_SKIP() << "planting another user's file needs root (CI runs as root)";
  const Umask022 umask022;
  const struct {
    const char* what;
    uid_t owner;
    bool bits_taken;  // the replacement keeps the old file's 0755
  } planted[] = {
      {"another user's mode-4755 file", kOtherUser, false},
      {"the writer's own mode-6755 file", 0, true},
  };
  for (const Road& road : kRoads) {
    for (const auto& old : planted) {
      testing::FreshMachineRoot root;
      const fs::path target = root.WriteFile(kTarget, "planted");
      ASSERT_EQ(chown(target.c_str(), old.owner, old.owner), 0);
      ASSERT_EQ(chmod(target.c_str(), old.owner == 0 ? 06755 : 04755), 0);
      const std::string what = std::string(road.name) + ", " + old.what;
      EXPECT_EQ(road.write(root), ERROR_SUCCESS) << what;
      struct stat info {};
      ASSERT_EQ(lstat(target.c_str(), &info), 0) << what;
      std::ifstream in(target, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).find("new/>") != std::string::npos, true)
          << what << ": not replaced";
      EXPECT_TRUE(S_ISREG(info.st_mode)) << what;
      EXPECT_EQ(info.st_uid, 0u) << what << ": the writer's file";
      EXPECT_EQ(info.st_mode & 07000, 0u)
          << what << ": a set-user-ID, set-group-ID or sticky bit was carried over";
      EXPECT_EQ(info.st_mode & 0777, old.bits_taken ? 0755u : road.bits) << what;
    }
  }
}

}  // namespace
}  // namespace zr::installer
