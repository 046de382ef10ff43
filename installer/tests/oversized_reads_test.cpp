// A file named from outside that is far larger than its kind may be (a sparse file of a terabyte
// costs its maker nothing) fails the one step that reads it, with that step's error, and costs the
// installer neither memory nor disk: each road refuses it by its size before holding or copying it,
// and the run goes on with its next step. One table over every road that reads such a file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "installer/common/qvapi.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/base/win_error.h"
#include "platform/devices/driver_store.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/setupapi/setupapi.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

// Past any memory and any disk the test runs on; sparse, so it takes neither.
constexpr off_t kPastMemory = off_t{1100} << 30;

constexpr char kInf[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n";

// `head`, then a hole up to kPastMemory bytes (or nothing more for a sound file).
void Place(zr::testing::FreshMachineRoot& root, std::u16string_view path, const std::string& head,
           bool oversized) {
  const fs::path host = root.WriteFile(path, head);
  if (oversized)
    ASSERT_EQ(truncate(host.c_str(), kPastMemory), 0);
}

// An SZDD file whose data gives "abc".
std::string PackedAbc() {
  return std::string(
      "SZDD\x88\xF0\x27\x33"
      "Ax\x03\0\0\0\xFF"
      "abc",
      18);
}

// A road: places its input (sound, or with one file past kPastMemory) and reads it; ERROR_SUCCESS
// when the road took it, else its error.
struct Road {
  const char* name;
  std::function<uint32_t(zr::testing::FreshMachineRoot&, bool oversized)> run;
  uint32_t refused;  // the road's error for the oversized file
};

uint32_t LastErrorOr(bool done) {
  return done ? static_cast<uint32_t>(ERROR_SUCCESS) : GetLastError();
}

const Road kRoads[] = {
    {"SetupOpenInfFile",
     [](zr::testing::FreshMachineRoot& root, bool oversized) {
       Place(root, u"C:\\Pkg\\zr.inf", kInf, oversized);
       const HINF inf = SetupOpenInfFile(u"C:\\Pkg\\zr.inf", u"", INF_STYLE_WIN4, nullptr);
       const uint32_t error = LastErrorOr(inf != nullptr);
       SetupCloseInfFile(inf);
       return error;
     },
     ERROR_GENERAL_SYNTAX},
    {"SetupCopyOEMInf (PREINSTINF)",
     [](zr::testing::FreshMachineRoot& root, bool oversized) {
       Place(root, u"C:\\Pkg\\zr.inf", kInf, oversized);
       std::u16string oem;
       return SetupCopyOEMInf(u"C:\\Pkg\\zr.inf", &oem);
     },
     ERROR_GENERAL_SYNTAX},
    {"StageDriverPackage, the INF",
     [](zr::testing::FreshMachineRoot& root, bool oversized) {
       Place(root, u"C:\\Pkg\\zr.inf", kInf, oversized);
       std::u16string stored;
       return StageDriverPackage(u"C:\\Pkg\\zr.inf", &stored);
     },
     ERROR_GENERAL_SYNTAX},
    {"StageDriverPackage, a plain file beside the INF",
     [](zr::testing::FreshMachineRoot& root, bool oversized) {
       Place(root, u"C:\\Pkg\\zr.inf", kInf, false);
       Place(root, u"C:\\Pkg\\zrdata.bin", "data", oversized);
       std::u16string stored;
       return StageDriverPackage(u"C:\\Pkg\\zr.inf", &stored);
     },
     ERROR_FILE_TOO_LARGE},
    {"QVAPI::CopyFile of a compressed source (CopyFiles' x.dl_)",
     [](zr::testing::FreshMachineRoot& root, bool oversized) {
       Place(root, u"C:\\Pkg\\x.dl_", "plain", oversized);
       fs::create_directories(root.Map(u"C:\\Target"));
       return LastErrorOr(QVAPI().CopyFile(u"C:\\Pkg\\x.dll", u"C:\\Target\\x.dll", false, false) != 0);
     },
     ERROR_FILE_TOO_LARGE},
    {"QVAPI::FileContainsText",
     [](zr::testing::FreshMachineRoot& root, bool oversized) {
       Place(root, u"C:\\Windows\\inf\\oem1.inf", std::string(kInf) + "\"Zr Model\"\r\n", oversized);
       return QVAPI().FileContainsText(u"C:\\Windows\\inf\\oem1.inf", u"Zr Model")
                  ? static_cast<uint32_t>(ERROR_SUCCESS)
                  : static_cast<uint32_t>(ERROR_FILE_NOT_FOUND);
     },
     ERROR_FILE_NOT_FOUND},
    {"QVAPI::CompareFiles",
     [](zr::testing::FreshMachineRoot& root, bool oversized) {
       Place(root, u"C:\\Pkg\\zr.inf", kInf, oversized);
       Place(root, u"C:\\Windows\\inf\\oem1.inf", kInf, oversized);
       return QVAPI::CompareFiles(u"C:\\Pkg\\zr.inf", u"C:\\Windows\\inf\\oem1.inf")
                  ? static_cast<uint32_t>(ERROR_SUCCESS)
                  : static_cast<uint32_t>(ERROR_INVALID_DATA);
     },
     ERROR_INVALID_DATA},
    // The package's line fails with the copy's error, and the next line is still copied.
    {"CopyFiles of a package script",
     [](zr::testing::FreshMachineRoot& root, bool oversized) {
       Place(root, u"C:\\Pkg\\x.dl_", "plain", oversized);
       root.WriteFile(u"C:\\Pkg\\next.dll", "next");
       fs::remove(root.Map(u"C:\\Target\\next.dll"));
       root.WriteFile(
           u"C:\\Pkg\\setup.pnf",
           engine::testing::ScriptText("[TargetPath]\nDefault = <MainTarget>\n[Install]\nCopyFiles = F\n"
                                       "[F]\nx.dll\nnext.dll\n"));
       QVAPI api;
       engine::PKGJOB job;
       job.wszPnfPath = u"C:\\Pkg\\setup.pnf";
       job.wszSourcePath = u"C:\\Pkg";
       engine::PkgInst inst(&api, u"C:\\Target", u"C:\\Links", nullptr, nullptr, nullptr);
       const int result = inst.InstallPackage(0, &job);
       EXPECT_EQ(zr::testing::ReadBytes(root.Map(u"C:\\Target\\next.dll")), "next") << "the run went on";
       return result == 1 ? static_cast<uint32_t>(ERROR_SUCCESS)
                          : static_cast<uint32_t>(ERROR_FILE_TOO_LARGE);
     },
     ERROR_FILE_TOO_LARGE},
};

TEST(OversizedReads, EachRoadRefusesAFilePastItsKindsSizeAndTakesASoundOne) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    {
      zr::testing::FreshMachineRoot root;
      EXPECT_EQ(road.run(root, false), static_cast<uint32_t>(ERROR_SUCCESS)) << "a sound file";
    }
    zr::testing::FreshMachineRoot root;
    EXPECT_EQ(road.run(root, true), road.refused) << "a file past its kind's size";
    // Nothing of it was copied anywhere: what the machine holds on disk is still small.
    uint64_t used = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
      struct stat info {};
      if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
        used += static_cast<uint64_t>(info.st_blocks) * 512;
    }
    EXPECT_LT(used, uint64_t{64} << 20);
  }
}

// A compressed source is expanded as a stream: only what its header announces is written, and only
// what that needs is read, however long the file goes on behind it.
TEST(OversizedReads, ACompressedSourceIsExpandedWithoutReadingItsTail) {
  zr::testing::FreshMachineRoot root;
  Place(root, u"C:\\Pkg\\x.dl_", PackedAbc(), true);
  fs::create_directories(root.Map(u"C:\\Target"));
  ASSERT_EQ(QVAPI().CopyFile(u"C:\\Pkg\\x.dll", u"C:\\Target\\x.dll", false, false), 1);
  EXPECT_EQ(zr::testing::ReadBytes(root.Map(u"C:\\Target\\x.dll")), "abc");
}

}  // namespace
}  // namespace zr::installer
