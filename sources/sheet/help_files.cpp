/*
 * Builds the full paths of two help files by joining a folder and a relative path. The user's file
 * comes from the first table row that lists the locale id; the English path is filled in
 * beforehand, so it also serves every locale without a row. The overload without arguments takes
 * folder and locale from the running process and calls the other.
 */
#include "sources/sheet/help_files.h"

#include <unistd.h>

#include <initializer_list>

#include "platform/machine/windows_path.h"
#include "platform/process/process.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr::sources {
namespace {

struct HelpRow {
  const char16_t* relative_path;
  std::initializer_list<uint32_t> locales;
};

const HelpRow kHelpRows[] = {
#include "sources/sheet/help_files.inc"
};

constexpr char16_t kEnglishHelp[] = u"LANG\\en\\ZRHELPWEN.chm";

}  // namespace

HelpFiles FindHelpFiles(uint32_t locale_id, std::u16string_view exe_folder) {
  HelpFiles files;
  files.english = std::u16string(exe_folder) + kEnglishHelp;
  files.user_language = files.english;
  for (const HelpRow& row : kHelpRows) {
    for (uint32_t id : row.locales) {
      if (id == locale_id) {
        files.user_language = std::u16string(exe_folder) + row.relative_path;
        return files;
      }
    }
  }
  return files;
}

HelpFiles FindHelpFiles() {
  std::u16string folder = ToWindowsPath(ProcessImagePath(static_cast<uint32_t>(::getpid())).parent_path());
  // The other overload joins the paths without adding a separator, so the folder must end in
  // exactly this backslash.
  if (folder.empty() || folder.back() != u'\\')
    folder += u'\\';
  return FindHelpFiles(ReadSystemInfo().user_language, folder);
}

}  // namespace zr::sources
