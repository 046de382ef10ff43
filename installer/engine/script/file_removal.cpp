/*
 * Opens the folder that holds the path and passes on that folder's verdict; the entry found there
 * plays no part.
 */
#include "installer/engine/script/file_removal.h"

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"

namespace zr::installer::engine {

uint32_t FolderRefusedForRemoval(std::u16string_view path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (GuardedFolder::OpenParent(path, &folder, &entry) != ERROR_SUCCESS) return ERROR_SUCCESS;
  return folder.JudgedAsTrusted();
}

}  // namespace zr::installer::engine
