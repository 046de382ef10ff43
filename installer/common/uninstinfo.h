// UNINSTINFO: the uninstall records of one product, kept in the registry under
// HKLM "<root path>\<product key>", written while installing and undone one kind at a time by the
// uninstaller, with a WM_UNINST_INFO report to the owner's window for every item undone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/message_window.h"

namespace zr::installer {

inline constexpr uint32_t WM_UNINST_INFO = 0x8901;
inline constexpr uint32_t WM_FONTCHANGE = 0x001D;

class UNINSTINFO {
 public:
  // Record types; 4 (the records themselves) and 5 (the maker's USB device keys) are kinds of
  // undoing only.
  enum Type {
    kFile = 1,
    kRegKey = 2,
    kRegValue = 3,
    kRecords = 4,
    kUsbDevices = 5,
    kFolder = 6,
    kPrinter = 7,
    kCommand = 8,
    kDriver = 9,
  };

  // Counts the record values below the product's key. The records always live on this computer.
  UNINSTINFO(const char16_t* machine, const char16_t* product_key, const char16_t* root_path);

  // Writes one record; returns 0.
  int AddUninstInfo(int type, const char16_t* item, int parameter, const char16_t* product_name);
  // Undoes every record of one kind. For commands: 1 when every record succeeded (or there was
  // none); 0 otherwise and for every other kind.
  int UninstallItems(int type);
  // Sends WM_UNINST_INFO (wParam low word a, high word b) to the window when one is set.
  int64_t Report(int a, int b, int64_t lparam);
  // 1 when deleted or not there; 2 when in use (deleted at the next restart); 0 when refused (a link
  // on the way, or a folder another user owns or could change: FolderRefusedForRemoval), which is
  // not left for the restart either.
  int DeleteFile(const char16_t* path);
  int RemoveDirectoryAll(const char16_t* path);
  // True when an Add/Remove Programs entry with that display name (without regard to case) and an
  // uninstall string exists; the string goes to `uninstall_string` when given.
  static bool IsProductInstalled(const char16_t* display_name, std::u16string* uninstall_string);

  const std::u16string& base_key() const { return base_key_; }

  int32_t item_count = 0;
  WindowHandle window = 0;

 private:
  bool RunCommand(int number);
  // DeleteFile for a path whose folder was judged already (a tree's walk).
  int DeleteInJudgedFolder(const char16_t* path);
  // What DeleteFile answers after the deletion of `path` ended with `error`: a file still there is
  // put off to the restart where the guard reaches it.
  int AfterDeletion(const char16_t* path, uint32_t error);
  std::u16string RecordKey(const char16_t* kind) const { return base_key_ + u"\\" + kind; }

  std::u16string machine_;
  std::u16string base_key_;
  std::u16string root_path_;
  std::u16string product_key_;
};

}  // namespace zr::installer
