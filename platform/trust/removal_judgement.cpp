#include "platform/trust/removal_judgement.h"

#include "platform/base/win_error.h"

namespace zr {

uint32_t FolderRefusedForRemoval(const GuardedFolder& folder) {
  return folder.JudgedAsTrusted();
}

uint32_t FolderRefusedForRemoval(std::u16string_view path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (GuardedFolder::OpenParent(path, &folder, &entry) != ERROR_SUCCESS)
    return ERROR_SUCCESS;
  return FolderRefusedForRemoval(folder);
}

}  // namespace zr
