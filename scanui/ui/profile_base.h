// The profile model the profiles window and the details pane share: the list of the default
// source, the copy of its entries the windows show (indexed by list row), and the current entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resource/resource_bundle.h"
#include "scanui/ui/profile_entry.h"
#include "scanui/ui/profile_list.h"

namespace oramektwain {

// A list holds the default profile and at most ten more.
inline constexpr size_t kMaxProfiles = 11;
// The name the default profile is stored under, and the string it is shown as.
inline constexpr char16_t kDefaultProfileName[] = u"Default settings";
inline constexpr uint32_t kDefaultProfileString = 111;

class DlgProfileBase {
 public:
  // The per-user data folder of the interface, ending with a backslash.
  void SetUserFolder(std::u16string folder) { user_folder_ = std::move(folder); }
  void SetProfileModule(zr::ResourceModule module) { profile_module_ = module; }

  // Opens the list of the default source anew (its folder made when missing), reads it and shows
  // its entries; false when it could not be opened (no entries are shown then).
  bool LoadProfiles();
  // Reads the open list again and shows what it holds.
  void ReloadShownEntries();

  ProfileEntry& current_entry() { return current_; }
  ProfileList& profile_list() { return list_; }
  const std::vector<ProfileEntry>& shown_entries() const { return shown_; }
  zr::ResourceModule profile_module() const { return profile_module_; }
  const std::u16string& user_folder() const { return user_folder_; }

 protected:
  ProfileEntry current_;
  ProfileList list_;
  std::vector<ProfileEntry> shown_;
  zr::ResourceModule profile_module_ = 0;
  std::u16string user_folder_;
};

// -1 when `name` is the reserved name (the default profile's shown name, ignoring case), 1 when a
// shown entry has that name ignoring case, else 0.
int CheckProfileName(std::u16string_view name, std::u16string_view reserved, const std::vector<ProfileEntry>& shown);

// The first shown entry named like `current` decides: when its settings differ, the current
// entry's name and detail are emptied (frame, rotation and texts are not compared).
void ClearNameIfChanged(const std::vector<ProfileEntry>& shown, ProfileEntry* current);

// The first shown entry named exactly `name`, 0 when none is.
size_t RowOfName(const std::vector<ProfileEntry>& shown, std::u16string_view name);

}  // namespace oramektwain
