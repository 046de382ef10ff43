#include "platform/setupapi/oem_inf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/base/win_error.h"
#include "platform/devices/driver_store.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace zr {
namespace {

constexpr uint32_t kErrorInvalidClass = 0xE0000206;
constexpr char16_t kInfFilesKey[] = u"SYSTEM\\DriverDatabase\\DriverInfFiles";
constexpr char16_t kClassKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Class";

struct InfCloser {
  void operator()(InfFile* inf) const { SetupCloseInfFile(inf); }
};
using InfHandle = std::unique_ptr<InfFile, InfCloser>;

std::u16string VersionField(HINF inf, const char16_t* key) {
  INFCONTEXT line;
  std::u16string value;
  if (SetupFindFirstLine(inf, u"Version", key, &line))
    InfField(&line, 1, &value);
  return value;
}

// "oem<digits>.inf", any case.
bool IsOemName(std::u16string_view name) {
  if (name.size() < 8 || !EqualsNoCase(name.substr(0, 3), u"oem") || !EqualsNoCase(name.substr(name.size() - 4), u".inf"))
    return false;
  for (char16_t c : name.substr(3, name.size() - 7))
    if (c < u'0' || c > u'9')
      return false;
  return true;
}

std::u16string InfFolder() { return KnownFolderPath(KnownFolder::kWindows) + u"\\inf"; }

std::u16string BareName(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Whether a device's driver key names the INF.
bool InfInUse(std::u16string_view oem_name) {
  RegKey classes;
  if (RegKey(RegRoot::kLocalMachine).Open(kClassKey, kKeyRead, &classes) != ERROR_SUCCESS)
    return false;
  std::u16string guid;
  for (uint32_t i = 0; classes.EnumKey(i, &guid) == ERROR_SUCCESS; ++i) {
    RegKey class_key;
    if (classes.Open(guid, kKeyRead, &class_key) != ERROR_SUCCESS)
      continue;
    std::u16string instance;
    for (uint32_t j = 0; class_key.EnumKey(j, &instance) == ERROR_SUCCESS; ++j) {
      RegKey driver;
      std::u16string inf_path;
      if (class_key.Open(instance, kKeyQueryValue, &driver) == ERROR_SUCCESS &&
          driver.GetString(u"InfPath", &inf_path) == ERROR_SUCCESS && EqualsNoCase(inf_path, oem_name))
        return true;
    }
  }
  return false;
}

// Whether `file` in the held folder is a plain file holding exactly `bytes`.
bool HoldsBytes(const GuardedFolder& folder, const std::string& file, const std::string& bytes) {
  int fd = -1;
  if (folder.OpenFile(file, O_RDONLY, &fd) != ERROR_SUCCESS)
    return false;
  std::string held;
  const uint32_t error = ReadAllFrom(fd, &held, bytes.size());
  close(fd);
  return error == ERROR_SUCCESS && held == bytes;
}

// Makes `candidate` in the INF folder hold `bytes` (ERROR_SUCCESS), or finds it holding them already
// (ERROR_ALREADY_EXISTS); ERROR_FILE_EXISTS when the name holds something else. Two installations at the
// same moment never take one name: the INF is written whole under a temporary name and linked to
// the candidate, which fails when another program made it first; no reader sees it half written.
uint32_t TakeOemName(const GuardedFolder& folder, const std::string& candidate, const std::string& bytes,
                     NewFileBits bits) {
  GuardedFolder::Entry entry;
  if (const uint32_t error = folder.Find(candidate, &entry); error != ERROR_SUCCESS)
    return error;
  if (!entry.missing())
    return HoldsBytes(folder, entry.name, bytes) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  std::string temporary;
  int fd = -1;
  if (const uint32_t error = folder.CreateTemporary(".oem-", bits.bits, &temporary, &fd);
      error != ERROR_SUCCESS)
    return error;
  uint32_t error = WriteAllTo(fd, bytes.data(), bytes.size());
  const uint32_t synced = SyncAndClose(&fd);
  if (error == ERROR_SUCCESS)
    error = synced;
  if (error == ERROR_SUCCESS && linkat(folder.fd(), temporary.c_str(), folder.fd(), candidate.c_str(), 0) != 0)
    error = errno == EEXIST ? ERROR_FILE_EXISTS : WinErrorFromErrno(errno);
  unlinkat(folder.fd(), temporary.c_str(), 0);
  if (error == ERROR_SUCCESS)
    folder.Sync();
  else if (error == ERROR_FILE_EXISTS && HoldsBytes(folder, candidate, bytes))
    error = ERROR_ALREADY_EXISTS;  // another installation of the same INF took it a moment ago
  return error;
}

}  // namespace

uint32_t SetupGetINFClass(std::u16string_view inf_path, std::u16string* class_guid, std::u16string* class_name) {
  class_guid->clear();
  class_name->clear();
  uint32_t error_line = 0;
  InfHandle inf(SetupOpenInfFile(inf_path, u"", INF_STYLE_WIN4 | INF_STYLE_OLDNT, &error_line));
  if (!inf)
    return GetLastError();
  *class_guid = VersionField(inf.get(), u"ClassGUID");
  *class_name = VersionField(inf.get(), u"Class");
  if (class_guid->empty() && !class_name->empty()) {
    RegKey classes;
    std::u16string guid;
    if (RegKey(RegRoot::kLocalMachine).Open(kClassKey, kKeyRead, &classes) == ERROR_SUCCESS)
      for (uint32_t i = 0; classes.EnumKey(i, &guid) == ERROR_SUCCESS; ++i) {
        RegKey key;
        std::u16string name;
        if (classes.Open(guid, kKeyQueryValue, &key) == ERROR_SUCCESS &&
            key.GetString(u"Class", &name) == ERROR_SUCCESS && EqualsNoCase(name, *class_name)) {
          *class_guid = guid;
          break;
        }
      }
  }
  return class_guid->empty() && class_name->empty() ? kErrorInvalidClass : ERROR_SUCCESS;
}

uint32_t SetupCopyOEMInf(std::u16string_view inf_path, std::u16string* oem_path, std::u16string* oem_name,
                         bool* made) {
  if (made != nullptr)
    *made = false;
  // The INF is read as every file named from outside: a link at its name (to a file only the
  // administrators may read) or a pipe (which would hold the installation for ever) is refused,
  // and its copy may be read by no one the INF itself shuts out. A file too large for an INF is
  // none, and is refused before it is read.
  int fd = -1;
  if (const uint32_t error = OpenSourceFile(inf_path, &fd); error != ERROR_SUCCESS)
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ? ERROR_FILE_NOT_FOUND : error;
  std::string bytes;
  struct stat info {};
  const uint32_t read_error = fstat(fd, &info) == 0 ? ReadInfBytes(fd, &bytes) : WinErrorFromErrno(errno);
  close(fd);
  if (read_error != ERROR_SUCCESS)
    return read_error;
  const NewFileBits bits = BitsFromSource(info.st_mode);
  std::u16string stored;
  if (uint32_t error = StageDriverPackage(inf_path, &stored))
    return error;
  const std::u16string folder = InfFolder();
  const GuardedFolder held = GuardedFolder::Open(folder, GuardedFolder::kCreate);
  if (!held.ok())
    return held.error();
  std::u16string name;
  bool taken_new = false;
  for (uint32_t n = 0; n < 100000 && name.empty(); ++n) {
    const std::u16string candidate = u"oem" + Utf8ToUtf16(std::to_string(n)) + u".inf";
    const uint32_t taken = TakeOemName(held, Utf16ToUtf8(candidate), bytes, bits);
    if (taken == ERROR_SUCCESS || taken == ERROR_ALREADY_EXISTS) {
      name = candidate;
      taken_new = taken == ERROR_SUCCESS;
    } else if (taken != ERROR_FILE_EXISTS) {
      return taken;
    }
  }
  if (name.empty())
    return ERROR_FILE_EXISTS;
  RegKey entry;
  if (RegKey(RegRoot::kLocalMachine).Create(std::u16string(kInfFilesKey) + u"\\" + name, kKeyAllAccess, &entry) ==
      ERROR_SUCCESS)
    entry.SetString(u"", stored);
  *oem_path = folder + u"\\" + name;
  if (oem_name != nullptr)
    *oem_name = name;
  if (made != nullptr)
    *made = taken_new;
  return ERROR_SUCCESS;
}

uint32_t SetupGetInfDriverStoreLocation(std::u16string_view oem_inf, std::u16string* stored_inf) {
  RegKey entry;
  if (RegKey(RegRoot::kLocalMachine)
              .Open(std::u16string(kInfFilesKey) + u"\\" + BareName(oem_inf), kKeyQueryValue, &entry) !=
          ERROR_SUCCESS ||
      entry.GetString(u"", stored_inf) != ERROR_SUCCESS || stored_inf->empty())
    return ERROR_NOT_FOUND;
  return ERROR_SUCCESS;
}

uint32_t SetupUninstallOEMInf(std::u16string_view oem_name, uint32_t flags) {
  if (!IsOemName(oem_name))
    return ERROR_INVALID_NAME;
  const fs::path host = MapWindowsPath(InfFolder() + u"\\" + std::u16string(oem_name));
  std::error_code ec;
  if (!fs::is_regular_file(host, ec))
    return ERROR_FILE_NOT_FOUND;
  if ((flags & SUOI_FORCEDELETE) == 0 && InfInUse(oem_name))
    return ERROR_INF_IN_USE_BY_DEVICES;
  std::u16string stored;
  if (SetupGetInfDriverStoreLocation(oem_name, &stored) == ERROR_SUCCESS) {
    const size_t slash = stored.rfind(u'\\');
    if (slash != std::u16string::npos)
      fs::remove_all(MapWindowsPath(stored.substr(0, slash)), ec);
    RegKey(RegRoot::kLocalMachine).DeleteTree(std::u16string(kInfFilesKey) + u"\\" + std::u16string(oem_name));
  }
  fs::remove(host, ec);
  return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

}  // namespace zr
