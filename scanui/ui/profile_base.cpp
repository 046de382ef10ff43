#include "scanui/ui/profile_base.h"

#include "scanui/ui/profile_paths.h"

namespace oramektwain {

bool DlgProfileBase::LoadProfiles() {
  shown_.clear();
  list_.Close();
  // No user folder (it would not fit a path): a list named from the rest alone would be looked for,
  // and its folders tightened, relative to whatever the current folder is.
  if (user_folder_.empty()) {
    return false;
  }
  EnsureProfileListFolder(user_folder_);
  const ProfileListPaths paths = LocateProfileList(user_folder_);
  if (!list_.Open(paths.list, paths.schema)) {
    return false;
  }
  ReloadShownEntries();
  return true;
}

void DlgProfileBase::ReloadShownEntries() {
  list_.Reload();
  shown_ = list_.entries();
}

int CheckProfileName(std::u16string_view name, std::u16string_view reserved, const std::vector<ProfileEntry>& shown) {
  if (EqualsIgnoringCase(name, reserved)) {
    return -1;
  }
  for (const ProfileEntry& entry : shown) {
    if (EqualsIgnoringCase(name, FieldText(entry.name))) {
      return 1;
    }
  }
  return 0;
}

void ClearNameIfChanged(const std::vector<ProfileEntry>& shown, ProfileEntry* current) {
  for (const ProfileEntry& entry : shown) {
    if (FieldText(entry.name) != FieldText(current->name)) {
      continue;
    }
    if (!SameSettings(entry, *current)) {
      CopyNameField(u"", current->name);
      CopyNameField(u"", current->detail);
    }
    return;
  }
}

size_t RowOfName(const std::vector<ProfileEntry>& shown, std::u16string_view name) {
  for (size_t i = 0; i < shown.size(); ++i) {
    if (FieldText(shown[i].name) == name) {
      return i;
    }
  }
  return 0;
}

}  // namespace oramektwain
