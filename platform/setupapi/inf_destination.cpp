#include "platform/setupapi/inf_destination.h"

#include <algorithm>

#include "platform/machine/windows_path.h"
#include "platform/setupapi/printer_driver_directory.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr {
namespace {

// A subfolder that stays below its DIRID's folder: relative, without a drive, no part "..".
bool StaysBelow(std::u16string_view subfolder) {
  if (subfolder.empty())
    return true;
  if (subfolder.front() == u'\\' || subfolder.front() == u'/' ||
      subfolder.find(u':') != std::u16string_view::npos)
    return false;
  size_t start = 0;
  while (start <= subfolder.size()) {
    const size_t end = std::min(subfolder.find_first_of(u"\\/", start), subfolder.size());
    if (subfolder.substr(start, end - start) == u"..")
      return false;
    start = end + 1;
  }
  return true;
}

// The folder of a DIRID alone; empty for one no road knows.
std::u16string DirIdFolder(int32_t dirid, const InfDestinationFolders& folders) {
  switch (dirid) {
    case 10:
      return folders.windows;
    case 11:
    case 66002:
      return folders.system;
    case 12:
      return folders.system.empty() ? std::u16string() : folders.system + u"\\drivers";
    case 17:
      return folders.windows.empty() ? std::u16string() : folders.windows + u"\\inf";
    case 18:
      return folders.windows.empty() ? std::u16string() : folders.windows + u"\\help";
    case 20:
      return folders.windows.empty() ? std::u16string() : folders.windows + u"\\Fonts";
    case 24:
      // The drive the Windows folder is on; a share has none.
      return folders.windows.size() >= 2 && folders.windows[1] == u':' ? folders.windows.substr(0, 2)
                                                                       : std::u16string();
    case 16422:
      return folders.program_files;
    case 66000:
      return folders.printer_drivers;
    case 66003:
      return folders.color;
    default:
      return {};
  }
}

}  // namespace

InfDestinationFolders LocalInfDestinationFolders(std::u16string_view environment) {
  InfDestinationFolders folders;
  folders.windows = KnownFolderPath(KnownFolder::kWindows);
  folders.system = KnownFolderPath(KnownFolder::kSystem);
  folders.program_files = KnownFolderPath(KnownFolder::kProgramFiles);
  const bool wide = environment.empty() ? ReadSystemInfo().architecture != Architecture::kX86
                                        : environment == u"Windows x64";
  folders.printer_drivers = PrinterDriverDirectory(u"", wide ? u"Windows x64" : u"Windows NT x86");
  folders.color = folders.system + u"\\spool\\drivers\\Color";
  return folders;
}

std::u16string InfDestinationFolder(int32_t dirid, std::u16string_view subfolder,
                                    const InfDestinationFolders& folders) {
  // A Windows path ends at its NUL, and so does the folder a road opens: the subfolder is what
  // comes before it, or ".." with a NUL after it would climb out unseen.
  subfolder = subfolder.substr(0, subfolder.find(u'\0'));
  std::u16string folder = DirIdFolder(dirid, folders);
  while (!folder.empty() && folder.back() == u'\\')
    folder.pop_back();
  if (folder.empty() || !StaysBelow(subfolder))
    return {};
  if (!subfolder.empty())
    folder += u"\\" + std::u16string(subfolder);
  return folder;
}

}  // namespace zr
