// Files whose names come from outside (a package, a caller) are read through the guard: a pipe at
// the name is answered at once with the road's failure, and a link at the name to a file outside
// the machine root is refused, nothing of that file read. One table over the reading roads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "installer/engine/script/versions.h"
#include "installer/wizard/table_loader.h"
#include "platform/file/file_ops.h"
#include "platform/machine/windows_path.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/wait/wait.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

// A road reads the file at a Windows path and tells what it got: `sound` for a plain file holding
// `contents`, never `sound` for a pipe or a link out of the root.
struct Road {
  const char* name;
  std::string contents;  // what a sound file holds
  std::function<bool(std::u16string_view)> reads;  // true when the road took the file's contents
};

std::vector<Road> Roads() {
  return {
      {"INIFILE", "[Version]\r\nkey=outside\r\nother=a value past the least size\r\n",
       [](std::u16string_view path) {
         INIFILE ini(path, 0);
         std::u16string value;
         return ini.GetValue(u"Version", u"key", &value) && value == u"outside";
       }},
      {"GetVhVersionDate", "*VHVersion: [2012-03-15]\n",
       [](std::u16string_view path) {
         const QVAPI api;
         return engine::GetVhVersionDate(api, path) != 0;
       }},
      {"ReadTableFile", "table bytes",
       [](std::u16string_view path) {
         std::vector<uint8_t> bytes;
         return wizard::ReadTableFile(MapWindowsPath(path), &bytes) &&
                std::string(bytes.begin(), bytes.end()) == "table bytes";
       }},
      {"FileInUse", "held",
       [](std::u16string_view path) { return FileInUse(path).valid(); }},
  };
}

// Runs the road without letting a pipe hold the test: a reader still waiting after the bound is let
// go by a writer that opens and closes the pipe, and the row fails.
bool ReadsInTime(const Road& road, std::u16string_view path, const fs::path& host, bool* answered) {
  auto result = std::async(std::launch::async, [&] { return road.reads(path); });
  *answered = zr::testing::WaitUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::seconds(5));
  if (!*answered) {
    const int writer = open(host.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  return result.get();
}

TEST(OutsideReads, EachRoadReadsAPlainFileAndRefusesAPipeAndALinkOutOfTheRoot) {
  zr::testing::FreshMachineRoot root;
  const fs::path outside = fs::temp_directory_path() / ("outside-reads-" + std::to_string(getpid()));
  fs::create_directories(outside);
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    // Sound: a plain file inside the root.
    root.WriteFile(u"C:\\Pkg\\sound.txt", road.contents);
    bool answered = false;
    EXPECT_TRUE(ReadsInTime(road, u"C:\\Pkg\\sound.txt", root.Map(u"C:\\Pkg\\sound.txt"), &answered));
    EXPECT_TRUE(answered);

    // A pipe at the name: answered at once, nothing taken.
    const fs::path fifo = root.Map(u"C:\\Pkg\\pipe.txt");
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_FALSE(ReadsInTime(road, u"C:\\Pkg\\pipe.txt", fifo, &answered));
    EXPECT_TRUE(answered) << "the road waited on a pipe";

    // A link at the name to a root-only file outside the machine root: refused.
    const fs::path secret = outside / "secret.txt";
    std::ofstream(secret, std::ios::binary | std::ios::trunc) << road.contents;
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = root.Map(u"C:\\Pkg\\link.txt");
    fs::remove(link);
    fs::create_symlink(secret, link);
    EXPECT_FALSE(ReadsInTime(road, u"C:\\Pkg\\link.txt", secret, &answered));
    EXPECT_TRUE(answered);
  }
  fs::remove_all(outside);
}

}  // namespace
}  // namespace zr::installer
