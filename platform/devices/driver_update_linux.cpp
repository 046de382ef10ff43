#include "platform/devices/driver_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/devices/device_setup.h"
#include "platform/devices/pnp_registry.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/inf_destination.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/setupapi/setupapi.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace zr {
namespace {

constexpr char16_t kClassKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Class";

struct InfCloser {
  void operator()(InfFile* inf) const { SetupCloseInfFile(inf); }
};
using InfHandle = std::unique_ptr<InfFile, InfCloser>;

// What the INF says about the hardware id.
struct DriverChoice {
  std::u16string manufacturer;
  std::u16string description;
  std::u16string install_section;  // decorated
  std::u16string class_guid;
  std::u16string class_name;
  std::u16string provider;
  std::u16string date;
  std::u16string version;
};

std::u16string Field(const INFCONTEXT& line, uint32_t index) {
  std::u16string text;
  InfField(&line, index, &text);
  return text;
}

std::vector<std::u16string> Fields(const INFCONTEXT& line, uint32_t first) {
  std::vector<std::u16string> fields;
  const uint32_t count = SetupGetFieldCount(&line);
  for (uint32_t i = first; i <= count; ++i)
    fields.push_back(Field(line, i));
  return fields;
}

// The most specific form of a section this computer reads: "<name>.NT<arch>", "<name>.NT", name.
std::u16string DecoratedSection(HINF inf, std::u16string_view name) {
  const Architecture arch = ReadSystemInfo().architecture;
  const char16_t* suffix = arch == Architecture::kX64 ? u".NTamd64" : arch == Architecture::kIa64 ? u".NTia64" : u".NTx86";
  for (const std::u16string& candidate :
       {std::u16string(name) + suffix, std::u16string(name) + u".NT", std::u16string(name)})
    if (SetupGetLineCount(inf, candidate) >= 0)
      return candidate;
  return std::u16string(name);
}

bool FindDriver(HINF inf, std::u16string_view hardware_id, DriverChoice* choice) {
  INFCONTEXT maker;
  if (!SetupFindFirstLine(inf, u"Manufacturer", nullptr, &maker))
    return false;
  do {
    const std::u16string models = DecoratedSection(inf, Field(maker, 1));
    INFCONTEXT model;
    if (!SetupFindFirstLine(inf, models, nullptr, &model))
      continue;
    do {
      for (const std::u16string& id : Fields(model, 2)) {
        if (!EqualsNoCase(id, hardware_id))
          continue;
        choice->manufacturer = Field(maker, 0);
        choice->description = Field(model, 0);
        choice->install_section = DecoratedSection(inf, Field(model, 1));
        return true;
      }
    } while (SetupFindNextLine(&model, &model));
  } while (SetupFindNextLine(&maker, &maker));
  return false;
}

// "a.b.c.d" as four numbers, missing parts 0, compared left to right.
std::array<uint32_t, 4> VersionParts(std::u16string_view text) {
  std::array<uint32_t, 4> parts{};
  size_t part = 0;
  for (char16_t c : text) {
    if (c == u'.') {
      if (++part == parts.size())
        break;
    } else if (c >= u'0' && c <= u'9') {
      parts[part] = parts[part] * 10 + static_cast<uint32_t>(c - u'0');
      if (parts[part] > 0xFFFF)
        parts[part] = 0xFFFF;
    }
  }
  return parts;
}

// A file name from an INF that stays in its folder: no path separator, drive or "..".
bool PlainFileName(std::u16string_view name) {
  return !name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos && name != u"." &&
         name != u"..";
}

// The folder a copy section's files go to: its [DestinationDirs] line, else DefaultDestDir's (a line
// missing, or its DIRID 0 or no number), else System32; derived as the removal derives it, so an entry
// sent nowhere (an unknown DIRID, a subfolder that leaves its folder) is copied nowhere.
std::u16string Destination(HINF inf, std::u16string_view copy_section) {
  for (const std::u16string& key : {std::u16string(copy_section), std::u16string(u"DefaultDestDir")}) {
    INFCONTEXT line;
    int32_t dirid = 0;
    if (SetupFindFirstLine(inf, u"DestinationDirs", key.c_str(), &line) && SetupGetIntField(&line, 1, &dirid) &&
        dirid != 0)
      return InfDestinationFolder(dirid, Field(line, 2), LocalInfDestinationFolders());
  }
  return InfDestinationFolder(kDeviceDriverDefaultDirId, u"", LocalInfDestinationFolders());
}

// One file of an install section's CopyFiles: the folder it goes to, its name there and in the package.
struct SectionCopy {
  std::u16string folder;
  std::u16string name;
  std::u16string source;
};

// Whether the install writes the entry: one sent nowhere, or whose name would leave its folder, is
// skipped.
bool Copied(const SectionCopy& copy) {
  return !copy.folder.empty() && PlainFileName(copy.name) && PlainFileName(copy.source);
}

// Every file the install section's own CopyFiles lines name, in order, with the folder it goes to.
// No Needs or Include is followed, and only this section is read: what the install copies is this
// list, and the removal takes its list of what it may delete from here too.
std::vector<SectionCopy> SectionCopies(HINF inf, const std::u16string& install) {
  std::vector<SectionCopy> copies;
  INFCONTEXT line;
  if (!SetupFindFirstLine(inf, install, u"CopyFiles", &line))
    return copies;
  do {
    for (const std::u16string& entry : Fields(line, 1)) {
      if (entry.empty())
        continue;
      if (entry.front() == u'@') {
        const std::u16string name = entry.substr(1);
        copies.push_back({Destination(inf, u"DefaultDestDir"), name, name});
        continue;
      }
      const std::u16string target_folder = Destination(inf, entry);
      INFCONTEXT file;
      if (!SetupFindFirstLine(inf, entry, nullptr, &file))
        continue;
      do {
        SectionCopy copy{target_folder, Field(file, 1), Field(file, 2)};
        if (copy.source.empty())
          copy.source = copy.name;
        copies.push_back(std::move(copy));
      } while (SetupFindNextLine(&file, &file));
    }
  } while (SetupFindNextMatchLine(&line, u"CopyFiles", &line));
  return copies;
}

// The INF's folders are names as the INF writes them: a "%NAME%" in a [DestinationDirs] subfolder is
// part of a folder's name, never a variable the path's opening would expand.
constexpr unsigned kInfFolder = GuardedFolder::kLiteral;

// Whether the install may place files in `folder`, asked as the copy's own opening asks it
// (GuardedFolder::Open with kCreate and kJudged) with nothing made yet: a folder that is there is
// judged as trusted; where its way is missing a part, the deepest folder of the way that is there is
// asked whether a folder may be made in it. ERROR_SUCCESS, or the refusal (5) or the error the copy
// would fail with. The paths of the missing folders, deepest first, are added to `missing`.
uint32_t JudgeDestination(const std::u16string& folder, std::vector<std::u16string>* missing) {
  const GuardedFolder held = GuardedFolder::Open(folder, kInfFolder | GuardedFolder::kJudged);
  if (held.ok() || held.error() != ERROR_PATH_NOT_FOUND)
    return held.ok() ? ERROR_SUCCESS : held.error();
  std::u16string way = folder;
  for (;;) {
    std::u16string parent, name;
    if (!SplitWindowsName(way, &parent, &name))
      return ERROR_PATH_NOT_FOUND;
    missing->push_back(way);
    way = std::move(parent);
    const GuardedFolder above = GuardedFolder::Open(way, kInfFolder);
    if (above.ok())
      return above.MayAdd();
    if (above.error() != ERROR_PATH_NOT_FOUND)
      return above.error();
  }
}

// The source of one copy, opened as every file named from outside is read (no link, pipe or device
// at its name); *fd is the caller's. The Windows error the install fails with.
uint32_t OpenCopySource(const std::u16string& source_folder, const SectionCopy& copy, int* fd) {
  const uint32_t error = OpenSourceFile(source_folder + u"\\" + copy.source, fd);
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ? ERROR_FILE_NOT_FOUND : error;
}

// Copies the install section's files. Every destination is judged, and every source opened, before
// the first copy: a DestinationDirs folder in another user's folder (DIRID 24 reaches every folder of
// the drive), or a file the package lacks, fails the install with nothing written. A copy that still
// fails on the way (the disk, or a folder changed since it was judged) takes back what this call
// placed: the files it made (a file it replaced keeps the new contents) and the folders it made,
// while they are empty.
uint32_t CopyFiles(HINF inf, const std::u16string& install, const std::u16string& source_folder) {
  std::vector<SectionCopy> copies = SectionCopies(inf, install);
  copies.erase(
      std::remove_if(copies.begin(), copies.end(), [](const SectionCopy& copy) { return !Copied(copy); }),
      copies.end());
  // Each destination folder once, held from its first copy on: the files go in through the
  // descriptor judged, so a folder of the INF's destination that is (or becomes) a link to System32
  // receives nothing there.
  struct Target {
    std::u16string path;
    GuardedFolder held;
  };
  std::vector<Target> destinations;
  std::vector<std::u16string> missing;
  for (const SectionCopy& copy : copies) {
    if (std::any_of(destinations.begin(), destinations.end(),
                    [&copy](const Target& known) { return EqualsNoCase(known.path, copy.folder); }))
      continue;
    if (const uint32_t error = JudgeDestination(copy.folder, &missing); error != ERROR_SUCCESS)
      return error;
    destinations.push_back({copy.folder, GuardedFolder()});
  }
  for (const SectionCopy& copy : copies) {
    int source = -1;
    if (const uint32_t error = OpenCopySource(source_folder, copy, &source); error != ERROR_SUCCESS)
      return error;
    close(source);
  }
  // (the destination held, the name) of each file this call made
  std::vector<std::pair<size_t, std::string>> made;
  uint32_t error = ERROR_SUCCESS;
  for (const SectionCopy& copy : copies) {
    size_t at = 0;
    while (!EqualsNoCase(destinations[at].path, copy.folder))
      ++at;
    GuardedFolder& target = destinations[at].held;
    if (!target.ok())
      target = GuardedFolder::Open(copy.folder, kInfFolder | GuardedFolder::kCreate | GuardedFolder::kJudged);
    if (!target.ok()) {
      error = target.error();
      break;
    }
    int source = -1;
    if ((error = OpenCopySource(source_folder, copy, &source)) != ERROR_SUCCESS)
      break;
    const std::string name = Utf16ToUtf8(copy.name);
    GuardedFolder::Entry before;
    const bool is_new = target.Find(name, &before) == ERROR_SUCCESS && before.missing();
    error = CopyFileIn(source, target, name, true, kMaxPackageFileBytes);
    close(source);
    if (error != ERROR_SUCCESS)
      break;
    if (is_new)
      made.emplace_back(at, name);
  }
  if (error == ERROR_SUCCESS)
    return ERROR_SUCCESS;
  for (const auto& [at, name] : made)
    destinations[at].held.DeleteFile(name);
  destinations.clear();
  // The folders missing when they were judged, deepest first, while they are the run's own and
  // empty: one another user made there since, or that holds anything, stays.
  std::sort(missing.begin(), missing.end(),
            [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
  for (const std::u16string& path : missing) {
    GuardedFolder parent;
    GuardedFolder::Entry entry;
    struct stat info {};
    if (GuardedFolder::OpenParent(path, &parent, &entry, kInfFolder) == ERROR_SUCCESS && entry.is_folder() &&
        fstatat(parent.fd(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_uid == geteuid())
      parent.RemoveFolder(entry.name);
  }
  return error;
}

uint32_t ParseNumber(std::u16string_view text) {
  uint32_t value = 0;
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    for (char16_t c : text.substr(2)) {
      const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                        : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (digit < 0)
        break;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
  }
  for (char16_t c : text) {
    if (c < u'0' || c > u'9')
      break;
    value = value * 10 + static_cast<uint32_t>(c - u'0');
  }
  return value;
}

// The "HKR" lines of the install section's AddReg sections, into the driver key.
void AddRegToDriverKey(HINF inf, const std::u16string& install, const RegKey& driver) {
  INFCONTEXT line;
  if (!SetupFindFirstLine(inf, install, u"AddReg", &line))
    return;
  do {
    for (const std::u16string& section : Fields(line, 1)) {
      INFCONTEXT reg;
      if (section.empty() || !SetupFindFirstLine(inf, section, nullptr, &reg))
        continue;
      do {
        if (!EqualsNoCase(Field(reg, 1), u"HKR"))
          continue;
        RegKey key = driver;
        const std::u16string subkey = Field(reg, 2);
        if (!subkey.empty() && driver.Create(subkey, kKeyAllAccess, &key) != ERROR_SUCCESS)
          continue;
        const uint32_t flags = ParseNumber(Field(reg, 4));
        const std::u16string name = Field(reg, 3);
        if (flags == 0x00010001)
          key.SetDword(name, ParseNumber(Field(reg, 5)));
        else if (flags == 0x00010000)
          key.SetMultiString(name, Fields(reg, 5));
        else if (flags == 0 || flags == 0x00020000)
          key.SetString(name, Field(reg, 5), flags == 0 ? kRegSz : kRegExpandSz);
      } while (SetupFindNextLine(&reg, &reg));
    }
  } while (SetupFindNextMatchLine(&line, u"AddReg", &line));
}

std::u16string ServiceName(HINF inf, const std::u16string& install) {
  INFCONTEXT line;
  if (SetupFindFirstLine(inf, install + u".Services", u"AddService", &line))
    return Field(line, 1);
  return {};
}

// The device's hardware and compatible ids.
std::vector<std::u16string> DeviceIds(const RegKey& node) {
  std::vector<std::u16string> ids, compatible;
  node.GetMultiString(u"HardwareID", &ids);
  node.GetMultiString(u"CompatibleIDs", &compatible);
  ids.insert(ids.end(), compatible.begin(), compatible.end());
  return ids;
}

// Whether the device already has this driver or a newer one.
bool HasAsGoodDriver(const RegKey& hklm, const RegKey& node, const DriverChoice& choice) {
  std::u16string driver;
  RegKey key;
  std::u16string version;
  if (node.GetString(u"Driver", &driver) != ERROR_SUCCESS || driver.empty() ||
      hklm.Open(DriverKeyPath(driver), kKeyQueryValue, &key) != ERROR_SUCCESS ||
      key.GetString(u"DriverVersion", &version) != ERROR_SUCCESS)
    return false;
  return VersionParts(version) >= VersionParts(choice.version);
}

// A driver key for the device in its class: its own when it has one there, else the next free.
uint32_t DriverKeyFor(const RegKey& hklm, const RegKey& node, const std::u16string& class_guid, std::u16string* driver,
                      RegKey* key) {
  std::u16string current;
  if (node.GetString(u"Driver", &current) == ERROR_SUCCESS && !current.empty()) {
    hklm.DeleteTree(DriverKeyPath(current));
    if (EqualsNoCase(current.substr(0, current.find(u'\\')), class_guid)) {
      *driver = current;
      return hklm.Create(DriverKeyPath(current), kKeyAllAccess, key);
    }
  }
  for (uint32_t n = 0; n < 10000; ++n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", n);
    const std::u16string candidate = class_guid + u"\\" + Utf8ToUtf16(digits);
    RegKey existing;
    if (hklm.Open(DriverKeyPath(candidate), kKeyQueryValue, &existing) == ERROR_SUCCESS)
      continue;
    // Taken only by making it, in one step of the store: another device given a driver at the same
    // moment may have made this one since the look, and then keeps it.
    bool created = false;
    if (const uint32_t error = hklm.Create(DriverKeyPath(candidate), kKeyAllAccess, key, &created))
      return error;
    if (!created)
      continue;
    *driver = candidate;
    return ERROR_SUCCESS;
  }
  return ERROR_NO_MORE_ITEMS;
}

uint32_t InstallOnDevice(HINF inf, const RegKey& hklm, const RegKey& node, const DriverChoice& choice,
                         std::u16string_view hardware_id, const std::u16string& oem_name, const std::u16string& service) {
  std::u16string driver;
  RegKey key;
  if (uint32_t error = DriverKeyFor(hklm, node, choice.class_guid, &driver, &key))
    return error;
  key.SetString(u"InfPath", oem_name);
  key.SetString(u"InfSection", choice.install_section);
  key.SetString(u"DriverDesc", choice.description);
  key.SetString(u"DriverVersion", choice.version);
  key.SetString(u"DriverDate", choice.date);
  key.SetString(u"ProviderName", choice.provider);
  key.SetString(u"MatchingDeviceId", ToUpper(hardware_id));
  AddRegToDriverKey(inf, choice.install_section, key);
  node.SetString(u"Driver", driver);
  node.SetString(u"Class", choice.class_name);
  node.SetString(u"ClassGUID", choice.class_guid);
  node.SetString(u"DeviceDesc", choice.description);
  node.SetString(u"Mfg", choice.manufacturer);
  if (!service.empty())
    node.SetString(u"Service", service);
  return node.SetDword(u"ConfigFlags", 0);
}

uint32_t EnsureClassKey(const RegKey& hklm, const DriverChoice& choice) {
  RegKey key;
  if (uint32_t error = hklm.Create(std::u16string(kClassKey) + u"\\" + choice.class_guid, kKeyAllAccess, &key))
    return error;
  key.SetString(u"", choice.class_name);
  return key.SetString(u"Class", choice.class_name);
}

uint32_t Update(std::u16string_view hardware_id, std::u16string_view inf_path, uint32_t flags, bool* reboot) {
  if (flags & ~(INSTALLFLAG_FORCE | INSTALLFLAG_READONLY | INSTALLFLAG_NONINTERACTIVE))
    return ERROR_INVALID_FLAGS;
  if (hardware_id.empty() || inf_path.empty())
    return ERROR_INVALID_PARAMETER;
  const RegKey hklm(RegRoot::kLocalMachine);
  if (uint32_t armed = ArmedSetting(hklm, u"newdev", u"UpdateDriverForPlugAndPlayDevices"))
    return armed;
  if ((flags & INSTALLFLAG_FORCE) == 0)
    if (uint32_t armed = ArmedSetting(hklm, u"newdev", u"UpdateDriverForPlugAndPlayDevices.Unforced"))
      return armed;

  uint32_t error_line = 0;
  InfHandle inf(SetupOpenInfFile(inf_path, u"", INF_STYLE_WIN4, &error_line));
  if (!inf)
    return GetLastError();
  DriverChoice choice;
  if (uint32_t error = SetupGetINFClass(inf_path, &choice.class_guid, &choice.class_name))
    return error;
  INFCONTEXT line;
  if (SetupFindFirstLine(inf.get(), u"Version", u"DriverVer", &line)) {
    choice.date = Field(line, 1);
    choice.version = Field(line, 2);
  }
  if (SetupFindFirstLine(inf.get(), u"Version", u"Provider", &line))
    choice.provider = Field(line, 1);

  std::vector<std::u16string> devices;
  for (const std::u16string& id : ListDeviceNodes(hklm, true)) {
    RegKey node;
    if (hklm.Open(u"SYSTEM\\CurrentControlSet\\Enum\\" + id, kKeyQueryValue, &node) != ERROR_SUCCESS)
      continue;
    for (const std::u16string& device_id : DeviceIds(node))
      if (EqualsNoCase(device_id, hardware_id)) {
        devices.push_back(id);
        break;
      }
  }
  if (devices.empty())
    return ERROR_NO_SUCH_DEVINST;
  if (!FindDriver(inf.get(), hardware_id, &choice))
    return ERROR_NO_COMPAT_DRIVERS;
  if ((flags & INSTALLFLAG_FORCE) == 0) {
    std::vector<std::u16string> wanting;
    for (const std::u16string& id : devices) {
      RegKey node;
      if (hklm.Open(u"SYSTEM\\CurrentControlSet\\Enum\\" + id, kKeyQueryValue, &node) == ERROR_SUCCESS &&
          !HasAsGoodDriver(hklm, node, choice))
        wanting.push_back(id);
    }
    if (wanting.empty())
      return ERROR_NO_MORE_ITEMS;
    devices = std::move(wanting);
  }

  std::u16string full_inf(inf_path);
  const size_t slash = full_inf.find_last_of(u"\\/");
  const std::u16string source_folder = slash == std::u16string::npos ? u"." : full_inf.substr(0, slash);
  std::u16string oem_path, oem_name;
  bool oem_made = false;
  if (uint32_t error = SetupCopyOEMInf(inf_path, &oem_path, &oem_name, &oem_made))
    return error;
  // What is installed is read from the copy kept in the INF folder, which the removal reads later: the
  // package's INF is read by its path again for the copy, and whoever owns the package may have
  // replaced it since the reading above. Installed from that reading, the removal would delete what
  // the copy names and the install never wrote.
  InfHandle kept(SetupOpenInfFile(oem_path, u"", INF_STYLE_WIN4, &error_line));
  const uint32_t copied =
      kept ? CopyFiles(kept.get(), choice.install_section, source_folder) : GetLastError();
  if (copied != ERROR_SUCCESS) {
    // An install that copied nothing keeps nothing: the INF copy and the package this call staged go
    // (one an earlier install kept stays).
    kept.reset();
    if (oem_made)
      SetupUninstallOEMInf(oem_name, 0);
    return copied;
  }
  if (uint32_t error = EnsureClassKey(hklm, choice))
    return error;
  const std::u16string service = ServiceName(kept.get(), choice.install_section);
  for (const std::u16string& id : devices) {
    RegKey node;
    if (uint32_t error = hklm.Open(u"SYSTEM\\CurrentControlSet\\Enum\\" + id, kKeyAllAccess, &node))
      return error;
    if (uint32_t error = InstallOnDevice(kept.get(), hklm, node, choice, hardware_id, oem_name, service))
      return error;
  }
  if (reboot != nullptr)
    *reboot = ArmedSetting(hklm, u"newdev", u"RebootRequired") != 0;
  return ERROR_SUCCESS;
}

}  // namespace

std::vector<std::u16string> DriverSectionFiles(std::u16string_view inf_path,
                                               std::u16string_view install_section) {
  std::vector<std::u16string> paths;
  try {
    uint32_t error_line = 0;
    InfHandle inf(SetupOpenInfFile(inf_path, u"", INF_STYLE_WIN4, &error_line));
    if (!inf || install_section.empty())
      return paths;
    for (const SectionCopy& copy : SectionCopies(inf.get(), std::u16string(install_section)))
      if (Copied(copy))
        paths.push_back(copy.folder + u"\\" + copy.name);
  } catch (const std::exception&) {
    paths.clear();
  }
  return paths;
}

uint32_t UpdateDriverForPlugAndPlayDevices(uintptr_t /*window*/, std::u16string_view hardware_id,
                                           std::u16string_view inf_path, uint32_t flags, bool* reboot) {
  if (reboot != nullptr)
    *reboot = false;
  uint32_t error = ERROR_GEN_FAILURE;
  try {
    error = Update(hardware_id, inf_path, flags, reboot);
  } catch (const std::exception&) {
    error = ERROR_GEN_FAILURE;
  }
  SetLastError(error);
  return error;
}

}  // namespace zr

namespace zr {

uint32_t DiUninstallDevice(uintptr_t /*window*/, DeviceInfoList* list, size_t index, uint32_t flags, bool* reboot) {
  if (reboot != nullptr) *reboot = false;
  uint32_t error = ERROR_INVALID_PARAMETER;
  if (list != nullptr && flags == 0) {
    error = ArmedSetting(RegKey(RegRoot::kLocalMachine), u"newdev", u"DiUninstallDevice");
    if (error == 0) error = list->RemoveDevice(index);
  } else if (list != nullptr) {
    error = ERROR_INVALID_FLAGS;
  }
  SetLastError(error);
  return error;
}

}  // namespace zr
