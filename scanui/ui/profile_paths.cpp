#include "scanui/ui/profile_paths.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"

namespace oramektwain {
namespace {

constexpr char16_t kListFolder[] = u"ZDQTWAIN";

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
  paths.list = std::u16string(user_folder) + kListFolder + u"\\N_SCNLST" + DefaultSourceNumber(user_folder) + u".xml";
  paths.schema = zr::KnownFolderPath(zr::KnownFolder::kWindows) + u"\\TWAIN_64\\ZDQTWAIN\\SCANCONFIGLIST.xsd";
  return paths;
}

bool EnsureProfileListFolder(std::u16string_view user_folder) {
  const std::filesystem::path folder = zr::MapWindowsPath(std::u16string(user_folder) + kListFolder);
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) {
    return true;
  }
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return false;
  }
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace oramektwain
