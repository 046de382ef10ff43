// The profiles of one list file, read and changed through the profile store. Nothing here writes
// the file: callers save the open list with Save().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanui/profiles/include/acqpanel_store.h"
#include "scanui/ui/profile_entry.h"

namespace oramektwain {

class ProfileList {
 public:
  ProfileList() = default;
  ~ProfileList();
  ProfileList(const ProfileList&) = delete;
  ProfileList& operator=(const ProfileList&) = delete;

  // Opens the list (Windows paths) with its schema, closing the one open before; true when the
  // store opened it. Both paths must be given.
  bool Open(std::u16string_view list_path, std::u16string_view schema_path);
  void Close();
  bool is_open() const { return handle_ != nullptr; }

  // Replaces the entries by the store's records, in file order; false without an open list.
  bool Reload();
  // Appends the entry as a new profile with a new identifier; false without a list or on refusal.
  bool AddEntry(const ProfileEntry& entry);
  // Replaces the first profile named like the entry (ignoring case), else the one at `index` when
  // that is not 0; with neither nothing is stored and the result is true. The replaced profile keeps
  // its identifier.
  bool StoreEntry(const ProfileEntry& entry, int32_t index);
  // Removes the first profile named exactly `name`; true when one was removed.
  bool DeleteByName(std::u16string_view name);
  // Writes the open list back to its file.
  bool Save();

  const std::vector<ProfileEntry>& entries() const { return entries_; }

 private:
  XmlScnHandle handle_ = nullptr;
  std::vector<ProfileEntry> entries_;
};

}  // namespace oramektwain
