// Windows paths on the machine root.
//
// "C:\Windows\TWAIN_64\x.dll" maps to "<root>/Windows/TWAIN_64/x.dll". Each component is looked up
// without regard to case, so "c:\WINDOWS\twain_64" finds the same folder; components that do not
// exist yet keep the spelling given. "." and ".." are resolved by name and never climb above the
// drive. Other drives map to "<root>/Drives/<letter>". UNC paths reach registered remote roots:
// "\\PC2\C$\x" is "<PC2 root>/x", "\\PC2\ADMIN$\x" is "<PC2 root>/Windows/x" and other shares
// live in "<PC2 root>/Shares/<share>". A relative path starts at the process's Windows current
// folder, which always lies inside the machine root; without a root it stays relative.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/export.h"
#include "platform/machine/folder_listings.h"

namespace zr {

// The host path of a Windows path; empty on failure with the last error set
// (ERROR_PATH_NOT_FOUND without a root, ERROR_BAD_NETPATH for an unknown computer,
// ERROR_INVALID_NAME for an empty or malformed path).
ZR_VISIBLE std::filesystem::path MapWindowsPath(std::u16string_view windows_path);
ZR_VISIBLE std::filesystem::path MapWindowsPath(std::string_view utf8_windows_path);
//
// A drive or UNC path never leaves its machine root: ".." stops at the drive, "\\?\" is taken only
// before a drive or "UNC\", a NUL ends the path, and a link that the path passes through must lead
// to a place inside the root (ERROR_ACCESS_DENIED otherwise). A link named by the last part is not
// followed here: callers that delete or replace act on the link itself. Failures of the host give
// ERROR_FILENAME_EXCED_RANGE (a name too long), ERROR_CANT_RESOLVE_FILENAME (a loop of links).

// As MapWindowsPath, and a link named by the last part must also stay inside the root: for callers
// that read or write through it.
ZR_VISIBLE std::filesystem::path MapWindowsPathToOpen(std::u16string_view windows_path);

// As MapWindowsPath, but %NAME% references stay as written: for paths that carry names from
// outside text (archive entries), which never go through the environment. A run that places
// many files passes its `listings`, so that each folder is listed once for all of its names.
ZR_VISIBLE std::filesystem::path MapLiteralWindowsPath(std::u16string_view windows_path,
                                                       FolderListings* listings = nullptr);

// The host folder of a Windows path's drive or share, and the parts of the path below it ("." and
// ".." resolved as MapWindowsPath resolves them), for callers that walk the parts themselves;
// `expand` as MapWindowsPath, else %NAME% stays. false with the last error set (ERROR_PATH_NOT_FOUND
// without a machine root or for a relative path).
ZR_VISIBLE bool SplitWindowsPath(std::u16string_view windows_path, bool expand, std::filesystem::path* top,
                                 std::vector<std::u16string>* parts);

// The Windows current folder of this process ("C:\Work"): the host's current folder when it lies
// inside the machine root, else the folder of the program's own file when that does (a program
// started inside the root starts in its own folder), else "C:\". Empty without a machine root.
ZR_VISIBLE std::u16string WindowsCurrentFolder();

// The full form of a Windows path, as GetFullPathName gives it: a relative path joined to the
// Windows current folder, "." and ".." resolved (".." stops at the drive or share). Without a
// machine root a relative path comes back as it is.
ZR_VISIBLE std::u16string FullWindowsPath(std::u16string_view windows_path);

// As MapWindowsPath on another machine root (a program's own view of a computer).
ZR_VISIBLE std::filesystem::path MapWindowsPathOn(const std::filesystem::path& root,
                                                  std::u16string_view windows_path);

// Whether a Windows path names a whole drive or share in any spelling ("C:\\", "D:\\.",
// "\\\\PC2\\C$\\x\\..").
ZR_VISIBLE bool IsVolumeRoot(std::u16string_view windows_path);

// The Windows error of a failure of the host's file system.
ZR_VISIBLE uint32_t WinErrorFromHost(const std::error_code& ec);
// The same for an errno value.
ZR_VISIBLE uint32_t WinErrorFromErrno(int error);

// The Windows form of a host path beneath the machine root ("C:\Windows\x"); a path outside the
// root gets the folder it has with backslashes.
ZR_VISIBLE std::u16string ToWindowsPath(const std::filesystem::path& host_path);

// Looks up each component of a host path below `base` without regard to case; ".." stops at `base`.
ZR_VISIBLE std::filesystem::path ResolveNoCase(const std::filesystem::path& base,
                                               const std::filesystem::path& relative);

// Folders every Windows computer has, in their Windows form.
enum class KnownFolder {
  kWindows,          // C:\Windows
  kSystem,           // C:\Windows\System32
  kSystemX86,        // C:\Windows\SysWOW64
  kTemp,             // C:\Users\<user>\AppData\Local\Temp
  kAppData,          // C:\Users\<user>\AppData\Roaming
  kLocalAppData,     // C:\Users\<user>\AppData\Local
  kDocuments,        // C:\Users\<user>\Documents
  kDesktop,          // C:\Users\<user>\Desktop
  kUserProfile,      // C:\Users\<user>
  kProgramFiles,     // C:\Program Files
  kProgramFilesX86,  // C:\Program Files (x86)
  kCommonFiles,      // C:\Program Files\Common Files
  kProgramData,      // C:\ProgramData
  kPublicDocuments,  // C:\Users\Public\Documents
  kStartMenu,        // C:\ProgramData\Microsoft\Windows\Start Menu
  kFonts,            // C:\Windows\Fonts
};
ZR_VISIBLE std::u16string KnownFolderPath(KnownFolder folder);

// Expands %NAME% references with the Windows environment of the machine (WINDIR, SystemRoot,
// SystemDrive, TEMP, TMP, APPDATA, LOCALAPPDATA, USERPROFILE, USERNAME, COMPUTERNAME,
// ProgramFiles, ProgramFiles(x86), ProgramW6432, CommonProgramFiles, ProgramData, ALLUSERSPROFILE,
// PUBLIC). Unknown names stay as written, as Windows leaves them.
ZR_VISIBLE std::u16string ExpandEnvironmentStrings(std::u16string_view text);

}  // namespace zr
