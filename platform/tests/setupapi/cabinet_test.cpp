#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/setupapi/setupapi.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace fs = std::filesystem;

namespace zr {
namespace {

using zr::testing::PatternBytes;
using zr::testing::ReadBytes;
using zr::testing::WriteBytes;

class CabinetTest : public ::testing::Test {
 protected:
  // A cabinet of a small tree made by gcab, compressed or stored, at C:\Disk\<name>.
  void MakeCabinet(const char* name, bool compressed) {
    ASSERT_TRUE(testing::MakeCabinet(root_.path() / "tree", root_.Map(u"C:\\Disk") / name,
                                     {{"driver.dll", PatternBytes(70000, 5)},
                                      {"sub/Data.GPD", "*GPDFileVersion: \"1.0\"\n"},
                                      {"readme.txt", "read me"}},
                                     compressed));
  }

  // Iterates C:\Disk\pack.cab and extracts every file but readme.txt into C:\Out under its bare name;
  // `on_offer` runs as each file is offered, with its number from 1. The names offered go to
  // `offered`; the result of each extraction by its target.
  std::map<std::u16string, uint32_t> ExtractToOut(std::vector<std::u16string>* offered,
                                                  const std::function<void(int)>& on_offer = {}) {
    std::map<std::u16string, uint32_t> extracted;
    const bool ok = SetupIterateCabinet(u"C:\\Disk\\pack.cab", [&](uint32_t notification, uintptr_t p1, uintptr_t) {
      if (notification == SPFILENOTIFY_FILEINCABINET) {
        auto* info = reinterpret_cast<FILE_IN_CABINET_INFO*>(p1);
        offered->push_back(info->name_in_cabinet);
        if (on_offer) on_offer(static_cast<int>(offered->size()));
        EXPECT_TRUE(info->full_target_name.empty());
        if (info->name_in_cabinet == u"readme.txt") return FILEOP_SKIP;
        info->full_target_name = u"C:\\Out\\" + info->name_in_cabinet.substr(info->name_in_cabinet.rfind(u'\\') + 1);
        return FILEOP_DOIT;
      }
      if (notification == SPFILENOTIFY_FILEEXTRACTED) {
        auto* paths = reinterpret_cast<FILEPATHS*>(p1);
        extracted[paths->target] = paths->win32_error;
      }
      return uint32_t{ERROR_SUCCESS};
    });
    EXPECT_TRUE(ok) << GetLastError();
    return extracted;
  }

  testing::FreshMachineRoot root_;
};

TEST_F(CabinetTest, OffersEveryFileAndExtractsTheChosenOnes) {
  for (bool compressed : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(compressed ? "compressed" : "stored");
    MakeCabinet("pack.cab", compressed);
    fs::create_directories(root_.Map(u"C:\\Out"));
    std::vector<std::u16string> offered;
    std::map<std::u16string, uint32_t> extracted = ExtractToOut(&offered);
    EXPECT_EQ(offered, (std::vector<std::u16string>{u"driver.dll", u"sub\\Data.GPD", u"readme.txt"}));
    EXPECT_EQ(extracted.size(), 2u);
    EXPECT_EQ(extracted[u"C:\\Out\\driver.dll"], ERROR_SUCCESS);
    EXPECT_EQ(ReadBytes(root_.Map(u"C:\\Out\\driver.dll")), PatternBytes(70000, 5));
    EXPECT_EQ(ReadBytes(root_.Map(u"C:\\Out\\Data.GPD")), "*GPDFileVersion: \"1.0\"\n");
    EXPECT_FALSE(fs::exists(root_.Map(u"C:\\Out\\readme.txt")));
    fs::remove_all(root_.Map(u"C:\\Out"));
  }
}

TEST_F(CabinetTest, ATargetInAMissingFolderFailsThatFileAndCreatesNothing) {
  MakeCabinet("pack.cab", true);
  uint32_t error = ERROR_SUCCESS;
  bool ok = SetupIterateCabinet(u"C:\\Disk\\pack.cab", [&](uint32_t notification, uintptr_t p1, uintptr_t) {
    if (notification == SPFILENOTIFY_FILEINCABINET) {
      reinterpret_cast<FILE_IN_CABINET_INFO*>(p1)->full_target_name = u"C:\\NoSuch\\Folder\\x.bin";
      return FILEOP_DOIT;
    }
    if (notification == SPFILENOTIFY_FILEEXTRACTED) error = reinterpret_cast<FILEPATHS*>(p1)->win32_error;
    return uint32_t{ERROR_SUCCESS};
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(root_.Map(u"C:\\NoSuch")));
}

// The target folder is, or becomes while the cabinet is read, a link to System32, or a target's name
// is a link to a file outside: System32 and the outside file receive nothing; a link at the name is
// replaced by the extracted file. The swap happens when the second file is offered.
TEST_F(CabinetTest, ALinkInTheTargetFolderReceivesNothing) {
  MakeCabinet("pack.cab", true);
  const fs::path out = root_.Map(u"C:\\Out");
  const fs::path system32 = root_.Map(u"C:\\Windows\\System32");
  const fs::path outside = root_.path().parent_path() / (root_.path().filename().string() + "-outside");
  fs::create_directories(system32);
  fs::create_directories(outside);
  enum class Plant { kNone, kFolderLink, kSwapAtSecond, kNameLink };
  struct Case {
    const char* what;
    Plant plant;
    uint32_t driver, gpd;  // results of the two files
  } cases[] = {
      {"plain folder", Plant::kNone, ERROR_SUCCESS, ERROR_SUCCESS},
      {"folder a link to System32", Plant::kFolderLink, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {"folder swapped for a link at the second file", Plant::kSwapAtSecond, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
      {"a link at a target's name", Plant::kNameLink, ERROR_SUCCESS, ERROR_SUCCESS},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    fs::remove_all(root_.Map(u"C:\\Moved"));
    WriteBytes(outside / "Data.GPD", "outside");
    if (c.plant == Plant::kFolderLink) {
      fs::create_directory_symlink(system32, out);
    } else {
      fs::create_directories(out);
    }
    if (c.plant == Plant::kNameLink) fs::create_symlink(outside / "Data.GPD", out / "Data.GPD");
    std::vector<std::u16string> offered;
    std::map<std::u16string, uint32_t> extracted = ExtractToOut(&offered, [&](int number) {
      if (number == 2 && c.plant == Plant::kSwapAtSecond) {
        fs::rename(out, root_.path() / "Moved");
        fs::create_directory_symlink(system32, out);
      }
    });
    EXPECT_EQ(extracted[u"C:\\Out\\driver.dll"], c.driver);
    EXPECT_EQ(extracted[u"C:\\Out\\Data.GPD"], c.gpd);
    for (const char* name : zr::testing::Rows({"driver.dll", "Data.GPD"}))
      EXPECT_FALSE(fs::exists(system32 / name)) << "nothing lands where the link leads";
    EXPECT_EQ(ReadBytes(outside / "Data.GPD"), "outside");
    if (c.plant == Plant::kNone || c.plant == Plant::kNameLink) {
      EXPECT_EQ(ReadBytes(out / "driver.dll"), PatternBytes(70000, 5));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "Data.GPD")));
      EXPECT_EQ(ReadBytes(out / "Data.GPD"), "*GPDFileVersion: \"1.0\"\n");
    }
    if (c.plant == Plant::kSwapAtSecond) {
      EXPECT_EQ(ReadBytes(root_.path() / "Moved" / "driver.dll"), PatternBytes(70000, 5));
    }
  }
  fs::remove_all(out);
  fs::remove_all(outside);
}

// The files taken out of a cabinet are readable by no one the cabinet itself shuts out (a package
// only its owner may read, another user's private file a link at the name leads to), and never
// take more than 0644 from it; what is extracted is what was listed, even when the name is swapped
// for another cabinet after the listing.
TEST_F(CabinetTest, WhatIsExtractedIsReadableByNoOneTheCabinetShutsOut) {
  const struct {
    const char* what;
    mode_t cabinet;
    bool at_a_link;
    mode_t extracted;
  } cases[] = {
      {"an open cabinet", 0644, false, 0644},
      {"an owner-only cabinet", 0600, false, 0600},
      {"a cabinet its group may read", 0640, false, 0640},
      {"a set-user-ID cabinet", 04755, false, 0644},
      {"a link to an owner-only cabinet", 0600, true, 0600},
  };
  const mode_t old_umask = umask(022);
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_.Map(u"C:\\Disk"));
    fs::remove_all(root_.Map(u"C:\\Out"));
    MakeCabinet(c.at_a_link ? "private.cab" : "pack.cab", true);
    if (c.at_a_link)
      fs::create_symlink(root_.Map(u"C:\\Disk\\private.cab"), root_.Map(u"C:\\Disk\\pack.cab"));
    ASSERT_EQ(chmod(root_.Map(u"C:\\Disk").c_str(), 0755), 0);
    ASSERT_EQ(
        chmod(root_.Map(c.at_a_link ? u"C:\\Disk\\private.cab" : u"C:\\Disk\\pack.cab").c_str(), c.cabinet),
        0);
    fs::create_directories(root_.Map(u"C:\\Out"));
    if (c.at_a_link) {
      // A link at the cabinet's name is no cabinet: nothing of the file it leads to comes out.
      EXPECT_FALSE(SetupIterateCabinet(u"C:\\Disk\\pack.cab",
                                       [](uint32_t, uintptr_t, uintptr_t) { return uint32_t{FILEOP_DOIT}; }));
      EXPECT_TRUE(fs::is_empty(root_.Map(u"C:\\Out")));
      fs::remove_all(root_.Map(u"C:\\Disk"));
      continue;
    }
    std::vector<std::u16string> offered;
    std::map<std::u16string, uint32_t> extracted = ExtractToOut(&offered);
    ASSERT_EQ(extracted[u"C:\\Out\\driver.dll"], ERROR_SUCCESS);
    for (const char* name : zr::testing::Rows({"driver.dll", "Data.GPD"})) {
      struct stat info {};
      ASSERT_EQ(lstat((root_.Map(u"C:\\Out") / name).c_str(), &info), 0) << name;
      EXPECT_EQ(info.st_mode & 07777, c.extracted) << name;
    }
  }
  umask(old_umask);

  // The name swapped for another cabinet once the files were listed.
  fs::remove_all(root_.Map(u"C:\\Out"));
  fs::create_directories(root_.Map(u"C:\\Out"));
  MakeCabinet("pack.cab", true);
  ASSERT_TRUE(testing::MakeCabinet(root_.path() / "other-tree", root_.Map(u"C:\\Disk\\other.cab"),
                                   {{"driver.dll", PatternBytes(70000, 9)},
                                    {"sub/Data.GPD", "*GPDFileVersion: \"9.9\"\n"},
                                    {"readme.txt", "other"}},
                                   true));
  std::vector<std::u16string> offered;
  std::map<std::u16string, uint32_t> extracted = ExtractToOut(&offered, [&](int number) {
    if (number == 1)
      fs::rename(root_.Map(u"C:\\Disk\\other.cab"), root_.Map(u"C:\\Disk\\pack.cab"));
  });
  EXPECT_EQ(extracted[u"C:\\Out\\driver.dll"], ERROR_SUCCESS);
  EXPECT_EQ(ReadBytes(root_.Map(u"C:\\Out\\driver.dll")), PatternBytes(70000, 5));
  EXPECT_EQ(ReadBytes(root_.Map(u"C:\\Out\\Data.GPD")), "*GPDFileVersion: \"1.0\"\n");
}

TEST_F(CabinetTest, RefusesMissingAndDamagedCabinetsAndStopsOnAbort) {
  auto count = [](int* calls) {
    return [calls](uint32_t, uintptr_t, uintptr_t) {
      ++*calls;
      return FILEOP_SKIP;
    };
  };
  int calls = 0;
  EXPECT_FALSE(SetupIterateCabinet(u"C:\\Disk\\missing.cab", count(&calls)));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  root_.WriteFile(u"C:\\Disk\\text.cab", "MSCF but not really a cabinet, just text that is long enough");
  EXPECT_FALSE(SetupIterateCabinet(u"C:\\Disk\\text.cab", count(&calls)));
  EXPECT_EQ(calls, 0);
  MakeCabinet("pack.cab", true);
  int offered = 0;
  EXPECT_FALSE(SetupIterateCabinet(u"C:\\Disk\\pack.cab", [&](uint32_t, uintptr_t, uintptr_t) {
    ++offered;
    return FILEOP_ABORT;
  }));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(offered, 1);
}

// A data block that claims to go on in a next cabinet makes the library give up the cabinet's handle
// in the middle of a folder: the file being read fails, and so does every later file of that
// folder, which the library reads on through the handle it gave up. Nothing is left in the target,
// whether each file has a target of its own or both share one (as a copy by name does).
TEST_F(CabinetTest, ADataBlockClaimingANextCabinetFailsEveryFileOfItsFolder) {
  const std::string cabinet = testing::SplitBlockCabinet("a");
  ASSERT_EQ(cabinet.size(), 80u);
  root_.WriteFile(u"C:\\Disk\\split.cab", cabinet);
  for (bool shared_target : zr::testing::Rows({false, true})) {
    SCOPED_TRACE(shared_target ? "one target for both" : "a target each");
    const fs::path out = root_.Map(u"C:\\Out");
    fs::remove_all(out);
    fs::create_directories(out);
    int number = 0;
    std::vector<uint32_t> results;
    EXPECT_TRUE(SetupIterateCabinet(u"C:\\Disk\\split.cab", [&](uint32_t notification, uintptr_t p1, uintptr_t) {
      if (notification == SPFILENOTIFY_FILEINCABINET) {
        auto* info = reinterpret_cast<FILE_IN_CABINET_INFO*>(p1);
        EXPECT_EQ(info->name_in_cabinet, u"a");
        info->full_target_name = shared_target ? u"C:\\Out\\a" : u"C:\\Out\\f" + Utf8ToUtf16(std::to_string(++number));
        return FILEOP_DOIT;
      }
      if (notification == SPFILENOTIFY_FILEEXTRACTED) results.push_back(reinterpret_cast<FILEPATHS*>(p1)->win32_error);
      return uint32_t{ERROR_SUCCESS};
    })) << GetLastError();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[0], ERROR_SUCCESS);
    EXPECT_NE(results[1], ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_empty(out)) << "neither a file nor a temporary is left";
  }
}

}  // namespace
}  // namespace zr
