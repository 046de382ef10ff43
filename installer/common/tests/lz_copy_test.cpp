// The copy of a compressed source: its trace lines, and a target that cannot be made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/tests/szdd_bytes.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/file_ops.h"
#include "platform/file/guard_steps.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

// An SZDD file whose data gives "abc".
std::string PackedAbc() {
  const std::vector<uint8_t> packed = CompressLiterals({'a', 'b', 'c'});
  return std::string(packed.begin(), packed.end());
}

// A folder nobody may make anything in, root included, while it lives: immutable for root, closed
// to writing for any other user.
class ClosedFolder {
 public:
  explicit ClosedFolder(const fs::path& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (geteuid() != 0) {
      fs::permissions(folder, fs::perms(0555));
      closed_ = true;
      return;
    }
    int flags = 0;
    if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      closed_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  ~ClosedFolder() {
    int flags = 0;
    if (geteuid() == 0 && fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0)
      close(fd_);
  }
  ClosedFolder(const ClosedFolder&) = delete;
  ClosedFolder& operator=(const ClosedFolder&) = delete;
  bool closed() const { return closed_; }

 private:
  int fd_;
  bool closed_ = false;
};

// No file this process writes grows past `bytes` while it lives: a write past them fails as on a
// full disk.
class FilesCutAt {
 public:
  explicit FilesCutAt(rlim_t bytes) : ignored_(signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &was_);
    rlimit cut = was_;
    cut.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
  }
  ~FilesCutAt() {
    setrlimit(RLIMIT_FSIZE, &was_);
    signal(SIGXFSZ, ignored_);
  }
  FilesCutAt(const FilesCutAt&) = delete;
  FilesCutAt& operator=(const FilesCutAt&) = delete;

 private:
  sighandler_t ignored_;
  rlimit was_{};
};

// Each way the target cannot be made fails the copy as the LZ open's failure: the trace says so,
// the last error is ERROR_ACCESS_DENIED, and the temporary copy it went through is gone. A target
// that can be made is expanded, and its temporary copy is gone as well. The copy is made as a new
// file only: one already bearing its name there is neither expanded nor removed.
TEST(LzCopy, ATargetThatCannotBeMadeIsTracedDeniedAndLeavesNoTemporaryCopy) {
  const struct {
    const char* what;
    const char16_t* target;
    std::function<std::shared_ptr<void>(const testing::FreshMachineRoot& root)> lay_out;
    bool made;
    bool planted = false;  // a file of that name waits in the temporary folder
  } rows[] = {
      {"a folder that is there", u"C:\\Target\\x.dll", nullptr, true},
      {"a folder that is there, a file at the temporary name", u"C:\\Target\\x.dll", nullptr, true, true},
      {"no room for the whole temporary copy", u"C:\\Target\\x.dll",
       [](const testing::FreshMachineRoot&) { return std::make_shared<FilesCutAt>(sizeof "abc"); }, true},
      {"its folder missing", u"C:\\Missing\\x.dll", nullptr, false},
      {"a folder at its name", u"C:\\Target\\x.dll",
       [](const testing::FreshMachineRoot& root) {
         fs::create_directories(root.Map(u"C:\\Target\\x.dll"));
         return std::shared_ptr<void>();
       },
       false},
      {"the file there in use", u"C:\\Target\\x.dll",
       [](const testing::FreshMachineRoot& root) {
         root.WriteFile(u"C:\\Target\\x.dll", "old");
         return std::make_shared<FileInUse>(u"C:\\Target\\x.dll");
       },
       false},
      {"no right to write its folder", u"C:\\Target\\x.dll",
       [](const testing::FreshMachineRoot& root) {
         auto closed = std::make_shared<ClosedFolder>(root.Map(u"C:\\Target"));
         EXPECT_TRUE(closed->closed()) << "the folder could not be closed to writing";
         return closed;
       },
       false},
  };
  for (const auto& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.what);
    testing::FreshMachineRoot root;
    root.WriteFile(u"C:\\Pkg\\x.dl_", PackedAbc());
    fs::create_directories(root.Map(u"C:\\Target"));
    const fs::path temp = root.Map(KnownFolderPath(KnownFolder::kTemp));
    fs::create_directories(temp);
    if (row.planted)
      std::ofstream(temp / "x.dl_") << "planted";
    const std::shared_ptr<void> held = row.lay_out ? row.lay_out(root) : nullptr;
    InitDebugLog(nullptr, 1);
    DebugCapture capture;
    SetLastError(ERROR_SUCCESS);
    const int copied = QVAPI().CopyFile(u"C:\\Pkg\\x.dll", row.target, false, true);
    const uint32_t error = GetLastError();
    ResetDebugLog();
    EXPECT_TRUE(capture.Contains("    bCopyCompressSrcToTemp [1]"));
    const std::string cannot = "LZCopy LZERROR_BADINHANDLE error - can not create target file.\n - [C:\\Pkg\\x.dl_], [" +
                               Utf16ToUtf8(row.target) + "]";
    std::ifstream left(temp / "x.dl_");
    EXPECT_EQ(fs::exists(temp / "x.dl_"), row.planted) << "the temporary copy is left, or another file went";
    for (const auto& entry : fs::directory_iterator(temp))
      EXPECT_EQ(entry.path().filename(), "x.dl_") << "left in the temporary folder";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>()),
              row.planted ? "planted" : "");
    if (row.made) {
      EXPECT_EQ(copied, 1);
      EXPECT_FALSE(capture.Contains(cannot));
      std::ifstream in(root.Map(row.target));
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "abc");
      continue;
    }
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(capture.Contains(cannot)) << "the trace names neither file";
  }
}

// A run killed while it copies the compressed source into the temporary folder cannot remove its
// copy: the next run that copies through that folder finds it and removes it before it makes its
// own, and leaves alone a folder of the user's that only starts like the copies' folders.
TEST(LzCopy, ACopyLeftByAKilledRunIsRemovedByTheNextOne) {
  testing::FreshMachineRoot root;
  root.WriteFile(u"C:\\Pkg\\x.dl_", PackedAbc());
  fs::create_directories(root.Map(u"C:\\Target"));
  const fs::path temp = root.Map(KnownFolderPath(KnownFolder::kTemp));
  fs::create_directories(temp / "zrlz-Photos");
  std::ofstream(temp / "zrlz-Photos" / "x.dl_") << "the user's";
  const auto copies = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp))
      if (entry.path().filename() != "zrlz-Photos")
        found.push_back(entry.path());
    return found;
  };

  // The killed run stops once its copy is made in its folder, before the copy is read.
  int reached[2];
  ASSERT_EQ(pipe2(reached, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(reached[0]);
    SetGuardStepHook([&](std::string_view step, std::string_view path) {
      if (step != kStepPlaced || fs::path(path).filename() != "x.dl_")
        return;
      (void)!write(reached[1], "r", 1);
      for (;;)
        pause();
    });
    QVAPI().CopyFile(u"C:\\Pkg\\x.dll", u"C:\\Target\\x.dll", false, true);
    _exit(3);
  }
  close(reached[1]);
  char got = 0;
  const bool held = read(reached[0], &got, 1) == 1;
  close(reached[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(held) << "the run never made its copy";
  const std::vector<fs::path> left = copies();
  ASSERT_EQ(left.size(), 1u) << "the killed run's copy";
  EXPECT_TRUE(fs::exists(left[0] / "x.dl_"));

  EXPECT_EQ(QVAPI().CopyFile(u"C:\\Pkg\\x.dll", u"C:\\Target\\y.dll", false, true), 1);
  std::ifstream in(root.Map(u"C:\\Target\\y.dll"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "abc");
  EXPECT_TRUE(copies().empty()) << "left: " << copies().front();
  std::ifstream user(temp / "zrlz-Photos" / "x.dl_");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(user), std::istreambuf_iterator<char>()), "the user's");
}

}  // namespace
}  // namespace zr::installer
