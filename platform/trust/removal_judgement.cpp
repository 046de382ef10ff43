/*
 * Asks a held folder for its trust verdict; the path overload first opens the parent folder, then
 * passes it to the other.
 */
#include "platform/trust/removal_judgement.h"

#include "platform/base/win_error.h"
#include "platform/file/guard_steps.h"

namespace zr {

uint32_t FolderRefusedForRemoval(const GuardedFolder& folder) {
  const uint32_t refused = folder.JudgedAsTrusted();
  // Only an accepted folder reaches this step, after its judgement and before the caller acts.
  if (refused == ERROR_SUCCESS)
    GuardStep(kStepJudged, folder.host().native());
  return refused;
}

uint32_t FolderRefusedForRemoval(std::u16string_view path) {
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (GuardedFolder::OpenParent(path, &folder, &entry) != ERROR_SUCCESS)
    return ERROR_SUCCESS;
  return FolderRefusedForRemoval(folder);
}

}  // namespace zr
