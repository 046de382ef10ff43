// What a replaced file takes from the file it replaces: only the place. Another local user who may
// write a folder the installer writes into puts a set-user-ID program of its own at the name of a
// file the package places; whatever road places the file, the file that is left is the writer's:
// no set-user-ID, set-group-ID or sticky bit, and the permission bits the writer chose. Only a file
// of the writer's own user lends its permission bits (never those three) to its replacement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "installer/common/cab_extract.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/guard_steps.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/xml/xml_document.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kTarget[] = u"C:\\Target\\prog.exe";
constexpr char kContents[] = "<new/>";  // what each road writes; XML, so that the XML writer may too
constexpr uid_t kOtherUser = 65534;

// A road: writes kContents at kTarget; ERROR_SUCCESS when it says it did. `bits` is the mode the
// road gives a file of its own choice (the umask is 022 in this test).
struct Road {
  const char* name;
  std::function<uint32_t(testing::FreshMachineRoot&)> write;
  mode_t bits;
  // A file made from another file: the writer's own old file lends it only the bits its source has.
  bool copy = false;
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
     0644, true},
    // Fonts and the package's file copies go through QVAPI's copy.
    {"QVAPI::CopyFile",
     [](testing::FreshMachineRoot& root) {
       QVAPI api;
       return api.CopyFile(Source(root), kTarget, false, false) ? ERROR_SUCCESS : GetLastError();
     },
     0644, true},
    {"QVAPI::CopyFile of a compressed source (the LZ copy)",
     [](testing::FreshMachineRoot& root) {
       root.WriteFile(u"C:\\Pkg\\lz\\prog.ex_", testing::LzLiterals(kContents));
       QVAPI api;
       return api.CopyFile(u"C:\\Pkg\\lz\\prog.exe", kTarget, false, false) ? ERROR_SUCCESS : GetLastError();
     },
     0644, true},
    // The driver update's and the status monitor's copies.
    {"CopyFileIn",
     [](testing::FreshMachineRoot& root) {
       const int source = open(root.Map(Source(root)).c_str(), O_RDONLY | O_CLOEXEC);
       const uint32_t error = CopyFileIn(source, TargetFolder(), "prog.exe");
       close(source);
       return error;
     },
     0644, true},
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
    GTEST_SKIP() << "needs root to plant another user's file (CI runs as root)";
  const Umask022 umask022;
  const struct {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool second_name;  // the old file is a hard link to a file outside the machine
    bool bits_taken;   // the replacement keeps the old file's bits (0777 at most)
  } planted[] = {
      {"another user's mode-4755 file", kOtherUser, 04755, false, false},
      {"the writer's own mode-6755 file", 0, 06755, false, true},
      // Another user may link any file it may write to a name in its folder: the writer's own
      // file that everybody may write lends the replacement none of its bits either.
      {"a second name of the writer's own mode-0777 file", 0, 0777, true, false},
  };
  for (const Road& road : zr::testing::Rows(kRoads)) {
    for (const auto& old : zr::testing::Rows(planted)) {
      testing::FreshMachineRoot root;
      const fs::path target = root.WriteFile(kTarget, "planted");
      const fs::path outside = root.path() / "outside.bin";
      if (old.second_name) {
        std::ofstream(outside, std::ios::binary) << "planted";
        fs::remove(target);
        ASSERT_EQ(link(outside.c_str(), target.c_str()), 0);
      }
      ASSERT_EQ(chown(target.c_str(), old.owner, old.owner), 0);
      ASSERT_EQ(chmod(target.c_str(), old.mode), 0);
      const std::string what = std::string(road.name) + ", " + old.what;
      EXPECT_EQ(road.write(root), ERROR_SUCCESS) << what;
      if (old.second_name) {
        struct stat linked {};
        ASSERT_EQ(lstat(outside.c_str(), &linked), 0) << what;
        std::ifstream kept(outside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "planted")
            << what << ": written through";
        EXPECT_EQ(linked.st_mode & 07777, 0777u) << what;
        EXPECT_EQ(linked.st_nlink, 1u) << what << ": the name now holds a file of its own";
      }
      struct stat info {};
      ASSERT_EQ(lstat(target.c_str(), &info), 0) << what;
      std::ifstream in(target, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).find("new/>") != std::string::npos, true)
          << what << ": not replaced";
      EXPECT_TRUE(S_ISREG(info.st_mode)) << what;
      EXPECT_EQ(info.st_uid, 0u) << what << ": the writer's file";
      EXPECT_EQ(info.st_mode & 07000, 0u)
          << what << ": a set-user-ID, set-group-ID or sticky bit was carried over";
      EXPECT_EQ(info.st_mode & 0777,
                old.bits_taken ? (old.mode & 0777 & (road.copy ? road.bits : 0777)) : road.bits)
          << what;
    }
  }
}

// A copy that may not replace the target (CopyFile with fail-if-exists, as the OEM INF copy asks)
// takes the name only where nothing was made since it looked: of two programs copying to one free
// name at once, exactly one succeeds, the other is told the file exists, and the name holds the
// winner's bytes. In the held rounds each copy waits, its file written beside the name, until the
// other's is written too: both found the name free before either placed, every time. The free
// rounds race as they come, so that a copy also meets the winner's file at its first look.
TEST(ReplacedFileBits, TwoCopiesThatMayNotReplaceTakeAFreeNameOnce) {
  const struct {
    const char* name;
    std::function<uint32_t(const char16_t* source)> copy;
    bool compressed;
  } roads[] = {
      {"CopyFileTo", [](const char16_t* source) { return CopyFileTo(source, kTarget, true); }, false},
      {"QVAPI::CopyFile",
       [](const char16_t* source) {
         return QVAPI().CopyFile(source, kTarget, true, false) ? ERROR_SUCCESS : GetLastError();
       },
       false},
      {"QVAPI::CopyFile of a compressed source (the LZ copy)",
       [](const char16_t* source) {
         return QVAPI().CopyFile(source, kTarget, true, false) ? ERROR_SUCCESS : GetLastError();
       },
       true},
  };
  constexpr int kHeldRounds = 6;
  constexpr int kFreeRounds = 12;
  std::atomic<bool> hold{false};
  std::atomic<int> written{0}, placed{0};
  std::atomic<bool> overlapped{false};
  // Both copies' files written before either placed: both looked at the name while it was free.
  const struct ClearedHook {
    ~ClearedHook() { SetGuardStepHook({}); }
  } cleared;
  SetGuardStepHook([&](std::string_view step, std::string_view path) {
    if (!path.ends_with("/Target/prog.exe"))
      return;
    if (step == kStepPlaced) {
      ++placed;
    } else if (step == kStepWritten) {
      if (++written == 2 && placed.load() == 0)
        overlapped = true;
      if (hold)
        testing::WaitUntil([&] { return written.load() == 2; });
    }
  });
  for (const auto& road : zr::testing::Rows(roads)) {
    testing::FreshMachineRoot root;
    const char16_t* sources[2] = {u"C:\\A\\prog.exe", u"C:\\B\\prog.exe"};
    const std::string bytes[2] = {"<a/>", "<b/>"};
    for (int i = 0; i < 2; ++i) {
      std::u16string file = sources[i];
      if (road.compressed)
        file.back() = u'_';
      root.WriteFile(file, road.compressed ? testing::LzLiterals(bytes[i]) : bytes[i]);
    }
    root.WriteFile(u"C:\\Target\\keep", "");
    const fs::path target = root.Map(kTarget);
    int both = 0, held_overlaps = 0;
    for (int round = 0; round < kHeldRounds + kFreeRounds; ++round) {
      fs::remove(target);
      hold = round < kHeldRounds;
      written = 0;
      placed = 0;
      overlapped = false;
      std::atomic<int> ready{0};
      uint32_t answers[2] = {};
      const auto run = [&](int i) {
        ++ready;
        while (ready.load() < 2) {
        }
        answers[i] = road.copy(sources[i]);
      };
      std::thread other(run, 1);
      run(0);
      other.join();
      held_overlaps += hold && overlapped;
      const int won = (answers[0] == ERROR_SUCCESS) + (answers[1] == ERROR_SUCCESS);
      both += won == 2;
      ASSERT_GE(won, 1) << road.name << " round " << round << ": " << answers[0] << ", " << answers[1];
      if (won != 1)
        continue;
      const int winner = answers[0] == ERROR_SUCCESS ? 0 : 1;
      EXPECT_EQ(answers[1 - winner], static_cast<uint32_t>(ERROR_FILE_EXISTS)) << road.name;
      std::ifstream in(target, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes[winner]) << road.name;
    }
    EXPECT_EQ(both, 0) << road.name << ": both copies said they made the file, one replacing the other";
    EXPECT_EQ(held_overlaps, kHeldRounds) << road.name << ": the copies never both found the name free";
  }
}

// Another user swaps a pipe and the package's file at the source's name over and over while the
// installer copies it: every copy ends, either whole or refused; none waits for a writer that never
// comes (the installer would hang half done).
TEST(ReplacedFileBits, ASourceSwappedWithAPipeNeverHoldsTheCopy) {
  const struct {
    const char* name;
    const char16_t* source;  // the name that is swapped
    std::function<bool()> copy;
  } roads[] = {
      {"CopyFileTo", u"C:\\Pkg\\prog.exe",
       [] { return CopyFileTo(u"C:\\Pkg\\prog.exe", kTarget, false) == 0; }},
      {"QVAPI::CopyFile", u"C:\\Pkg\\prog.exe",
       [] { return QVAPI().CopyFile(u"C:\\Pkg\\prog.exe", kTarget, false, false) != 0; }},
      {"QVAPI::CopyFile of a compressed source (the LZ copy)", u"C:\\Pkg\\prog.ex_",
       [] { return QVAPI().CopyFile(u"C:\\Pkg\\prog.exe", kTarget, false, false) != 0; }},
  };
  for (const auto& road : zr::testing::Rows(roads)) {
    testing::FreshMachineRoot root;
    const bool compressed = std::u16string_view(road.source).back() == u'_';
    const fs::path source = root.WriteFile(road.source, compressed ? testing::LzLiterals(kContents) : kContents);
    root.WriteFile(u"C:\\Target\\keep", "");
    const fs::path pipe = source.parent_path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      while (!stop.load()) {
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, pipe.c_str(), RENAME_EXCHANGE) == 0)
          ++swaps;
      }
    });
    int copied = 0;
    for (int round = 0; round < 400; ++round) {
      if (road.copy()) {
        ++copied;
        std::ifstream in(root.Map(kTarget), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kContents) << road.name;
      }
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0) << road.name;
    EXPECT_GT(copied, 0) << road.name << ": a plain file at the name is still copied";
  }
}

// A file made from another file gets its bits from the source alone: at most the source's 0777
// less the umask, never set-user-ID, set-group-ID or sticky, and an old target of the writer's own
// lends none beyond them (a copy of a file only its owner may read stays so); a restore gives back
// exactly the bits recorded, whatever the umask says.
TEST(ReplacedFileBits, ACopyHasAtMostItsSourcesBitsAndARestoreTheRecordedOnes) {
  const struct {
    const char* name;
    std::function<uint32_t(const fs::path& source)> copy;  // source: C:\Pkg\prog.ex_ for the LZ copy
    bool compressed;
  } roads[] = {
      {"CopyFileTo", [](const fs::path&) { return CopyFileTo(u"C:\\Pkg\\prog.exe", kTarget, false); }, false},
      {"QVAPI::CopyFile",
       [](const fs::path&) {
         return QVAPI().CopyFile(u"C:\\Pkg\\prog.exe", kTarget, false, false) ? ERROR_SUCCESS
                                                                              : GetLastError();
       },
       false},
      {"QVAPI::CopyFile of a compressed source (the LZ copy)",
       [](const fs::path&) {
         return QVAPI().CopyFile(u"C:\\Pkg\\prog.exe", kTarget, false, false) ? ERROR_SUCCESS
                                                                              : GetLastError();
       },
       true},
      {"CopyFileIn",
       [](const fs::path& source) {
         const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
         const uint32_t error = CopyFileIn(fd, TargetFolder(), "prog.exe");
         close(fd);
         return error;
       },
       false},
  };
  const struct {
    mode_t source;
    mode_t old_target;  // the writer's own file at the target's name first (0: none)
    mode_t copy;        // with the umask 022
  } cases[] = {
      {04755, 0, 0755}, {02750, 0, 0750},   {01777, 0, 0755},   {0600, 0, 0600},
      {0640, 0, 0640},  {0600, 0644, 0600}, {0755, 0700, 0700},
  };
  const Umask022 umask022;
  for (const auto& road : zr::testing::Rows(roads)) {
    for (const auto& c : zr::testing::Rows(cases)) {
      testing::FreshMachineRoot root;
      const fs::path source = root.WriteFile(road.compressed ? u"C:\\Pkg\\prog.ex_" : u"C:\\Pkg\\prog.exe",
                                             road.compressed ? testing::LzLiterals(kContents) : kContents);
      ASSERT_EQ(chmod(source.c_str(), c.source), 0);
      root.WriteFile(u"C:\\Target\\keep", "");
      if (c.old_target != 0) {
        std::ofstream(root.Map(kTarget)) << "old";
        ASSERT_EQ(chmod(root.Map(kTarget).c_str(), c.old_target), 0);
      }
      char modes[64];
      std::snprintf(modes, sizeof modes, ", source %04o, old target %04o", static_cast<unsigned>(c.source),
                    static_cast<unsigned>(c.old_target));
      const std::string what = road.name + std::string(modes);
      ASSERT_EQ(road.copy(source), ERROR_SUCCESS) << what;
      struct stat info {};
      ASSERT_EQ(lstat(root.Map(kTarget).c_str(), &info), 0) << what;
      EXPECT_EQ(info.st_mode & 07777, c.copy) << what << ": mode " << std::oct << (info.st_mode & 07777);
    }
  }
  // A backup put back: the recorded bits, 0777 at most, the umask left aside.
  for (const mode_t recorded : zr::testing::Rows({mode_t{0755}, mode_t{0640}, mode_t{04755}})) {
    testing::FreshMachineRoot root;
    const fs::path backup = root.WriteFile(u"C:\\Backup\\copy.tmp", kContents);
    ASSERT_EQ(chmod(backup.c_str(), 0600), 0);
    root.WriteFile(u"C:\\Target\\keep", "");
    const mode_t old = umask(077);
    const int fd = open(backup.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(RestoreFileIn(fd, TargetFolder(), "prog.exe", recorded), ERROR_SUCCESS);
    close(fd);
    umask(old);
    struct stat info {};
    ASSERT_EQ(lstat(root.Map(kTarget).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, recorded & 0777) << std::oct << recorded;
  }
}

}  // namespace
}  // namespace zr::installer
