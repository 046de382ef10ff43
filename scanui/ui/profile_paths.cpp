/*
 * Builds the paths of the default source's list and schema, and prepares the folder the list goes
 * in. The source number is accepted only as digits, so it can change the file name but not the
 * folder. Paths are joined as plain text, which is why the user folder must end with a backslash.
 */
#include "scanui/ui/profile_paths.h"

#include <filesystem>

#include "platform/file/private_files.h"
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"

namespace oramektwain {
namespace {

constexpr char16_t kListFolder[] = u"ZDQTWAIN";

// An empty text passes too; the caller then returns the same empty number as for a refused value.
bool AllDigits(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::u16string DefaultSourceNumber(std::u16string_view user_folder) {
  const std::u16string ini = std::u16string(user_folder) + u"RegList.ini";
  std::u16string number = zr::ReadProfileString(ini, u"Setting", u"DefaultUse");
  return AllDigits(number) ? number : std::u16string();
}

ProfileListPaths LocateProfileList(std::u16string_view user_folder) {
  ProfileListPaths paths;
  // A number of 3 gives N_SCNLST3.xml, a refused value gives N_SCNLST.xml.
  paths.list = std::u16string(user_folder) + kListFolder + u"\\N_SCNLST" + DefaultSourceNumber(user_folder) + u".xml";
  paths.schema = zr::KnownFolderPath(zr::KnownFolder::kWindows) + u"\\TWAIN_64\\ZDQTWAIN\\SCANCONFIGLIST.xsd";
  return paths;
}

bool EnsureProfileListFolder(std::u16string_view user_folder) {
  // The user folder and the one above it also hold the sources' settings files with their device
  // passwords: whoever comes first makes them owner-only.
  const std::filesystem::path folder = zr::MapWindowsPath(std::u16string(user_folder) + kListFolder);
  if (folder.empty()) {
    return false;
  }
  const std::filesystem::path user = folder.parent_path();
  // Works from the outermost folder inwards and stops at the first failure.
  return zr::EnsurePrivateFolder(user.parent_path()) && zr::EnsurePrivateFolder(user) &&
         zr::EnsurePrivateFolder(folder);
}

}  // namespace oramektwain
