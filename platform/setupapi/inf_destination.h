// Where a driver's [DestinationDirs] send its files. The install that copies them and the removal
// that deletes them derive the folder here, from one table and with the same refusals: a folder the
// install would never write to is one the removal never deletes in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// The folders of the machine a driver's files go to, by the DIRIDs that name them.
struct InfDestinationFolders {
  std::u16string windows;          // 10; 17 "inf", 18 "help" and 20 "Fonts" below it; 24 its drive
  std::u16string system;           // 11 and 66002; 12 "drivers" below it
  std::u16string program_files;    // 16422
  std::u16string printer_drivers;  // 66000
  std::u16string color;            // 66003
};

// Where a device driver's install sends a copy section that no [DestinationDirs] line names (nor
// DefaultDestDir): System32. A printer driver's goes to the printer driver folder instead.
inline constexpr int32_t kDeviceDriverDefaultDirId = 11;

// This machine's folders, the printer driver folder for `environment` ("Windows NT x86" or
// "Windows x64"; empty: this machine's own).
ZR_VISIBLE InfDestinationFolders LocalInfDestinationFolders(std::u16string_view environment = u"");

// The folder of a [DestinationDirs] line: its DIRID's folder with the line's subfolder below it.
// Empty, so that nothing is copied or deleted there, for a DIRID no road knows, a DIRID whose folder
// the machine lacks, and a subfolder that would leave the DIRID's folder (one that starts at a
// separator, names a drive, or holds a ".." part). The subfolder ends at a NUL, as a Windows path
// does: nothing after it is part of the folder.
ZR_VISIBLE std::u16string InfDestinationFolder(int32_t dirid, std::u16string_view subfolder,
                                               const InfDestinationFolders& folders);

}  // namespace zr
