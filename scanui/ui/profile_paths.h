// Where the profile list of the default scanner source lives, below the per-user data folder
// (GetUserDataFolder in ui_language.h).
#pragma once

#include <string>
#include <string_view>

namespace oramektwain {

struct ProfileListPaths {
  std::u16string list;    // <user folder>ZDQTWAIN\N_SCNLST<n>.xml
  std::u16string schema;  // <Windows>\TWAIN_64\ZDQTWAIN\SCANCONFIGLIST.xsd
};

// The number of the default source: "DefaultUse" of [Setting] in the user folder's "RegList.ini"
// when it is made of decimal digits only, else empty (a value that could name another folder
// counts as missing). `user_folder` ends with a backslash.
std::u16string DefaultSourceNumber(std::u16string_view user_folder);

// The list and schema paths for the default source.
ProfileListPaths LocateProfileList(std::u16string_view user_folder);

// Makes the list's folder, readable only by its owner, when it is missing; true when it exists
// afterwards.
bool EnsureProfileListFolder(std::u16string_view user_folder);

}  // namespace oramektwain
