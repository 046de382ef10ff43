#include "installer/uninstall/removal/status_monitor_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "installer/common/arglist.h"
#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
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
constexpr size_t kMaxListSize = 1 << 20;

using HeldFolder = std::shared_ptr<const GuardedFolder>;

// Our own folder in the held `parent` (with `make`, made for us alone when missing): *windows_path
// gets its path. Null when there is none, or the folder there is not ours alone.
HeldFolder OwnFolderIn(const GuardedFolder& parent, const std::u16string& parent_path, bool make,
                       std::u16string* windows_path) {
  const std::string own_name = U8(kOwnFolderName);
  GuardedFolder::Entry entry;
  if (parent.Find(own_name, &entry) == ERROR_SUCCESS && entry.missing()) {
    if (!make || parent.MayAdd() != ERROR_SUCCESS)
      return nullptr;
    mkdirat(parent.fd(), own_name.c_str(), 0700);
  }
  GuardedFolder folder = parent.Child(own_name);
  const std::u16string path = parent_path + u"\\" + kOwnFolderName;
  struct stat info {};
  if (!folder.ok() || fstat(folder.fd(), &info) != 0 || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    DebugLogW(u"Backup folder [%s] is not ours alone\n", path.c_str());
    return nullptr;
  }
  *windows_path = path;
  return std::make_shared<const GuardedFolder>(std::move(folder));
}

// Whether a folder that holds ours is one only we or the administrators own. With `shared`, others
// may make entries in it as long as they may not rename ours (a sticky folder); otherwise nobody
// else may write in it at all, so nobody else can take our folder's name there first.
bool HoldsOurFolder(const GuardedFolder& parent, bool shared) {
  struct stat info {};
  if (!parent.ok() || fstat(parent.fd(), &info) != 0 || (info.st_uid != geteuid() && info.st_uid != 0))
    return false;
  const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !others_write || (shared && (info.st_mode & S_ISVTX) != 0);
}

// The backup folder the steps name: in "<common application data>\temp" (else "<temp>\temp").
// Whoever may rename entries of that folder could swap ours for another between its check and its
// use: only a folder of ours or of the administrators, closed to others' renames, holds it.
HeldFolder OpenSharedBackupFolder(std::u16string* windows_path) {
  std::u16string base;
  if (QVAPI::GetCommonAppDataDir(&base) == 0) {
    DebugLogW(u"Failed to get common folder try temp path\n");
    base = KnownFolderPath(KnownFolder::kTemp);
    if (base.empty()) {
      DebugLogW(u"Failed to get temp path\n");
      return nullptr;
    }
  }
  const std::u16string temp = base + u"\\temp";
  const GuardedFolder parent = GuardedFolder::Open(temp, GuardedFolder::kCreate);
  if (!parent.ok()) {
    DebugLogW(u"Temp folder [%s] refused (%ld)\n", temp.c_str(), static_cast<long>(parent.error()));
    return nullptr;
  }
  if (!HoldsOurFolder(parent, true)) {
    DebugLogW(u"Temp folder [%s] belongs to another user\n", temp.c_str());
    return nullptr;
  }
  return OwnFolderIn(parent, temp, true, windows_path);
}

// Where the copies go when the shared folder is refused: the Windows folder, which only the
// administrators write, so no other user can make that folder, or ours in it, first and keep every
// driver with retained files from being removed. Ours is made there only with `make`.
HeldFolder OpenProtectedBackupFolder(bool make, std::u16string* windows_path) {
  const std::u16string windows = KnownFolderPath(KnownFolder::kWindows);
  const GuardedFolder parent = GuardedFolder::Open(windows);
  if (!HoldsOurFolder(parent, false)) {
    DebugLogW(u"Folder [%s] refused for the backup\n", windows.c_str());
    return nullptr;
  }
  return OwnFolderIn(parent, windows, make, windows_path);
}

// The backup folder, reached through the guard and held: *windows_path gets its path (for messages
// and the list's lines). Null when neither folder can be had as ours alone.
HeldFolder OpenBackupFolder(std::u16string* windows_path) {
  if (HeldFolder shared = OpenSharedBackupFolder(windows_path))
    return shared;
  return OpenProtectedBackupFolder(true, windows_path);
}

// The part of a copy's Windows path after its folder.
std::string CopyName(const std::u16string& copy) {
  const size_t cut = copy.find_last_of(u'\\');
  return U8(cut == std::u16string::npos ? copy : copy.substr(cut + 1));
}

// When the file's inode last changed, in nanoseconds: an inode number freed by a deletion is soon
// given to the next new file, whose change time is later.
uint64_t ChangeTime(const struct stat& info) {
  return static_cast<uint64_t>(info.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(info.st_ctim.tv_nsec);
}

// A copy of `file` (reached through the guard) as a new file "TMP<hex>.tmp" in the held folder,
// made exclusively; false when there is none to make.
bool MakeCopy(const std::u16string& file, const HeldFolder& folder, const std::u16string& folder_path,
              RezovuDidozodCopy* pair) {
  int source = -1;
  if (OpenGuardedFileForReading(file, &source) != ERROR_SUCCESS) return false;
  static std::mt19937 random{std::random_device{}()};
  int target = -1;
  std::string name;
  for (int attempt = 0; attempt < 100 && target < 0; ++attempt) {
    char text[24];
    std::snprintf(text, sizeof(text), "TMP%04X.tmp", static_cast<unsigned>(random() & 0xFFFF));
    name = text;
    if (folder->CreateFile(name, 0600, &target) != ERROR_SUCCESS) target = -1;
  }
  // The backup itself is the uninstaller's alone (0600 in its own folder); the original's bits are
  // recorded for the restore to give back.
  struct stat info {
  }, original{};
  const bool copied = target >= 0 && fstat(source, &original) == 0 &&
                      CopyAllTo(source, target) == ERROR_SUCCESS && fsync(target) == 0 &&
                      fstat(target, &info) == 0;
  close(source);
  if (target >= 0) close(target);
  if (!copied) {
    if (target >= 0) folder->DeleteFile(name);
    return false;
  }
  // Only a file of the uninstaller's own with one name lends the restore its bits: another user's
  // file, or a second name of any file (whoever may write that file could have linked it there),
  // comes back with a new file's bits.
  const bool lends = original.st_uid == geteuid() && original.st_nlink == 1;
  *pair = {file,
           folder_path + u"\\" + U16(name),
           folder,
           static_cast<uint64_t>(info.st_dev),
           static_cast<uint64_t>(info.st_ino),
           ChangeTime(info),
           BitsFromSource(lends ? original.st_mode : 0644).bits};
  return true;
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

std::vector<RezovuDidozodCopy> ReadList(const HeldFolder& folder) {
  std::vector<RezovuDidozodCopy> pairs;
  int fd = -1;
  if (folder->OpenFile(U8(kListName), O_RDONLY, &fd) != ERROR_SUCCESS) return pairs;
  std::string text;
  char buffer[4096];
  for (ssize_t got; text.size() < kMaxListSize && (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    RezovuDidozodCopy pair{U16(line.substr(0, tab)), U16(line.substr(tab + 1)), folder};
    // "<driver file>\t<copy>\t<device>:<inode>:<change time>[:<bits, octal>]"; older lists end
    // after the copy, or after the change time.
    const size_t identity = line.find('\t', tab + 1);
    if (identity != std::string::npos) {
      pair.copy = U16(line.substr(tab + 1, identity - tab - 1));
      unsigned long long device = 0, inode = 0, changed = 0;
      unsigned bits = 0;
      const int fields =
          std::sscanf(line.c_str() + identity + 1, "%llu:%llu:%llu:%o", &device, &inode, &changed, &bits);
      if (fields < 3 || inode == 0)
        continue;
      pair.device = device;
      pair.inode = inode;
      pair.changed = changed;
      if (fields == 4)
        pair.bits = BitsFromSource(static_cast<mode_t>(bits)).bits;
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

void WriteList(const HeldFolder& folder, const std::vector<RezovuDidozodCopy>& pairs) {
  if (pairs.empty()) {
    folder->DeleteFile(U8(kListName));
    return;
  }
  std::string text;
  for (const RezovuDidozodCopy& pair : pairs) {
    text += U8(pair.driver_file) + "\t" + U8(pair.copy);
    if (pair.inode != 0) {
      text += "\t" + std::to_string(pair.device) + ":" + std::to_string(pair.inode) + ":" + std::to_string(pair.changed);
      if (pair.bits) {
        char bits[16];
        std::snprintf(bits, sizeof bits, ":%o", static_cast<unsigned>(*pair.bits & 0777));
        text += bits;
      }
    }
    text += "\n";
  }
  WriteFileIn(*folder, U8(kListName), text, 0600);
}

// Puts the copy back where the driver removal took the file from, and deletes it; false when the
// copy-back failed: the copy, the only one left, then stays for the next run. The copy is read
// through the held folder, and only when it is the file the backup made.
bool Restore(const RezovuDidozodCopy& pair, const GuardedFolder& folder) {
  const std::string name = CopyName(pair.copy);
  int copy = -1;
  const uint32_t opened = folder.OpenFile(name, O_RDONLY, &copy);
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) {
    DebugLogW(u"Copy [%s] refused (%d)\n", pair.copy.c_str(), static_cast<int>(opened));
    return true;
  }
  struct stat info {};
  if (fstat(copy, &info) != 0 ||
      (pair.inode != 0 && (static_cast<uint64_t>(info.st_dev) != pair.device ||
                           static_cast<uint64_t>(info.st_ino) != pair.inode || ChangeTime(info) != pair.changed))) {
    DebugLogW(u"Copy [%s] is not the one the backup made, not restored\n", pair.copy.c_str());
    close(copy);
    return true;
  }
  GuardedFolder target;
  GuardedFolder::Entry entry;
  uint32_t error = GuardedFolder::OpenParent(pair.driver_file, &target, &entry);
  // Only a file reached without passing a link counts as still there; anything else in its place
  // is for the copy-back to replace (a link) or refuse (a folder).
  if (error == ERROR_SUCCESS && !entry.is_file()) {
    DebugLogW(u"File does not exist, try restore\n");
    // The file comes back as it was, readable by whom it was readable before: the copy's own bits
    // are the uninstaller's alone.
    error = pair.bits ? RestoreFileIn(copy, target, entry.name, *pair.bits)
                      : CopyFileIn(copy, target, entry.name);
  } else if (error == ERROR_SUCCESS) {
    DebugLogW(u"File already exist, no restore\n");
  }
  close(copy);
  if (error != ERROR_SUCCESS) {
    DebugLogW(u"Restore of [%s] failed (%d), the copy stays\n", pair.driver_file.c_str(), static_cast<int>(error));
    return false;
  }
  folder.DeleteFile(name);
  return true;
}

}  // namespace

std::u16string RezovuDidozodBackupFolder() {
  std::u16string path;
  return OpenBackupFolder(&path) ? path : std::u16string();
}

std::vector<RezovuDidozodCopy> BackupRezovuDidozodFilesFromDriverFolder(std::u16string_view retain,
                                                                       std::u16string_view environment,
                                                                       bool* complete) {
  DebugLogW(u"BackupRezovuDidozodFilesFromDriverFolder [%s]\n", std::u16string(retain).c_str());
  std::vector<RezovuDidozodCopy> copies;
  if (complete != nullptr) *complete = true;
  if (retain.empty()) return copies;
  std::u16string backup;
  const HeldFolder folder = OpenBackupFolder(&backup);
  std::u16string env(environment);
  if (env.empty()) env = QVAPI::GetNativeArchitecture() == 1 ? u"Windows x64" : u"Windows NT x86";
  const std::u16string drivers = PrinterDriverDirectory(u"", env);
  if (drivers.empty()) return copies;
  for (const std::u16string& name : RetainedNames(retain)) {
    const std::u16string file = drivers + u"\\3\\" + name;
    RezovuDidozodCopy pair;
    if (folder && MakeCopy(file, folder, backup, &pair)) {
      copies.push_back(std::move(pair));
    } else if (IsGuardedPlainFile(file)) {
      // The file is there and has no copy: removing the driver now would lose it for good.
      DebugLogW(u"No backup of [%s]\n", file.c_str());
      if (complete != nullptr) *complete = false;
    }
  }
  if (!folder) return copies;
  std::vector<RezovuDidozodCopy> listed = ReadList(folder);
  listed.insert(listed.end(), copies.begin(), copies.end());
  WriteList(folder, listed);
  return copies;
}

void RestoreRezovuDidozodFiles(std::vector<RezovuDidozodCopy>* copies) {
  if (copies == nullptr || copies->empty()) return;
  std::u16string backup;
  const HeldFolder folder = copies->front().folder ? copies->front().folder : OpenBackupFolder(&backup);
  if (!folder) return;
  std::vector<RezovuDidozodCopy> done;
  for (const RezovuDidozodCopy& pair : *copies) {
    // Every pair is restored from the one folder held since the backup.
    if ((!pair.folder || pair.folder->SameFolder(*folder)) && Restore(pair, *folder)) done.push_back(pair);
  }
  std::vector<RezovuDidozodCopy> kept;
  for (RezovuDidozodCopy& pair : ReadList(folder)) {
    bool restored = false;
    for (const RezovuDidozodCopy& pair_done : done)
      restored = restored || EqualsNoCase(pair_done.copy, pair.copy);
    if (!restored) kept.push_back(std::move(pair));
  }
  WriteList(folder, kept);
  copies->clear();
}

namespace {

void RestoreLeftoversIn(const HeldFolder& folder, const std::u16string& backup, std::u16string_view retain) {
  if (!folder) return;
  const std::vector<std::u16string> names = RetainedNames(retain);
  std::vector<RezovuDidozodCopy> leftovers;
  bool refused = false;
  for (RezovuDidozodCopy& pair : ReadList(folder)) {
    if (Trusted(pair, backup, names)) {
      leftovers.push_back(std::move(pair));
    } else {
      DebugLogW(u"Refused status-monitor backup line [%s] [%s]\n", pair.driver_file.c_str(), pair.copy.c_str());
      refused = true;
    }
  }
  if (refused) WriteList(folder, leftovers);
  RestoreRezovuDidozodFiles(&leftovers);
}

}  // namespace

void RestoreLeftoverRezovuDidozodFiles(std::u16string_view retain) {
  // A run that found the shared folder refused left its copies in the protected one: both are
  // looked at, whichever this run would choose.
  std::u16string shared_path, protected_path;
  const HeldFolder shared = OpenSharedBackupFolder(&shared_path);
  RestoreLeftoversIn(shared, shared_path, retain);
  RestoreLeftoversIn(OpenProtectedBackupFolder(false, &protected_path), protected_path, retain);
}

}  // namespace zr::sweeper
