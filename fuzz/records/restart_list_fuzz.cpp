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
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

void Write(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Every entry below `folder` with a file's bytes (a folder or a link: its kind).
std::map<fs::path, std::string> Snapshot(const fs::path& folder) {
  std::map<fs::path, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (fs::is_symlink(status)) {
      entries[it->path()] = "link " + fs::read_symlink(it->path(), ec).string();
    } else if (fs::is_directory(status)) {
      entries[it->path()] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      entries[it->path()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

// The machine's files for one input, made afresh: whatever the last input's restart moved or
// deleted is back.
void Lay(const fs::path& root, const fs::path& outside) {
  std::error_code ec;
  fs::remove_all(outside, ec);
  Write(outside / "keep.txt", "beside the root");
  Write(outside / "sub" / "deep.txt", "beside the root, deeper");
  const fs::path data = zr::MapWindowsPath(u"C:\\Data");
  fs::remove_all(data, ec);
  fs::remove(root / "Link", ec);
  Write(data / "a.txt", "a");
  Write(data / "b.txt", "b");
  Write(data / "Sub" / "c.txt", "c");
  fs::create_directories(data / "Empty", ec);
  fs::create_directory_symlink(outside, root / "Link", ec);
  fs::create_symlink(outside / "keep.txt", data / "keep-link.txt", ec);
}

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch(true);
  const fs::path root = scratch.root();
  const fs::path outside = root.parent_path() / "outside";
  Lay(root, outside);
  const std::map<fs::path, std::string> beside = Snapshot(outside);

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
  if (Snapshot(outside) != beside) {
    std::fprintf(stderr, "the restart changed the folder beside the machine root\n");
    std::abort();
  }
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
