// The replacement of a file in use on every layout an ordinary install runs in: root under umask
// 022, 002 and 077, a plain user in a machine root of their own, an administrator's sudo run of a
// package in their own Downloads, each on a host whose lists are files only and on one that also
// takes accounts and groups from a directory service. On each the copy waits in the all-users
// application data's "temp" folder, the target changes at the restart, and the trace says so in
// its own words, each line once and in its order. The rows play other users and other lists (needs
// root; CI runs as root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "installer/common/tests/szdd_bytes.h"
#include "installer/engine/script/file_verbs.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/file_ops.h"
#include "platform/machine/windows_path.h"
#include "platform/tests/zip/archive_fixtures.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/machine_root/sound_layouts.h"
#include "testing/rows/table_rows.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kTarget[] = u"C:\\Drivers\\old.dll";
constexpr char16_t kSource[] = u"C:\\Downloads\\new.dll";  // what the package names

bool EndsWith(const std::string& line, const std::string& tail) {
  return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// How the package holds the source: plain, or only compressed, expanded from the source itself or
// (as the printer drivers of long INF paths ask) from a copy in the temporary folder.
enum class Source { kPlain, kCompressed, kCompressedViaTemp };

// A layout, the source, and whether the host also names a directory service.
class InUseCopyLayout : public ::testing::TestWithParam<std::tuple<size_t, Source, bool>> {};

TEST_P(InUseCopyLayout, TheCopyWaitsInTheCommonTempFolderAndSaysSo) {
  const auto& [index, source, directory_service] = GetParam();
  const bool via_temp = source == Source::kCompressedViaTemp;
  const testing::SoundLayout& layout = testing::SoundLayouts()[index];
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the other users and lists (CI runs as root)";
  testing::FreshMachineRoot root;
  if (source != Source::kPlain) {
    const std::vector<uint8_t> packed = CompressLiterals({'n', 'e', 'w'});
    root.WriteFile(u"C:\\Downloads\\new.dl_", std::string(packed.begin(), packed.end()));
  } else {
    root.WriteFile(kSource, "new");
  }
  root.WriteFile(kTarget, "old");
  if (layout.prepare)
    ASSERT_TRUE(layout.prepare(root)) << "the layout could not be laid out";
  // The child answers with what went otherwise than the layout says, one line each.
  std::string failure;
  const std::optional<std::string> answer = testing::RunInSoundLayout(layout, directory_service, [&] {
    std::string wrong;
    InitDebugLog(nullptr, 1);
    std::vector<std::string> lines;
    bool replaced = false;
    {
      const DebugCapture capture;
      const QVAPI api;
      FileInUse busy(kTarget);
      if (!busy.valid())
        return std::string("the target cannot be held\n");
      replaced = api.CopyFileWithErrorHandle(kSource, kTarget, false, via_temp);
      lines = capture.Lines();
    }
    ResetDebugLog();
    if (!replaced)
      wrong += "not replaced (" + std::to_string(GetLastError()) + ")\n";
    const auto pending = PendingRestartOperations();
    const std::u16string common_temp = u"C:\\ProgramData\\temp\\QVR";
    if (pending.size() != 1 || pending[0].second != kTarget || pending[0].first.rfind(common_temp, 0) != 0) {
      wrong += std::to_string(pending.size()) + " operations wait for the restart:";
      for (const auto& [from, to] : pending)
        wrong += " [" + Utf16ToUtf8(from) + " -> " + Utf16ToUtf8(to) + "]";
      wrong += "\n";
      for (const std::string& line : lines)
        wrong += "  | " + line + "\n";
      return wrong;
    }
    const std::string staged = Utf16ToUtf8(pending[0].first);
    // The lines of the replacement, each once, in this order.
    const std::vector<std::string> expected = {
        "CopyFileWithErrorHandle WCHAR version",
        std::string("bCopyCompressSrcToTemp [") + (via_temp ? "1]" : "0]"),
        "Common App Data Folder [C:\\ProgramData]",
        "  Change Temp folder file to [" + staged + "]",
        "  Temp FileName [" + staged + "]",
    };
    size_t next = 0;
    for (const std::string& line : lines) {
      for (const auto& i_row : zr::testing::Steps(expected)) {
        const size_t i = static_cast<size_t>(&i_row - expected.data());
        if (!EndsWith(line, expected[i]) || (i == 1 && EndsWith(line, "    " + expected[i])))
          continue;
        if (i != next)
          wrong += "\"" + expected[i] + "\" " + (i < next ? "written again" : "written out of its order") + "\n";
        next = i + 1;
      }
      // Neither the common temp folder nor the temporary copy of a compressed source is passed over.
      if (line.find("is not used") != std::string::npos || line.find("Staged beside") != std::string::npos ||
          line.find("HeldFolder - ") != std::string::npos)
        wrong += "logged \"" + line + "\"\n";
    }
    if (next != expected.size())
      wrong += "the trace ends before \"" + expected[next < expected.size() ? next : 0] + "\"\n";
    if (!wrong.empty())
      for (const std::string& line : lines)
        wrong += "  | " + line + "\n";
    std::ifstream copy(MapWindowsPath(pending[0].first), std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(copy), {}) != "new")
      wrong += "the waiting copy does not hold the source\n";
    return wrong;
  }, &failure);
  ASSERT_TRUE(answer) << failure;
  EXPECT_EQ(*answer, "") << layout.name;
}

INSTANTIATE_TEST_SUITE_P(EverySoundLayout, InUseCopyLayout,
                         ::testing::Combine(::testing::Range<size_t>(0, testing::SoundLayouts().size()),
                                            ::testing::Values(Source::kPlain, Source::kCompressed,
                                                              Source::kCompressedViaTemp),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Source, bool>>& info) {
                           const Source source = std::get<1>(info.param);
                           return std::string(testing::SoundLayouts()[std::get<0>(info.param)].name) +
                                  (source == Source::kPlain        ? "_APlainSource"
                                   : source == Source::kCompressed ? "_ACompressedSource"
                                                                   : "_ACompressedSourceThroughTemp") +
                                  (std::get<2>(info.param) ? "_WithADirectoryService" : "_WithFilesOnly");
                         });

// Where the install target's folder is another user's (a member of the run's group made it first,
// open to all, under a machine root made under umask 002), root's copies into it fail with
// ERROR_ACCESS_DENIED, plain or expanded, and none waits for the restart there either; nor does a
// script's tree copy or unpacked archive land there, each failing the run. Into a folder of root's own
// beside it they are made. The same on a host whose lists are files only and on one
// that also names a directory service. The run's folders are of a group of its own, not root's: a
// process of another test beside it may hold root's group, which would make every folder of it
// another user's to change.
class CopyTargetLayout : public ::testing::TestWithParam<bool> {};

TEST_P(CopyTargetLayout, NothingIsInstalledIntoAFolderAnotherUserCouldChange) {
  const bool directory_service = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to play the other users and lists (CI runs as root)";
  constexpr uid_t kMember = 4322;  // of the run's group
  const testing::SoundLayout& layout = testing::SoundLayouts()[1];
  ASSERT_EQ(std::string(layout.name), "RootUnderUmask002InAMachineRootMadeUnderIt");
  testing::FreshMachineRoot root;
  root.WriteFile(kSource, "new");
  const std::vector<uint8_t> packed = CompressLiterals({'n', 'e', 'w'});
  root.WriteFile(u"C:\\Downloads\\packed.dl_", std::string(packed.begin(), packed.end()));
  root.WriteFile(u"C:\\Program Files\\App\\old.dll", "old");
  fs::create_directories(root.Map(u"C:\\Program Files\\Mine"));
  root.WriteFile(u"C:\\Pkg\\Tree\\verb.dll", "new");
  ASSERT_TRUE(testing::WriteZip(root.Map(u"C:\\Pkg\\data.zip"), {{"unzipped.dll", "new"}}));
  ASSERT_TRUE(layout.prepare(root));
  ASSERT_TRUE(testing::ChownLayoutTree(root.path(), 0, testing::kLayoutRunGroup));
  const fs::path theirs = root.Map(u"C:\\Program Files\\App");
  ASSERT_TRUE(testing::ChownLayoutTree(theirs, kMember));
  ASSERT_EQ(chown(theirs.c_str(), kMember, testing::kLayoutRunGroup), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0777), 0);
  std::string failure;
  const std::optional<std::string> answer = testing::RunInSoundLayout(
      layout, directory_service,
      [&] {
        const gid_t group = testing::kLayoutRunGroup;
        if (setresgid(group, group, group) != 0)
          return std::string("the run cannot take its group");
        std::string said;
        const QVAPI api;
        for (const char16_t* folder :
             zr::testing::Steps({u"C:\\Program Files\\App", u"C:\\Program Files\\Mine"})) {
          const std::u16string at(folder);
          const int plain = api.CopyFile(kSource, at + u"\\app.dll", false, false);
          said += std::to_string(plain) + "/" + std::to_string(GetLastError()) + " ";
          const int expanded = api.CopyFile(u"C:\\Downloads\\packed.dll", at + u"\\packed.dll", false, false);
          said += std::to_string(expanded) + "/" + std::to_string(GetLastError()) + " ";
        }
        const bool staged =
            api.CopyFileWithErrorHandle(kSource, u"C:\\Program Files\\App\\old.dll", false, false);
        said += std::string(staged ? "staged" : "not staged") + " " +
                std::to_string(PendingRestartOperations().size());
        for (const char16_t* folder :
             zr::testing::Steps({u"C:\\Program Files\\App", u"C:\\Program Files\\Mine"})) {
          api.CopyDirectory(u"C:\\Downloads", folder, false, false, u"*.*");
          said += " tree " + std::to_string(GetLastError());
        }
        // The script's roads: its CopyDirs of a folder and of an archive.
        QVAPI script_api;
        engine::PkgInst inst(&script_api, u"C:\\Program Files\\Mine", nullptr, nullptr, nullptr, nullptr);
        engine::PKGJOB job;
        inst.m_pJob = &job;
        for (const char16_t* folder :
             zr::testing::Steps({u"C:\\Program Files\\App", u"C:\\Program Files\\Mine"})) {
          inst.m_nReturn = 1;
          engine::CopyTree(inst, u"C:\\Pkg\\Tree", folder, false, false, u"*.*");
          said += " verb " + std::to_string(inst.m_nReturn);
          inst.m_nReturn = 1;
          engine::UnzipToFolder(inst, u"C:\\Pkg\\data.zip", folder, u"*.*");
          said += " unzip " + std::to_string(inst.m_nReturn);
        }
        return said;
      },
      &failure);
  ASSERT_TRUE(answer) << failure;
  EXPECT_EQ(*answer, "0/5 0/5 1/0 1/0 not staged 0 tree 5 tree 0 verb 0 unzip 0 verb 1 unzip 1");
  std::error_code ec;
  EXPECT_FALSE(fs::exists(theirs / "packed.dl_", ec)) << "a tree copied into their folder";
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Program Files\\Mine\\packed.dl_"), ec));
  EXPECT_FALSE(fs::exists(theirs / "app.dll", ec));
  EXPECT_FALSE(fs::exists(theirs / "packed.dll", ec));
  EXPECT_TRUE(fs::exists(root.Map(u"C:\\Program Files\\Mine\\packed.dll"), ec));
  for (const char* name : zr::testing::Rows({"verb.dll", "unzipped.dll"})) {
    EXPECT_FALSE(fs::exists(theirs / name, ec)) << name << " landed in their folder";
    EXPECT_TRUE(fs::exists(root.Map(u"C:\\Program Files\\Mine") / name, ec)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(BothHosts, CopyTargetLayout, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithADirectoryService" : "WithFilesOnly");
                         });

}  // namespace
}  // namespace zr::installer
