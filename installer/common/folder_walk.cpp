/*
 * Lists held folders for the tree walks and tells a walk whether it has been in a folder before
 * and whether a path still leads to the entry it holds. FileNamesIn goes through WalkEntries, so
 * its names have passed the same filter. A folder that does not list gives an empty result here,
 * without an error of its own.
 */
#include "installer/common/folder_walk.h"

#include <sys/stat.h>

#include <string>

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/text/text.h"

namespace zr::installer {

std::vector<GuardedFolder::Entry> WalkEntries(const GuardedFolder& folder, std::u16string_view windows_folder,
                                              size_t* skipped_count) {
  std::vector<GuardedFolder::Entry> entries;
  std::vector<std::string> skipped;
  if (skipped_count != nullptr)
    *skipped_count = 0;
  if (folder.List(&entries, &skipped) != ERROR_SUCCESS)
    return {};
  if (skipped_count != nullptr)
    *skipped_count = skipped.size();
  for (const std::string& name : skipped) {
    DebugLogW(u"Entry of [%s] skipped: [%s] is no single name\n", std::u16string(windows_folder).c_str(),
              Utf8ToUtf16(name).c_str());
  }
  return entries;
}

bool VisitedFolders::Enter(int fd) {
  struct stat info {};
  // The insertion is the test: emplace reports false for a pair already there. A failed fstat or a
  // non-folder stops before it and leaves no trace in the set.
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && seen_.emplace(info.st_dev, info.st_ino).second;
}

bool PathLeadsToEntry(std::u16string_view path, const GuardedFolder& folder, std::string_view name) {
  // OpenParent may change the last error; the caller gets back the one it had.
  const uint32_t saved = GetLastError();
  GuardedFolder reached;
  GuardedFolder::Entry entry;
  const bool same = GuardedFolder::OpenParent(path, &reached, &entry) == ERROR_SUCCESS &&
                    entry.name == name && reached.SameFolder(folder);
  SetLastError(saved);
  return same;
}

std::vector<std::u16string> FileNamesIn(std::u16string_view windows_folder) {
  std::vector<std::u16string> names;
  for (const GuardedFolder::Entry& entry : WalkEntries(GuardedFolder::OpenToRead(windows_folder), windows_folder)) {
    if (entry.is_file())
      names.push_back(Utf8ToUtf16(entry.name));
  }
  return names;
}

}  // namespace zr::installer
