// The list of file operations put off to the next restart ("PendingFileRenameOperations") over any
// bytes, as a later program adds to it and as the restart carries it out. The machine holds files
// and folders under C:\Data and a link C:\Link to a folder beside the machine root:
//   - adding an operation keeps every pair the list held, in order, and appends the new one; a
//     deletion refused now (a link at the name) adds nothing;
//   - the restart leaves the folder beside the root as it was, whatever the list names, and clears
//     the list; every operation it skips is one the list held.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/driver/outside_folder.h"
#include "fuzz/driver/scratch_root.h"
#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/held_replacement.h"
#include "platform/machine/windows_path.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kSessionManager[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char16_t kPendingValue[] = u"PendingFileRenameOperations";

// The machine's files for one input, made afresh: whatever the last input's restart moved or
// deleted is back.
void Lay(const fs::path& root, zr::fuzz::OutsideFolder* outside) {
  using zr::fuzz::WriteFile;
  std::error_code ec;
  outside->Lay();
  const fs::path data = zr::MapWindowsPath(u"C:\\Data");
  fs::remove_all(data, ec);
  WriteFile(data / "a.txt", "a");
  WriteFile(data / "b.txt", "b");
  WriteFile(data / "Sub" / "c.txt", "c");
  fs::create_directories(data / "Empty", ec);
  outside->LinkFrom(root / "Link");
  fs::create_symlink(*outside / "keep.txt", data / "keep-link.txt", ec);
  outside->Remember();
}

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch(true);
  const fs::path root = scratch.root();
  zr::fuzz::OutsideFolder outside(root);
  Lay(root, &outside);

  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(kSessionManager, zr::kKeyAllAccess, &key) != zr::ERROR_SUCCESS ||
      key.SetValue(kPendingValue, zr::kRegMultiSz, data, static_cast<uint32_t>(size)) != zr::ERROR_SUCCESS)
    return 0;

  const Pairs before = zr::PendingRestartOperations();
  Pairs expected = before;
  if (zr::MoveFileAtRestart(u"C:\\Data\\a.txt", u"C:\\Data\\moved.txt") == zr::ERROR_SUCCESS)
    expected.emplace_back(u"C:\\Data\\a.txt", u"C:\\Data\\moved.txt");
  if (zr::DeleteAtRestart(u"C:\\Data\\b.txt") == zr::ERROR_SUCCESS) expected.emplace_back(u"C:\\Data\\b.txt", u"");
  if (zr::DeleteAtRestart(u"C:\\Data\\keep-link.txt") == zr::ERROR_SUCCESS) {
    std::fprintf(stderr, "a deletion through a link was put off to the restart\n");
    std::abort();
  }
  if (zr::PendingRestartOperations() != expected) {
    std::fprintf(stderr, "adding an operation lost or changed a pair the list held\n");
    std::abort();
  }

  std::vector<std::u16string> skipped;
  const uint32_t restarted = zr::PerformRestart(&skipped);
  outside.CheckUnchanged("the restart changed the folder beside the machine root");
  if (restarted == zr::ERROR_SUCCESS && !zr::PendingRestartOperations().empty()) {
    std::fprintf(stderr, "the restart left operations pending\n");
    std::abort();
  }
  for (const std::u16string& from : skipped) {
    const bool held =
        std::any_of(expected.begin(), expected.end(), [&](const auto& pair) { return pair.first == from; });
    if (!held) {
      std::fprintf(stderr, "the restart skipped an operation the list did not hold\n");
      std::abort();
    }
  }
  return 0;
}
