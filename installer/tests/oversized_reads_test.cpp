// A file named from outside that is far larger than its kind may be (a sparse file of a terabyte
// costs its maker nothing) fails the one step that reads it, with that step's error, and costs the
// installer neither memory nor disk: each road refuses it by its size before holding or copying it,
// and the run goes on with its next step. One table over every road that reads such a file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "installer/common/qvapi.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "platform/base/win_error.h"
#include "platform/devices/driver_store.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/setupapi/setupapi.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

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
  if (oversized) {
    ASSERT_EQ(truncate(host.c_str(), kPastMemory), 0);
  }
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
  for (const Road& road : zr::testing::Rows(kRoads)) {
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

// What this process has had from read() and its kind so far ("rchar" of /proc/self/io).
uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:")
      return value;
  return 0;
}

// Counts, on a thread of its own, what this process reads while it lives. Past `bound` it cuts
// `source` back to `keep` bytes: a reader that would go on to the end of a terabyte then meets the
// end at once, and the test tells what it read instead of waiting for it.
class ReadWatch {
 public:
  ReadWatch(const fs::path& source, off_t keep, uint64_t bound)
      : start_(BytesReadSoFar()), thread_([this, source, keep, bound] {
          zr::testing::WaitUntil([&] { return done_ || BytesReadSoFar() - start_ > bound; },
                                 std::chrono::minutes(10));
          if (!done_)
            cut_ = truncate(source.c_str(), keep) == 0;
        }) {}
  ~ReadWatch() { Stop(); }
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;

  // What was read since the watch began.
  uint64_t Stop() {
    done_ = true;
    if (thread_.joinable())
      thread_.join();
    return BytesReadSoFar() - start_;
  }
  bool cut() const { return cut_; }

 private:
  const uint64_t start_;
  std::atomic<bool> done_{false};
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

// A compressed source is expanded as a stream: only what its header announces is written, and only
// what that needs is read, however long the file goes on behind it.
TEST(OversizedReads, ACompressedSourceIsExpandedWithoutReadingItsTail) {
  // Far more than the header, its data and whatever else a copy reads; far less than the tail.
  constexpr uint64_t kBound = uint64_t{1} << 20;
  zr::testing::FreshMachineRoot root;
  Place(root, u"C:\\Pkg\\x.dl_", PackedAbc(), true);
  fs::create_directories(root.Map(u"C:\\Target"));
  ReadWatch watch(root.Map(u"C:\\Pkg\\x.dl_"), static_cast<off_t>(PackedAbc().size()), kBound);
  const int copied = QVAPI().CopyFile(u"C:\\Pkg\\x.dll", u"C:\\Target\\x.dll", false, false);
  const uint64_t read = watch.Stop();
  EXPECT_LE(read, kBound) << "the source was read past what its header announces";
  EXPECT_FALSE(watch.cut()) << "the tail was still being read";
  EXPECT_EQ(copied, 1);
  EXPECT_EQ(zr::testing::ReadBytes(root.Map(u"C:\\Target\\x.dll")), "abc");
}

}  // namespace
}  // namespace zr::installer
