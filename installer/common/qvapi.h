// QVAPI: the installer library's utility object for texts, files, folders and the running system.
// One is made per program (or per operation) and asked throughout. Paths are Windows paths on the
// machine root. Trace lines go to the debug log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file/guarded_folder.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/window/message_window.h"
#include "platform/window/top_window.h"

namespace zr::installer {

// The record WindowSearchProc works on; zero it before use.
struct WindowSearch {
  // 0 list, 1 class/title, 2 control id, 3 class/title with a control, 4 log titles, 5 process
  uint32_t mode;
  uint8_t exact;           // bit 0: class and title match whole, else as a substring (case counts)
  uint32_t id;             // control id (modes 2, 3) or process id (mode 5)
  const char* class_name;  // null: any class
  const char* title;       // null: any title
  WindowHandle found;      // modes 1, 2, 3, 5
  int32_t count;           // mode 0: windows seen
  int32_t capacity;        // mode 0: entries `handles` holds
  WindowHandle* handles;   // mode 0
};
inline constexpr uint8_t kWindowSearchExact = 0x01;

// A file a road placed in a folder it holds, read back through the descriptor the folder gave
// (never by a path, which another user could lead elsewhere meanwhile); `shown` names it in the
// trace only. The caller owns the descriptor; reads start at the file's beginning.
struct PlacedFile {
  int fd = -1;
  std::u16string shown;
};

// The window walker's callback over a WindowSearch: true to go on, false to stop.
bool WindowSearchProc(WindowHandle window, WindowSearch* search);

class QVAPI {
 public:
  // Learns the Windows version code, the 9x and server flags, the user's language and code page and
  // the Windows and system folders of this computer.
  QVAPI();
  // The version code (`os_code`) of a computer so described.
  static int32_t OsCode(const SystemInfo& info);

  // Windows version codes (`os_code`): the numbers a Windows version is compared with.
  static constexpr int32_t kOsWin95 = 1, kOsWin98 = 2, kOsWinMe = 3, kOsNt4 = 17, kOs2000 = 18, kOsXp = 19,
                           kOs2003 = 20, kOsVista = 21, kOsWin7 = 23, kOsWin8 = 24;
  // Bit of GetOSVersion codes that marks a 64-bit system.
  static constexpr int kOs64Bit = 0x100;

  // --- texts ---
  // Hexadecimal text ("0x" optional) to a number; no validation, wraps at 32 bits.
  static int HexToInt(std::u16string_view text);
  static int HexToIntA(std::string_view text);
  static bool IsCharInSet(char16_t c, std::u16string_view set);
  static bool IsCharInSetA(char c, std::string_view set);
  // Removes characters of `set` from both ends (a text of set characters becomes empty).
  static void Trim(std::u16string& text, std::u16string_view set);
  static void TrimA(std::string& text, std::string_view set);
  // Position of the first occurrence of `token` ignoring the case of A-Z, or npos.
  static size_t FindNoCase(std::u16string_view text, std::u16string_view token);
  static size_t FindNoCaseA(std::string_view text, std::string_view token);
  // Replaces the first occurrence found without regard to case and every further one in the token's
  // own case; 1 when something was replaced. The result is cut at `limit` characters, and the
  // replacing stops there, so text that names itself cannot grow without end.
  static int ReplaceAll(std::u16string& text, std::u16string_view token, std::u16string_view replacement,
                        size_t limit = std::u16string::npos);
  static int ReplaceAllA(std::string& text, std::string_view token, std::string_view replacement,
                         size_t limit = std::string::npos);
  // Splits at the last backslash; 0 (whole path as the name, folder untouched) without one.
  static int SplitPath(std::u16string_view path, std::u16string* folder, std::u16string* name);
  static int SplitPathA(std::string_view path, std::string* folder, std::string* name);
  // Code page 0: the object's.
  std::string WideToAnsi(std::u16string_view text, unsigned code_page = 0) const;
  std::u16string AnsiToWide(std::string_view text, unsigned code_page = 0) const;

  // --- files ---
  bool FileExists(std::u16string_view path, bool try_compressed) const;
  bool FileContainsText(std::u16string_view path, std::u16string_view text) const;
  static int GetFileSize(std::u16string_view path);
  static bool CompareFiles(std::u16string_view a, std::u16string_view b);
  // The same against a file the caller opened itself (through a folder it holds), read from its
  // beginning whatever was read of it before.
  static bool CompareFiles(std::u16string_view a, int b);
  // Creates every missing folder of the path; 1 when it exists afterwards.
  int CreateDirectory(std::u16string_view path) const;
  // 1 when deleted or not there; 2 when in use (then deleted at the next restart).
  int DeleteFile(std::u16string_view path) const;
  // DeleteFile for a path named from outside or recorded earlier: its folder is judged
  // (FolderRefusedForRemoval) and the file deleted in the very folder judged, so a folder moved to the
  // path after the judgement is never acted in. 0 with ERROR_ACCESS_DENIED where refused.
  int DeleteJudgedFile(std::u16string_view path) const;
  // The folder of a path's last part, opened once and judged for a removal in it, for a road that
  // reads there before it deletes (an INF whose system copies go with it): what it reads and what it
  // deletes are in the folder judged, never in one a second walk of the path would reach.
  struct HeldForRemoval {
    GuardedFolder folder;
    GuardedFolder::Entry entry;
    uint32_t opened = ERROR_PATH_NOT_FOUND;  // GuardedFolder::OpenParent's answer
    uint32_t refused = ERROR_SUCCESS;        // FolderRefusedForRemoval's, once opened
    bool judged() const { return opened == ERROR_SUCCESS && refused == ERROR_SUCCESS; }
  };
  // `flags`: GuardedFolder::kLiteral for a path whose names come from outside text (an INF's folders),
  // which never go through the environment.
  static HeldForRemoval HoldForRemoval(std::u16string_view path, unsigned flags = 0);
  // DeleteJudgedFile in the folder `held` holds for `path`.
  int DeleteJudgedFile(std::u16string_view path, const HeldForRemoval& held) const;
  // 2 when put off to the next restart; 0 when the path is not reached without passing a link
  // (nothing is put off then: the restart would follow the link).
  int DeleteFileAfterReboot(std::u16string_view path) const;
  // Deletes the folder and everything below it. Refuses empty, short (< 4 characters) and root
  // paths; links inside are removed as links, never followed. 1 when the folder was found; 0 with
  // ERROR_ACCESS_DENIED when the folder, or a folder below it, is one another user could change
  // (GuardedFolder::JudgedAsTrusted): that folder and all it holds stay.
  int RemoveDirectoryAll(std::u16string_view path) const;
  // A new temporary file name "<prefix><hex>.TMP" in the temporary folder; with `unique` 0 the
  // file is created empty. 1 on success.
  int GetTempFileName(std::u16string_view prefix, uint32_t unique, std::u16string* out) const;
  // 1 on success; the failure's error stays the last error.
  int CopyFile(std::u16string_view source, std::u16string_view target, bool fail_if_exists,
               bool compressed_via_temp) const;
  // CopyFile; when the target is in use or locked, the copy (a compressed source expanded) waits
  // under a "QVR" name for the next restart, which puts it in place: in the "temp" folder of the
  // all-users application data where no other user can change it, else in a folder beside the
  // target that only its owner can enter. True when either worked.
  bool CopyFileWithErrorHandle(std::u16string_view source, std::u16string_view target, bool fail_if_exists,
                               bool compressed_via_temp) const;
  // The same from a placed file; there is no compressed form to fall back on.
  int CopyFile(const PlacedFile& source, std::u16string_view target, bool fail_if_exists) const;
  bool CopyFileWithErrorHandle(const PlacedFile& source, std::u16string_view target,
                               bool fail_if_exists) const;
  // Windows 9x's restart rename: "<target>=<source>" in [Rename] of C:\Windows\WININIT.INI.
  int AddWininitRename(std::u16string_view source, std::u16string_view target) const;
  // Copies the files matching `pattern` ("*.*" when empty), with subfolders when recursive.
  int CopyDirectory(std::u16string_view source, std::u16string_view target, bool fail_if_exists,
                    bool recursive, std::u16string_view pattern) const;

  // --- shortcuts ---
  // Creates the folder and "<folder>\<name>.lnk"; text after '[' in the target (up to ']') becomes
  // the arguments. 1 on success.
  int CreateShortCut(std::u16string_view folder, std::u16string_view name, std::u16string_view target,
                     std::u16string_view icon, std::u16string_view description) const;
  // Deletes "<folder>\<name>.lnk" and tells the shell; 1, or 0 when the deletion failed.
  int RemoveShortCut(std::u16string_view folder, std::u16string_view name) const;
  // Deletes, in the folder and below, every shortcut whose target contains the program name,
  // with `delete_all` or when the target is gone; 1 when one was deleted.
  int RemoveOrphanShortCut(std::u16string_view folder, std::u16string_view program, bool delete_all) const;

  // --- windows ---
  // Stores up to `capacity` top-level windows of the machine and returns how many there are.
  static int EnumTopWindows(WindowHandle* handles, int capacity);
  // The programs' name for the same listing.
  static int FindWindow(WindowHandle* handles, int capacity) { return EnumTopWindows(handles, capacity); }
  // The first top-level window of the process with a title, else its last untitled one, else 0.
  static WindowHandle FindProcessWindow(uint32_t process_id);
  // Both corners of a screen rectangle to the window's client coordinates; a mirrored window gets
  // mirrored coordinates with left and right kept in order.
  static void ScreenRectToClient(WindowHandle window, Rect* rect);

  // --- system ---
  // Generation code of this computer (computer empty) or another one: 1 to 9, plus kOs64Bit on
  // 64-bit Windows. It tells generations apart and says the bitness; it is no version code, so
  // never compare it with kOsWin7 and its kind.
  int GetOSVersion(std::u16string_view computer) const;
  // 1 x64, 2 IA64, 0 other.
  static int GetNativeArchitecture();
  static int GetNativeArchitecture(const SystemInfo& info);
  // The user's sales region 0..11 from the nation and the time-zone bias (0 when they disagree).
  static int GetRegion();
  static int GetRegion(const SystemInfo& info);
  // "ProgramFilesDir (x86)" (when asked and set) or "ProgramFilesDir"; false when unknown or longer
  // than `capacity` characters.
  static bool GetProgramFilesDir(std::u16string* out, size_t capacity, bool prefer_x86);
  std::u16string GetColorDirectory() const;
  // The all-users documents and application-data folders; the result is the length.
  static size_t GetCommonDocumentsDir(std::u16string* out);
  static size_t GetCommonAppDataDir(std::u16string* out);
  // The all-users Start-menu programs folder (the uninstaller's copy uses it).
  static size_t GetCommonProgramsDir(std::u16string* out);

  // --- versions ---
  // The version's high part (major << 16 | minor); the low part through `low`. 0 without one.
  uint32_t GetFileVersion(std::u16string_view path, uint32_t* low) const;
  uint32_t GetProductVersion(std::u16string_view path, uint32_t* low) const;
  // The "FileVersion"/"ProductVersion" text with its commas turned into dots; `out` untouched
  // when there is no version resource.
  void GetFileVersionString(std::u16string_view path, std::u16string* out) const;
  void GetProductVersionString(std::u16string_view path, std::u16string* out) const;
  // The same of a placed file.
  uint32_t GetFileVersion(const PlacedFile& file, uint32_t* low) const;
  uint32_t GetProductVersion(const PlacedFile& file, uint32_t* low) const;
  void GetFileVersionString(const PlacedFile& file, std::u16string* out) const;
  void GetProductVersionString(const PlacedFile& file, std::u16string* out) const;
  // 1 when a's version is higher, -1 when lower, 0 when equal (a missing file is 0.0.0.0). Every
  // comparison of two files' versions goes through these, so each writes its trace the same way.
  int CompareFileVersion(std::u16string_view a, std::u16string_view b) const;
  int CompareProductVersion(std::u16string_view a, std::u16string_view b) const;
  // The same with `a` a placed file (an extracted copy), read through its descriptor only.
  int CompareFileVersion(const PlacedFile& a, std::u16string_view b) const;
  int CompareProductVersion(const PlacedFile& a, std::u16string_view b) const;
  // Driver versions of printer description files: "*VHVersion" (PPD, last line decides) and
  // "*GPDFileVersion:" (GPD).
  uint32_t GetPPDVersion(std::u16string_view path, uint32_t* low, bool date_form) const;
  void GetPPDVersionString(std::u16string_view path, std::u16string* out) const;
  uint32_t GetGPDVersion(std::u16string_view path, uint32_t* low) const;
  void GetGPDVersionString(std::u16string_view path, std::u16string* out) const;
  // The running program's folder without a trailing backslash.
  static std::u16string GetModuleDir();

  int32_t os_code = kOsWin8;  // version code of this computer
  bool server = false;
  bool win9x = false;
  int32_t language = 0;
  int32_t code_page = 0;
  std::u16string windows_folder;
  std::u16string system_folder;
};

// Whether a file name matches a FindFirstFile pattern ('*' and '?', letters without regard to
// case; "*.*" matches every name).
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern);

// Removes a folder tree as QVAPI::RemoveDirectoryAll does, logging as `owner` ("QVAPI",
// "UNINSTINFO") and deleting files through `delete_file`.
int RemoveTree(std::u16string_view path, bool win9x, const char16_t* owner,
               const std::function<int(std::u16string_view)>& delete_file);

}  // namespace zr::installer
