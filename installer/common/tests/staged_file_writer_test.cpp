#include "installer/common/staged_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/guarded_folder.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace fs = std::filesystem;

namespace zr::installer {
namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".zr-", 0) == 0)
      found.push_back(name);
  }
  return found;
}

size_t OpenDescriptors() {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The disk as a batch reaches it, with every call passed on and recorded in the order the calls
// ended (a folder sync in the order it began): a data wait under the path its file has at that
// moment, so that a file renamed before its wait shows under its target. The first data wait can
// be held until the test lets it go.
class RecordingDisk : public DiskCalls {
 public:
  enum class Kind { kData, kRename, kFolder };
  struct Call {
    Kind kind;
    fs::path path;  // the file (data), the temporary (rename) or the folder
    fs::path to;    // rename: the target
  };

  ~RecordingDisk() override { Release(); }

  void HoldFirstDataWait() { hold_ = true; }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    released_.notify_all();
  }

  int WaitForData(int fd) override {
    std::error_code ec;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    {
      std::unique_lock lock(mutex_);
      if (data_waits_++ == 0)
        released_.wait(lock, [this] { return !hold_; });
    }
    const int error = DiskCalls::WaitForData(fd);
    Record({Kind::kData, path, {}});
    return error;
  }
  int Rename(const GuardedFolder& folder, const std::string& from, const std::string& to) override {
    const int error = DiskCalls::Rename(folder, from, to);
    Record({Kind::kRename, Canonical(folder.host() / from), Canonical(folder.host() / to)});
    return error;
  }
  int SyncFolder(const GuardedFolder& folder) override {
    Record({Kind::kFolder, Canonical(folder.host()), {}});
    return DiskCalls::SyncFolder(folder);
  }

  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static fs::path Canonical(const fs::path& path) {
    std::error_code ec;
    return fs::weakly_canonical(path, ec);
  }
  void Record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;
  size_t data_waits_ = 0;
  std::vector<Call> calls_;
};

class StagedFileWriterTest : public ::testing::Test {
 protected:
  zr::testing::FreshMachineRoot root_;
  fs::path drive_ = root_.Map(u"C:\\");
  fs::path folder_ = drive_ / "Ziel – ß";
  void SetUp() override { fs::create_directories(folder_); }

  // The folder at a host path below the machine's drive, held as the installer holds it.
  GuardedFolder Held(const fs::path& host) const {
    std::u16string windows = u"C:";
    for (const fs::path& part : fs::relative(host, drive_))
      windows += u"\\" + Utf8ToUtf16(part.string());
    return GuardedFolder::Open(windows);
  }
};

TEST_F(StagedFileWriterTest, EachFileReplacesItsTargetWholeAndALinkIsReplacedNotFollowed) {
  const fs::path outside = root_.path() / "outside.txt";
  Put(outside, "not to be touched");
  Put(folder_ / "alt.txt", "old contents");
  fs::create_symlink(outside, folder_ / "link.txt");
  const struct {
    const char* name;
    bool exact_mode;  // SetMode(0755), else the 0640 of Open less the umask
  } cases[] = {{"neu – ü.txt", false}, {"alt.txt", true}, {"link.txt", false}};
  const mode_t mask = ::umask(022);
  for (const bool durable : zr::testing::Rows({false, true})) {
    StagedFileWriter writer(durable);
    for (const auto& c : zr::testing::Rows(cases)) {
      SCOPED_TRACE(std::string(c.name) + (durable ? " durable" : ""));
      const std::string bytes = std::string(c.name) + std::string(70000, durable ? 'd' : 'p');
      StagedFileWriter::File file = writer.Open(Held(folder_), c.name, 0640);
      ASSERT_EQ(file.error(), 0);
      ASSERT_TRUE(file.Write(bytes.data(), bytes.size() / 2));
      ASSERT_TRUE(file.Write(bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2));
      if (c.exact_mode) {
        ASSERT_TRUE(file.SetMode(0755));
      }
      ASSERT_EQ(file.Commit(), 0);
      EXPECT_EQ(Read(folder_ / c.name), bytes);
      struct stat info {};
      ASSERT_EQ(::lstat((folder_ / c.name).c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, c.exact_mode ? 0755u : 0640u & ~022u);
    }
    EXPECT_EQ(writer.Sync(), 0);
  }
  ::umask(mask);
  EXPECT_EQ(Read(outside), "not to be touched");
  EXPECT_TRUE(Temporaries(root_.path()).empty());
}

TEST_F(StagedFileWriterTest, AFileDroppedBeforeItsCommitLeavesTheTargetAsItWas) {
  Put(folder_ / "kept.txt", "old");
  const int source = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(source, 0);
  {
    StagedFileWriter writer(true);
    StagedFileWriter::File half = writer.Open(Held(folder_), "kept.txt");
    ASSERT_TRUE(half.CopyFrom(source));
    ASSERT_EQ(Temporaries(folder_).size(), 1u) << "the data waits beside its target";
    StagedFileWriter::File missing = writer.Open(Held(folder_ / "no such folder"), "x.txt");
    EXPECT_NE(missing.error(), 0);
    EXPECT_FALSE(missing.Write("x", 1));
    EXPECT_NE(missing.Commit(), 0);
  }
  ::close(source);
  EXPECT_EQ(Read(folder_ / "kept.txt"), "old");
  EXPECT_FALSE(fs::exists(folder_ / "no such folder"));
  EXPECT_TRUE(Temporaries(root_.path()).empty());
}

TEST_F(StagedFileWriterTest, ADurableBatchLargerThanItsWindowPlacesEveryFileAndKeepsNoDescriptor) {
  const size_t before = OpenDescriptors();
  const size_t count = StagedFileWriter::kMaxPending * 2 + 3;
  // The folders taken in turn, and one after the other as a tree copy goes (more files in one
  // than the batch lets wait, so the files of the folder it is in cannot all wait for it).
  const struct {
    const char* order;
    size_t (*folder)(size_t i);
  } orders[] = {
      {"in turn", [](size_t i) { return i % 3; }},
      {"one after the other", [](size_t i) { return i * 3 / (StagedFileWriter::kMaxPending * 2 + 3); }}};
  for (const auto& o : zr::testing::Rows(orders)) {
    SCOPED_TRACE(o.order);
    const fs::path top = folder_ / o.order;
    auto path = [&](size_t i) {
      return top / ("sub" + std::to_string(o.folder(i))) / ("f" + std::to_string(i));
    };
    {
      StagedFileWriter writer(true);
      for (size_t i = 0; i < count; ++i) {
        fs::create_directories(path(i).parent_path());
        StagedFileWriter::File file = writer.Open(Held(path(i).parent_path()), path(i).filename().string());
        const std::string bytes = "file " + std::to_string(i);
        ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
        ASSERT_EQ(file.Commit(), 0);
        EXPECT_EQ(Read(path(i)), bytes) << "placed by its commit";
      }
      // The files on their way, and the batch's one hold on each of the three folders.
      EXPECT_LE(OpenDescriptors(), before + StagedFileWriter::kMaxPending + 3)
          << "the pending window is bounded";
      EXPECT_EQ(writer.Sync(), 0);
      EXPECT_EQ(OpenDescriptors(), before);
    }
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(Read(path(i)), "file " + std::to_string(i));
    EXPECT_TRUE(Temporaries(top).empty());
  }
}

TEST_F(StagedFileWriterTest, AFileWhoseDataGoesFirstIsPlacedOnlyOnceItsDataWasWaitedFor) {
  Put(folder_ / "alt.txt", "old contents");
  const size_t before = OpenDescriptors();
  StagedFileWriter writer(StagedFileWriter::Durability::kDataFirst);
  auto commit = [&](const fs::path& target, const std::string& bytes) {
    StagedFileWriter::File file = writer.Open(Held(target.parent_path()), target.filename().string());
    ASSERT_EQ(file.error(), 0);
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    ASSERT_EQ(file.Commit(), 0);
  };
  commit(folder_ / "alt.txt", "new contents");
  commit(folder_ / "neu.txt", "neu");
  EXPECT_EQ(Read(folder_ / "alt.txt"), "old contents") << "not replaced before its data is on disk";
  EXPECT_FALSE(fs::exists(folder_ / "neu.txt"));
  EXPECT_EQ(Temporaries(folder_).size(), 2u);

  // More than the batch lets wait: the oldest are placed as new ones come, and the files on
  // their way stay bounded.
  const fs::path sub = folder_ / "sub";
  fs::create_directories(sub);
  const size_t count = StagedFileWriter::kMaxPending * 2;
  for (size_t i = 0; i < count; ++i) {
    commit(sub / ("f" + std::to_string(i)), "f");
    ASSERT_LE(OpenDescriptors(), before + StagedFileWriter::kMaxPending + 2);  // and a hold on each folder
  }
  EXPECT_TRUE(zr::testing::WaitUntil([&] { return Read(folder_ / "alt.txt") == "new contents"; }));
  EXPECT_EQ(Read(folder_ / "neu.txt"), "neu") << "placed in order";

  EXPECT_EQ(writer.Sync(), 0);
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(Read(sub / ("f" + std::to_string(i))), "f");
  EXPECT_TRUE(Temporaries(folder_).empty());
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(StagedFileWriterTest, AFileThatCannotBePlacedLaterIsReportedBySyncAndLeavesNoTemporary) {
  const size_t before = OpenDescriptors();
  {
    StagedFileWriter writer(StagedFileWriter::Durability::kDataFirst);
    StagedFileWriter::File file = writer.Open(Held(folder_), "taken");
    ASSERT_TRUE(file.Write("data", 4));
    ASSERT_EQ(file.Commit(), 0);
    // A folder holding a file takes the name before the batch places it.
    fs::create_directories(folder_ / "taken" / "inner");
    EXPECT_EQ(writer.Sync(), EISDIR);
    EXPECT_EQ(writer.Sync(), 0) << "reported once";
  }
  EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "inner"));
  EXPECT_TRUE(Temporaries(folder_).empty());
  EXPECT_EQ(OpenDescriptors(), before);
}

// The order a durable batch keeps, for files in several folders, taken in turn and one folder
// after the other: a file whose data goes first is renamed only after its data was waited for
// (under the temporary's name), and every folder is synced after the data wait and the rename of
// each file placed in it, so that a synced folder never names a file whose data may be lost.
TEST_F(StagedFileWriterTest, EachFolderIsSyncedAfterItsFilesDataAndADataFirstFileIsRenamedOnlyAfterItsData) {
  const size_t count = StagedFileWriter::kMaxPending + 40;
  const struct {
    const char* name;
    StagedFileWriter::Durability durability;
    size_t (*folder)(size_t i);
  } cases[] = {
      {"at the end, in turn", StagedFileWriter::Durability::kAtTheEnd, [](size_t i) { return i % 3; }},
      {"at the end, one after the other", StagedFileWriter::Durability::kAtTheEnd,
       [](size_t i) { return i * 3 / count; }},
      {"data first, in turn", StagedFileWriter::Durability::kDataFirst, [](size_t i) { return i % 3; }},
      {"data first, one after the other", StagedFileWriter::Durability::kDataFirst,
       [](size_t i) { return i * 3 / count; }},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    const fs::path top = fs::weakly_canonical(folder_) / c.name;
    RecordingDisk disk;
    {
      StagedFileWriter writer(c.durability, disk);
      for (size_t i = 0; i < count; ++i) {
        const fs::path target = top / ("sub" + std::to_string(c.folder(i))) / ("f" + std::to_string(i));
        fs::create_directories(target.parent_path());
        StagedFileWriter::File file = writer.Open(Held(target.parent_path()), target.filename().string());
        ASSERT_TRUE(file.Write("data", 4));
        ASSERT_EQ(file.Commit(), 0);
      }
      ASSERT_EQ(writer.Sync(), 0);
    }
    const std::vector<RecordingDisk::Call> calls = disk.calls();
    auto find = [&](RecordingDisk::Kind kind, const fs::path& path, size_t from = 0) {
      for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i].kind == kind && calls[i].path == path)
          return i;
      }
      return calls.size();
    };
    size_t renames = 0, unsynced = 0;
    fs::path first_unsynced;
    for (size_t r = 0; r < calls.size(); ++r) {
      if (calls[r].kind != RecordingDisk::Kind::kRename)
        continue;
      ++renames;
      const fs::path& target = calls[r].to;
      size_t data = calls.size();
      if (c.durability == StagedFileWriter::Durability::kDataFirst) {
        data = find(RecordingDisk::Kind::kData, calls[r].path);
        ASSERT_LT(data, r) << target << ": renamed before its data was waited for";
      } else {
        data = find(RecordingDisk::Kind::kData, target);
        ASSERT_LT(data, calls.size()) << target << ": its data was never waited for";
      }
      if (find(RecordingDisk::Kind::kFolder, target.parent_path(), std::max(data, r) + 1) == calls.size()) {
        if (unsynced++ == 0)
          first_unsynced = target;
      }
    }
    EXPECT_EQ(renames, count);
    EXPECT_EQ(unsynced, 0u) << "files whose folder was not synced after their data and their rename, first "
                            << first_unsynced;
  }
}

// While the data of the oldest file is not down, a batch takes new files only until its window is
// full: Commit() then waits, so that the files on their way (and their descriptors) stay bounded
// however fast the caller writes.
TEST_F(StagedFileWriterTest, CommitWaitsWhileTheWindowOfFilesOnTheirWayIsFull) {
  const struct {
    const char* name;
    StagedFileWriter::Durability durability;
    size_t most;  // files committed while the oldest one's data wait is held
  } cases[] = {
      {"at the end", StagedFileWriter::Durability::kAtTheEnd, StagedFileWriter::kMaxPending},
      // The oldest has left the window to be placed: the window is full again one file later.
      {"data first", StagedFileWriter::Durability::kDataFirst, StagedFileWriter::kMaxPending + 1},
  };
  for (const auto& c : zr::testing::Rows(cases)) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folder_ / c.name;
    fs::create_directories(folder);
    RecordingDisk disk;
    disk.HoldFirstDataWait();
    std::atomic<size_t> committed{0};
    {
      StagedFileWriter writer(c.durability, disk);
      std::thread committer([&] {
        for (size_t i = 0; i < c.most + 40; ++i) {
          StagedFileWriter::File file = writer.Open(Held(folder), "f" + std::to_string(i));
          if (!file.Write("x", 1) || file.Commit() != 0)
            return;
          ++committed;
        }
      });
      const bool filled = zr::testing::WaitUntil([&] { return committed.load() >= c.most; });
      // Nothing the batch does can let one more in while the wait is held; a short look suffices
      // to catch a batch without a bound, which takes them all at once.
      const bool overfilled =
          zr::testing::WaitUntil([&] { return committed.load() > c.most; }, std::chrono::milliseconds(300));
      disk.Release();
      committer.join();
      EXPECT_TRUE(filled) << committed.load();
      EXPECT_FALSE(overfilled) << committed.load() << " files taken while the oldest one's data was not down";
      EXPECT_EQ(writer.Sync(), 0);
    }
    EXPECT_EQ(committed.load(), c.most + 40);
    EXPECT_TRUE(Temporaries(folder).empty());
  }
}

// A file is written into a folder only where the folder's judgement allows it: in another user's
// folder nothing is made or replaced, whatever the name, one the folder's own members refuse among
// them (a name that is no single Windows name is no judged name).
TEST_F(StagedFileWriterTest, NothingIsWrittenIntoAFolderAnotherUserCouldChange) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root (plays another user's folder)";
  constexpr uid_t kOther = 4321;
  const fs::path theirs = drive_ / "Theirs";
  fs::create_directories(theirs);
  Put(theirs / "kept.txt", "kept");
  ASSERT_EQ(::lchown(theirs.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::lchown((theirs / "kept.txt").c_str(), kOther, kOther), 0);
  StagedFileWriter writer(false);
  for (const char* name : zr::testing::Rows({"new.txt", "kept.txt", "a\\b.txt"})) {
    SCOPED_TRACE(name);
    StagedFileWriter::File file = writer.Open(Held(theirs), name, 0644);
    EXPECT_NE(file.error(), 0);
    EXPECT_FALSE(file.Write("mine", 4));
    EXPECT_NE(file.Commit(), 0);
  }
  EXPECT_EQ(writer.Sync(), 0);
  size_t entries = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(theirs)) {
    EXPECT_EQ(entry.path().filename(), "kept.txt");
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(Read(theirs / "kept.txt"), "kept");
  // Nor does the rename that places a file, called by another road than the writer's.
  EXPECT_EQ(DiskCalls::System().Rename(Held(theirs), "kept.txt", "taken.txt"), EACCES);
  EXPECT_EQ(Read(theirs / "kept.txt"), "kept");
  EXPECT_FALSE(fs::exists(theirs / "taken.txt"));
}

}  // namespace
}  // namespace zr::installer
