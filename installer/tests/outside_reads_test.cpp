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

#include "installer/common/cab_extract.h"
#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "installer/common/tests/pe_builder.h"
#include "installer/engine/script/pkg_inst.h"
#include "installer/engine/script/tests/verb_fixture.h"
#include "installer/engine/script/versions.h"
#include "installer/wizard/bmpapi.h"
#include "installer/wizard/table_loader.h"
#include "installer/wizard/tests/fixtures.h"
#include "platform/file/file_ops.h"
#include "platform/gdi/gdi.h"
#include "platform/machine/windows_path.h"
#include "platform/shell/shell_link.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

// A program of version 7.6.5.4, as a package ships it.
std::string VersionedProgram() {
  testing::VersionFields fields;
  fields.file_version = {7, 6, 5, 4};
  const std::vector<uint8_t> image = testing::BuildVersionPe(fields);
  return std::string(image.begin(), image.end());
}

// A small picture as the wizard shows one.
std::string Picture() {
  const std::vector<uint8_t> rgba(2 * 2 * 4, 200);
  const std::vector<uint8_t> png = wizard::testing::MakePng(2, 2, rgba);
  return std::string(png.begin(), png.end());
}

// A cabinet holding "inside.txt".
std::string Cabinet() {
  const fs::path work = fs::temp_directory_path() / ("outside-reads-cab-" + std::to_string(getpid()));
  EXPECT_TRUE(
      zr::testing::MakeCabinet(work / "tree", work / "one.cab", {{"inside.txt", "cabinet bytes"}}, true));
  std::string bytes = zr::testing::ReadBytes(work / "one.cab");
  fs::remove_all(work);
  return bytes;
}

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
      {"ReadLines", "*PPD-Adobe: \"4.3\"\n*VHVersion: \"v/5.4.3.2 x\"\n",
       [](std::u16string_view path) {
         const QVAPI api;
         uint32_t low = 0;
         return api.GetPPDVersion(path, &low, false) == ((5u << 16) | 4u) && low == ((3u << 16) | 2u);
       }},
      {"ReadVersionResource", VersionedProgram(),
       [](std::u16string_view path) {
         const QVAPI api;
         uint32_t low = 0;
         return api.GetFileVersion(path, &low) == ((7u << 16) | 6u) && low == ((5u << 16) | 4u);
       }},
      {"ExistsButUnreadable", engine::testing::ScriptText("[Install]\nAddDirs = D\n[D]\nC:\\Made\n"),
       [](std::u16string_view path) {
         // The script runs only when it was read: its one line makes a folder.
         const fs::path made = MapWindowsPath(u"C:\\Made");
         fs::remove_all(made);
         QVAPI api;
         engine::PKGJOB job;
         job.wszPnfPath = std::u16string(path);
         job.wszSourcePath = u"C:\\Pkg";
         engine::PkgInst inst(&api, u"C:\\Target", u"C:\\Links", nullptr, nullptr, nullptr);
         return inst.InstallPackage(0, &job) == 1 && fs::is_directory(made);
       }},
      {"LoadPngFromFile", Picture(),
       [](std::u16string_view path) {
         const GdiObject picture = wizard::BMPAPI::LoadPngFromFile(std::u16string(path));
         if (picture != 0)
           DeleteObject(picture);
         return picture != 0;
       }},
      {"LoadShellLink", "ZRLINK 1\r\nTarget=C:\\App\\tool.exe\r\n",
       [](std::u16string_view path) {
         ShellLink link;
         return LoadShellLink(path, &link) == ERROR_SUCCESS && link.target == u"C:\\App\\tool.exe";
       }},
      {"CabOpen", Cabinet(),
       [](std::u16string_view path) {
         const fs::path out = MapWindowsPath(u"C:\\CabOut\\inside.txt");
         fs::remove_all(out.parent_path());
         CABEXTRACT cabinet;
         if (!cabinet.ExtractFile(path, u"inside.txt", u"C:\\CabOut\\inside.txt"))
           return false;
         std::ifstream in(out, std::ios::binary);
         return std::string(std::istreambuf_iterator<char>(in), {}) == "cabinet bytes";
       }},
      {"IsIniUnicodeA", std::string("\xFF\xFE[\0A\0]\0", 8),
       [](std::u16string_view path) { return INIFILE::IsIniUnicodeA(Utf16ToUtf8(path).c_str()); }},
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
  for (const Road& road : zr::testing::Rows(Roads())) {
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

// A link at the name is no file of the package's own, wherever it leads: one to a plain file inside
// the machine root is refused as one out of it is, and what it leads to is read by its own name.
TEST(OutsideReads, EachRoadRefusesALinkAtTheNameEvenToAFileInsideTheRoot) {
  zr::testing::FreshMachineRoot root;
  for (const Road& road : zr::testing::Rows(Roads())) {
    SCOPED_TRACE(road.name);
    root.WriteFile(u"C:\\Pkg\\Real\\target.txt", road.contents);
    const fs::path link = root.Map(u"C:\\Pkg\\inside-link.txt");
    fs::remove(link);
    fs::create_symlink(root.Map(u"C:\\Pkg\\Real\\target.txt"), link);
    bool answered = false;
    EXPECT_FALSE(ReadsInTime(road, u"C:\\Pkg\\inside-link.txt", link, &answered));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(
        ReadsInTime(road, u"C:\\Pkg\\Real\\target.txt", root.Map(u"C:\\Pkg\\Real\\target.txt"), &answered));
    EXPECT_TRUE(answered);
  }
}

}  // namespace
}  // namespace zr::installer
