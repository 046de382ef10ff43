// The one opener looks at what bears a name and then opens what it saw. Whatever is put at the name
// between the two (a FIFO, a link out of the root, another file) is never what it hands back: it
// gives the file it looked at.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/opener_step.h"
#include "platform/file/regular_file.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"

namespace zr {
namespace {

// Opens by name and follows links; a file that cannot be opened gives an empty string, just as an
// empty file does.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads from the descriptor's current offset until end of file or an error, and leaves closing it
// to the caller.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  return bytes;
}

struct OutsideFolder {
  OutsideFolder() {
    // mkdtemp writes the final name over the X's, so it needs a writable string rather than a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "zr-opener-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    std::ofstream(path / "f.txt") << "outside";
  }
  ~OutsideFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

TEST(PlainFileOpener, WhatIsPutAtTheNameAfterItsLookIsNeverWhatIsOpened) {
  testing::FreshMachineRoot root;
  OutsideFolder outside;
  const std::filesystem::path folder = root.path() / "D";
  const std::filesystem::path name = folder / "f.txt";
  const std::filesystem::path seen = folder / "seen.txt";  // where the file looked at goes
  // Each put runs when the name has just become free, so mkfifo and the link cannot meet an
  // existing entry.
  const struct Swap {
    const char* what;
    std::function<void()> put;
    std::string now;  // what then bears the name, left alone
  } swaps[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, ""},
      {"a link out of the root", [&] { std::filesystem::create_symlink(outside.path / "f.txt", name); },
       "outside"},
      {"another file", [&] { std::ofstream(name) << "another"; }, "another"},
  };
  const struct Road {
    const char* what;
    bool truncates;
    std::function<int()> open;
  } roads[] = {
      {"read by its path", false, [&] { return OpenRegularFileForReading(name); }},
      {"read in a held folder", false,
       [&] {
         // The folder object ends with the lambda, while the descriptor goes on to the test, which
         // closes it.
         const GuardedFolder held = GuardedFolder::Open(u"C:\\D");
         int fd = -1;
         return held.OpenFile("f.txt", O_RDONLY, &fd) == ERROR_SUCCESS ? fd : -1;
       }},
      {"truncated in a held folder", true,
       [&] {
         // O_TRUNC makes a wrong open destructive: it would empty the file behind the link or the
         // newly put one, which the content checks below would show.
         const GuardedFolder held = GuardedFolder::Open(u"C:\\D");
         int fd = -1;
         return held.OpenFile("f.txt", O_WRONLY | O_TRUNC, &fd) == ERROR_SUCCESS ? fd : -1;
       }},
  };
  for (const Road& road : zr::testing::Rows(roads)) {
    for (const Swap& swap : zr::testing::Rows(swaps)) {
      SCOPED_TRACE(std::string(road.what) + ", swapped for " + swap.what);
      // Starts each pairing from nothing: a link left at the name by the last row would carry the
      // next write to the file outside, and a leftover FIFO would not take it as a file.
      std::filesystem::remove_all(folder);
      root.WriteFile(u"C:\\D\\f.txt", "looked at");
      std::ofstream(outside.path / "f.txt") << "outside";
      // Runs between the opener's look and its open. A rename keeps the inode, so seen.txt is
      // still the very file looked at, and its name is free for the swap.
      SetOpenerStepHook([&] {
        std::filesystem::rename(name, seen);
        swap.put();
      });
      const int fd = road.open();
      SetOpenerStepHook({});
      // Refusing is a failure too, since a plain file was there to be opened; the loop goes on so
      // the other pairings still run.
      if (fd < 0) {
        ADD_FAILURE() << "refused, errno " << errno << ": the file looked at was plain";
        continue;
      }
      struct stat info {};
      ASSERT_EQ(::fstat(fd, &info), 0);
      struct stat looked {};
      ASSERT_EQ(::stat(seen.c_str(), &looked), 0);
      // Device and inode together identify a file, so this holds whatever name it now bears and
      // whatever it contains.
      EXPECT_TRUE(info.st_dev == looked.st_dev && info.st_ino == looked.st_ino) << "not the file looked at";
      // The truncating road opens write-only, so its descriptor cannot be read; the check of
      // seen.txt below covers it, expecting the 9 bytes of "looked at" to be gone.
      if (!road.truncates) {
        EXPECT_EQ(ReadAll(fd), "looked at");
      }
      ::close(fd);
      EXPECT_EQ(Contents(seen), road.truncates ? "" : "looked at");
      EXPECT_EQ(Contents(outside.path / "f.txt"), "outside");
      // The FIFO row has no text to compare, and opening a FIFO to read it here would wait for a
      // writer.
      if (!swap.now.empty()) {
        EXPECT_EQ(Contents(name), swap.now);
      }
    }
  }
}

}  // namespace
}  // namespace zr
