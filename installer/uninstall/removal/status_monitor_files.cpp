#include "installer/uninstall/removal/status_monitor_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/socket_folder.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/printer_driver_directory.h"
#include "platform/text/text.h"

namespace zr::sweeper {

using installer::DebugLogW;
using installer::QVAPI;

namespace {

constexpr char16_t kListName[] = u"RezovuDidozod.lst";
constexpr char16_t kOwnFolderName[] = u"RezovuDidozod";

bool Exists(const std::u16string& windows_path) {
  const std::filesystem::path host = MapWindowsPath(windows_path);
  std::error_code error;
  return !host.empty() && std::filesystem::is_regular_file(std::filesystem::symlink_status(host, error));
}

// A new empty file "TMP<hex>.tmp" in the folder, made exclusively (never an existing file or link).
std::u16string NewCopyName(const std::u16string& folder) {
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[24];
    std::snprintf(name, sizeof(name), "TMP%04X.tmp", static_cast<unsigned>(random() & 0xFFFF));
    const std::u16string path = folder + u"\\" + U16(name);
    const std::filesystem::path host = MapWindowsPath(path);
    if (host.empty()) return {};
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
  }
  return {};
}

// The file names of a RetainRezovuDidozodFiles text ("a.dll#b.exe"); parts that are not plain
// file names are left out.
std::vector<std::u16string> RetainedNames(std::u16string_view retain) {
  std::vector<std::u16string> names;
  if (retain.empty()) return names;
  auto parts = std::make_unique<installer::ARGLIST>();
  const std::u16string text(retain);
  const int count = parts->Split(text.c_str(), u"#");
  for (int i = 0; i < count; ++i) {
    const std::u16string name = parts->GetArgStringW(i);
    if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"\\/:") != std::u16string::npos) continue;
    names.push_back(name);
  }
  return names;
}

// Whether a listed pair may be restored: its copy is a file directly in our own backup folder and
// its original one of the retained files in a local driver folder's "3" subfolder.
bool Trusted(const RezovuDidozodCopy& pair, const std::u16string& backup, const std::vector<std::u16string>& names) {
  const size_t cut = pair.copy.find_last_of(u'\\');
  if (cut == std::u16string::npos || !EqualsNoCase(std::u16string_view(pair.copy).substr(0, cut), backup)) return false;
  const std::u16string copy_name = pair.copy.substr(cut + 1);
  if (copy_name.empty() || copy_name == u"." || copy_name == u".." ||
      copy_name.find_first_of(u"/:") != std::u16string::npos || EqualsNoCase(copy_name, kListName))
    return false;
  for (const char16_t* environment : {u"Windows x64", u"Windows NT x86"}) {
    const std::u16string folder3 = PrinterDriverDirectory(u"", environment) + u"\\3\\";
    for (const std::u16string& name : names) {
      if (EqualsNoCase(pair.driver_file, folder3 + name)) return true;
    }
  }
  return false;
}

std::filesystem::path ListFile(const std::u16string& folder) { return MapWindowsPath(folder + u"\\" + kListName); }

std::vector<RezovuDidozodCopy> ReadList(const std::u16string& folder) {
  std::vector<RezovuDidozodCopy> pairs;
  std::ifstream in(ListFile(folder));
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) pairs.push_back({U16(line.substr(0, tab)), U16(line.substr(tab + 1))});
  }
  return pairs;
}

void WriteList(const std::u16string& folder, const std::vector<RezovuDidozodCopy>& pairs) {
  const std::filesystem::path file = ListFile(folder);
  if (file.empty()) return;
  std::error_code error;
  if (pairs.empty()) {
    std::filesystem::remove(file, error);
    return;
  }
  std::string text;
  for (const RezovuDidozodCopy& pair : pairs) text += U8(pair.driver_file) + "\t" + U8(pair.copy) + "\n";
  WriteWholeFile(file, text, 0600);
}

// Puts the copy back where the driver removal took the file from, and deletes it; false when the
// copy-back failed: the copy, the only one left, then stays for the next run.
bool Restore(const RezovuDidozodCopy& pair) {
  if (!Exists(pair.copy))
    return true;
  const QVAPI api;
  // Only a file reached without passing a link counts as still there; anything else in its place
  // is for the copy-back to refuse.
  if (!IsGuardedPlainFile(pair.driver_file)) {
    DebugLogW(u"File does not exist, try restore\n");
    if (!api.CopyFile(pair.copy, pair.driver_file, false, false)) {
      DebugLogW(u"Restore of [%s] failed (%d), the copy stays\n", pair.driver_file.c_str(),
                static_cast<int>(GetLastError()));
      return false;
    }
  } else {
    DebugLogW(u"File already exist, no restore\n");
  }
  api.DeleteFile(pair.copy);
  return true;
}

}  // namespace

std::u16string RezovuDidozodBackupFolder() {
  std::u16string base;
  if (QVAPI::GetCommonAppDataDir(&base) == 0) {
    DebugLogW(u"Failed to get common folder try temp path\n");
    base = KnownFolderPath(KnownFolder::kTemp);
    if (base.empty()) {
      DebugLogW(u"Failed to get temp path\n");
      return {};
    }
  }
  const std::u16string temp = base + u"\\temp";
  if (!QVAPI().CreateDirectory(temp)) return {};
  // Anyone may write in the temp folder; the copies and their list go one level down, into a
  // folder only this user can enter.
  const std::u16string folder = temp + u"\\" + kOwnFolderName;
  const std::filesystem::path host = MapWindowsPath(folder);
  if (host.empty() || OwnerOnlyFolder(host).empty()) {
    DebugLogW(u"Backup folder [%s] is not ours alone\n", folder.c_str());
    return {};
  }
  return folder;
}

std::vector<RezovuDidozodCopy> BackupRezovuDidozodFilesFromDriverFolder(std::u16string_view retain,
                                                                       std::u16string_view environment) {
  DebugLogW(u"BackupRezovuDidozodFilesFromDriverFolder [%s]\n", std::u16string(retain).c_str());
  std::vector<RezovuDidozodCopy> copies;
  if (retain.empty()) return copies;
  const std::u16string backup = RezovuDidozodBackupFolder();
  std::u16string env(environment);
  if (env.empty()) env = QVAPI::GetNativeArchitecture() == 1 ? u"Windows x64" : u"Windows NT x86";
  const std::u16string drivers = PrinterDriverDirectory(u"", env);
  if (backup.empty() || drivers.empty()) return copies;
  const QVAPI api;
  for (const std::u16string& name : RetainedNames(retain)) {
    const std::u16string file = drivers + u"\\3\\" + name;
    if (!Exists(file)) continue;
    const std::u16string copy = NewCopyName(backup);
    if (copy.empty() || !api.CopyFile(file, copy, false, false)) {
      if (!copy.empty()) api.DeleteFile(copy);
      continue;
    }
    copies.push_back({file, copy});
  }
  std::vector<RezovuDidozodCopy> listed = ReadList(backup);
  listed.insert(listed.end(), copies.begin(), copies.end());
  WriteList(backup, listed);
  return copies;
}

void RestoreRezovuDidozodFiles(std::vector<RezovuDidozodCopy>* copies) {
  if (copies == nullptr || copies->empty()) return;
  std::vector<RezovuDidozodCopy> done;
  for (const RezovuDidozodCopy& pair : *copies) {
    if (Restore(pair))
      done.push_back(pair);
  }
  const std::u16string backup = RezovuDidozodBackupFolder();
  std::vector<RezovuDidozodCopy> listed = ReadList(backup), kept;
  for (const RezovuDidozodCopy& pair : listed) {
    bool restored = false;
    for (const RezovuDidozodCopy& pair_done : done)
      restored = restored || EqualsNoCase(pair_done.copy, pair.copy);
    if (!restored) kept.push_back(pair);
  }
  WriteList(backup, kept);
  copies->clear();
}

void RestoreLeftoverRezovuDidozodFiles(std::u16string_view retain) {
  const std::u16string backup = RezovuDidozodBackupFolder();
  if (backup.empty()) return;
  const std::vector<std::u16string> names = RetainedNames(retain);
  std::vector<RezovuDidozodCopy> leftovers;
  bool refused = false;
  for (RezovuDidozodCopy& pair : ReadList(backup)) {
    if (Trusted(pair, backup, names)) {
      leftovers.push_back(std::move(pair));
    } else {
      DebugLogW(u"Refused status-monitor backup line [%s] [%s]\n", pair.driver_file.c_str(), pair.copy.c_str());
      refused = true;
    }
  }
  if (refused) WriteList(backup, leftovers);
  RestoreRezovuDidozodFiles(&leftovers);
}

}  // namespace zr::sweeper
