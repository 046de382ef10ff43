#include "installer/sfx/extraction_folders.h"

#include <utility>
#include <vector>

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/text/text.h"

namespace zr::sfx {

using installer::DebugLogW;

uint32_t OpenExtractionFolder(std::u16string_view target, FolderListings* listings, GuardedFolder* folder,
                              bool* refused) {
  *refused = false;
  // The deepest folder of the path that is there, and the names below it that are not.
  std::vector<std::u16string> missing;
  std::u16string path(target);
  for (;;) {
    *folder = GuardedFolder::Open(path, GuardedFolder::kLiteral, listings);
    std::u16string above, name;
    if (folder->ok() || folder->error() != ERROR_PATH_NOT_FOUND || missing.size() >= kMaxWalkDepth ||
        !SplitWindowsName(path, &above, &name))
      break;
    missing.push_back(std::move(name));
    path = std::move(above);
  }
  if (!folder->ok())
    return folder->error();
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    // Made only where the one rule for making a folder allows it, as every road makes its folders.
    const GuardRefusals refusals;
    GuardedFolder child =
        folder->Child(Utf16ToUtf8(*name),
                      GuardedFolder::kCreate | GuardedFolder::kLiteral | GuardedFolder::kJudged, listings);
    if (!child.ok()) {
      *refused = refusals.any();
      if (*refused)
        DebugLogW(u"Nothing is made in [%s]\n", path.c_str());
      return child.error();
    }
    *folder = std::move(child);
    path += u"\\" + *name;
  }
  const uint32_t judged = folder->JudgedAsTrusted();
  *refused = judged != ERROR_SUCCESS;
  return judged;
}

const GuardedFolder* FoldersBelow::Folder(std::u16string_view relative, uint32_t* error, bool* refused) {
  *error = ERROR_SUCCESS;
  *refused = false;
  const GuardedFolder* folder = &top_;
  std::u16string reached;
  size_t start = 0;
  while (start < relative.size()) {
    const size_t end = std::min(relative.find(u'\\', start), relative.size());
    const std::u16string_view part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty())
      continue;
    if (!reached.empty())
      reached += u'\\';
    reached += ToUpper(part);
    if (const auto held = held_.find(reached); held != held_.end()) {
      folder = &held->second;
      continue;
    }
    // The folder above was judged as it was entered: no other user can have made or changed a name
    // in it since, and what is made there is the stub's alone. The folder entered is judged itself, a
    // folder another user made first in the way included.
    const GuardRefusals refusals;
    GuardedFolder child = folder->Child(Utf16ToUtf8(part), GuardedFolder::kCreate, listings_);
    if (!child.ok()) {
      // Entered from a judged folder, a subfolder (not a link) is judged as it is entered: one another
      // user could change is refused there already. A folder the system keeps the stub out of is no
      // refusal of the guard's.
      *error = child.error();
      GuardedFolder::Entry entry;
      *refused =
          refusals.any() && folder->Find(Utf16ToUtf8(part), &entry) == ERROR_SUCCESS && entry.is_folder();
      return nullptr;
    }
    *error = child.JudgedAsTrusted();
    if (*error != ERROR_SUCCESS) {
      *refused = true;
      return nullptr;
    }
    folder = &held_.emplace(reached, std::move(child)).first->second;
  }
  return folder;
}

}  // namespace zr::sfx
