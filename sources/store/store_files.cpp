#include "sources/store/store_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/file/file_ops.h"
#include "platform/file/private_files.h"
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "sources/include/profilestore.h"

namespace zr::sources {
namespace {

constexpr std::u16string_view kOwnFolder = u"\\PELLORY";
constexpr std::u16string_view kSourceFolder = u"\\PELLORY\\ZR_TWAIN";

std::u16string Decimal(int64_t value) {
  return Utf8ToUtf16(std::to_string(value));
}

std::u16string ScannerSection(int32_t n) {
  return u"Scanner" + Decimal(n);
}

// Creates a folder (and its missing parents) only its owner can enter, and tightens one that
// exists: the source files hold the device passwords as the outside readers expect them, in plain
// text, and another program of this user (the scan UI) may have made the folder first.
bool EnsureOwnerOnlyFolder(std::u16string_view windows_path) {
  return EnsurePrivateFolder(MapWindowsPath(windows_path));
}

// Replaces whatever lies at the settings file's place by an empty owner-only file: an add that
// was stopped before its list entry leaves its file behind, and a new source must never take
// over the address and credentials written there.
bool StartFreshSourceFile(std::u16string_view windows_path) {
  const std::filesystem::path host = MapWindowsPath(windows_path);
  if (host.empty() || (::unlink(host.c_str()) != 0 && errno != ENOENT))
    return false;
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

bool Write(std::u16string_view file, std::u16string_view section, std::u16string_view key,
           std::u16string_view value) {
  return WriteProfileString(file, section, key, value);
}

// Walks [Scanner1], [Scanner2], ... until the first entry whose `key` is absent; returns the first
// n for which `match` holds.
template <typename Match>
std::optional<int32_t> WalkList(std::u16string_view key, Match match) {
  std::optional<std::u16string> list = RegListPath();
  if (!list)
    return std::nullopt;
  for (int32_t n = 1; n < 100000; ++n) {
    std::optional<std::u16string> value = ReadKey(*list, ScannerSection(n), key);
    if (!value)
      return std::nullopt;
    if (match(n, *value))
      return n;
  }
  return std::nullopt;
}

std::optional<std::u16string> ReadEntryKey(int32_t n, std::u16string_view key) {
  std::optional<std::u16string> list = RegListPath();
  if (!list)
    return std::nullopt;
  return ReadKey(*list, ScannerSection(n), key);
}

// Whether a section name is "Scanner" and a number, in any letter case as profile lookups match.
bool IsScannerSection(std::u16string_view section) {
  constexpr std::u16string_view kPrefix = u"Scanner";
  if (section.size() <= kPrefix.size() || !EqualsNoCase(section.substr(0, kPrefix.size()), kPrefix))
    return false;
  for (char16_t c : section.substr(kPrefix.size())) {
    if (c < u'0' || c > u'9')
      return false;
  }
  return true;
}

// Every entry counts here, also one past a gap in the numbering that the walks never reach: a new
// source must not start afresh in (and so empty) the settings file of any listed source. The list
// is read once, whatever the number of its sections.
std::vector<std::u16string> ListedDefFiles() {
  std::vector<std::u16string> files;
  std::optional<std::u16string> list = RegListPath();
  ProfileSnapshot profile;
  if (!list || !profile.Read(*list))
    return files;
  for (const std::u16string& section : profile.SectionNames()) {
    if (!IsScannerSection(section))
      continue;
    std::optional<std::u16string> listed = profile.Value(section, u"DefFile");
    if (listed && !listed->empty())
      files.push_back(std::move(*listed));
  }
  return files;
}

bool IsListed(const std::vector<std::u16string>& files, std::u16string_view def_file) {
  return std::any_of(files.begin(), files.end(),
                     [&](const std::u16string& listed) { return EqualsNoCase(listed, def_file); });
}

}  // namespace

int32_t LeadingDecimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > INT32_MAX)
      value = INT32_MAX;  // Saturate rather than wrap on hand-edited values.
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::optional<std::u16string> ReadKey(std::u16string_view file, std::u16string_view section,
                                      std::u16string_view key) {
  std::u16string value = ReadProfileString(file, section, key, u"");
  if (value.empty())
    return std::nullopt;
  return value;
}

bool IsBareFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..")
    return false;
  for (char16_t c : name) {
    if (c == u'\\' || c == u'/' || c == u':' || c < 0x20)
      return false;
  }
  return name.find(u"..") == std::u16string_view::npos;
}

std::optional<std::u16string> GetAppDataFolder() {
  std::u16string app_data = KnownFolderPath(KnownFolder::kAppData);
  while (!app_data.empty() && app_data.back() == u'\\')
    app_data.pop_back();
  if (app_data.empty())
    return std::nullopt;
  if (!EnsureOwnerOnlyFolder(app_data + std::u16string(kOwnFolder)))
    return std::nullopt;
  return app_data;
}

std::optional<std::u16string> RegListPath() {
  std::optional<std::u16string> app_data = GetAppDataFolder();
  if (!app_data)
    return std::nullopt;
  return *app_data + std::u16string(kSourceFolder) + u"\\RegList.ini";
}

std::optional<std::u16string> VelloqPath() {
  std::optional<std::u16string> app_data = GetAppDataFolder();
  if (!app_data)
    return std::nullopt;
  return *app_data + u"\\Oramek\\ZR_TWAIN2\\VELLOQ.ini";
}

std::optional<std::u16string> SourceFilePath(std::u16string_view source_name) {
  std::optional<std::u16string> def_file = GetDefFileOfSource(source_name);
  if (!def_file || !IsBareFileName(*def_file))
    return std::nullopt;
  std::optional<std::u16string> app_data = GetAppDataFolder();
  if (!app_data)
    return std::nullopt;
  std::u16string file = *app_data + std::u16string(kSourceFolder) + u"\\" + *def_file;
  // A file made readable by others before (by hand, or by an older writer) is tightened first.
  if (!EnsurePrivateFile(MapWindowsPath(file)))
    return std::nullopt;
  return file;
}

bool EnsureRegListSetting() {
  std::optional<std::u16string> app_data = GetAppDataFolder();
  if (!app_data)
    return false;
  if (!EnsureOwnerOnlyFolder(*app_data + std::u16string(kSourceFolder)))
    return false;
  std::u16string list = *app_data + std::u16string(kSourceFolder) + u"\\RegList.ini";
  bool ok = Write(list, u"Setting", u"Type", u"8");
  if (!ReadKey(list, u"Setting", u"DefaultUse"))
    ok = Write(list, u"Setting", u"DefaultUse", u"0") && ok;
  if (!ReadKey(list, u"Setting", u"RegNum"))
    ok = Write(list, u"Setting", u"RegNum", u"0") && ok;
  return ok;
}

int32_t NextScannerIndex() {
  std::optional<std::u16string> list = RegListPath();
  if (!list)
    return 1;
  int32_t n = 1;
  while (ReadKey(*list, ScannerSection(n), u"Name"))
    ++n;
  return n;
}

bool IsSourceRegistered(std::u16string_view name) {
  return WalkList(u"Name", [&](int32_t, const std::u16string& value) { return value == name; }).has_value();
}

bool IsNameRegisteredForModel(std::u16string_view name, std::u16string_view model) {
  return WalkList(u"Model",
                  [&](int32_t n, const std::u16string& value) {
                    if (value != model)
                      return false;
                    std::optional<std::u16string> entry_name = ReadEntryKey(n, u"Name");
                    return entry_name && *entry_name == name;
                  })
      .has_value();
}

std::optional<std::u16string> FindSourceNameByModel(std::u16string_view model) {
  std::optional<int32_t> n =
      WalkList(u"Model", [&](int32_t, const std::u16string& value) { return value == model; });
  if (!n)
    return std::nullopt;
  return ReadEntryKey(*n, u"Name");
}

std::optional<std::u16string> GetModelOfSource(std::u16string_view name) {
  std::optional<int32_t> n =
      WalkList(u"Name", [&](int32_t, const std::u16string& value) { return value == name; });
  if (!n)
    return std::nullopt;
  std::optional<std::u16string> model = ReadEntryKey(*n, u"Model");
  return model ? *model : std::u16string();
}

std::optional<std::u16string> GetDefFileOfSource(std::u16string_view name) {
  std::optional<int32_t> n =
      WalkList(u"Name", [&](int32_t, const std::u16string& value) { return value == name; });
  if (!n)
    return std::nullopt;
  return ReadEntryKey(*n, u"DefFile");
}

bool SetDefaultUse(std::u16string_view name) {
  std::optional<int32_t> n =
      WalkList(u"Name", [&](int32_t, const std::u16string& value) { return value == name; });
  std::optional<std::u16string> list = RegListPath();
  if (!n || !list)
    return false;
  return Write(*list, u"Setting", u"DefaultUse", Decimal(*n));
}

std::optional<int32_t> GetDefaultUse() {
  std::optional<std::u16string> list = RegListPath();
  if (!list)
    return std::nullopt;
  std::optional<std::u16string> value = ReadKey(*list, u"Setting", u"DefaultUse");
  if (!value || value->size() > 9)
    return std::nullopt;
  for (char16_t c : *value) {
    if (c < u'0' || c > u'9')
      return std::nullopt;
  }
  return LeadingDecimal(*value);
}

bool WriteSourceIni(std::u16string_view def_file, const SourceRegistration& r) {
  std::optional<std::u16string> app_data = GetAppDataFolder();
  if (!app_data || !IsBareFileName(def_file))
    return false;
  std::u16string file = *app_data + std::u16string(kSourceFolder) + u"\\" + std::u16string(def_file);
  if (!StartFreshSourceFile(file))
    return false;
  bool ok = Write(file, u"Contents", u"Unit", Decimal(r.Unit));
  ok = Write(file, u"Contents", u"Compression", Decimal(r.Compression)) && ok;
  ok = Write(file, u"Contents", u"CompressionGray", Decimal(r.CompressionGray)) && ok;
  if (r.ScannerAddress != nullptr)
    ok = Write(file, u"Contents", u"ScannerAddress", r.ScannerAddress) && ok;
  ok = Write(file, u"Authentication", u"Unit", Decimal(r.AuthUnit)) && ok;
  if (r.AuthUnit == 0 || r.Account != 0) {
    ok = Write(file, u"Authentication", u"UserName", u"") && ok;
    ok = Write(file, u"Authentication", u"Password", u"") && ok;
    if (r.Account != 0) {
      ok = Write(file, u"Authentication", u"Account", Decimal(r.Account)) && ok;
      ok = Write(file, u"Authentication", u"ID", r.ID != nullptr ? r.ID : u"") && ok;
    }
  } else {
    ok = Write(file, u"Authentication", u"UserName", r.UserName != nullptr ? r.UserName : u"") && ok;
    ok = Write(file, u"Authentication", u"Password", r.Password != nullptr ? r.Password : u"") && ok;
  }
  return ok;
}

std::optional<int32_t> WriteRegListEntry(const SourceRegistration& r) {
  std::optional<std::u16string> list = RegListPath();
  if (!list)
    return std::nullopt;
  int32_t n = NextScannerIndex();
  if (r.ScannerAddress != nullptr && r.ScannerAddress[0] != 0)
    Write(*list, u"Setting", u"Type", u"7");
  // The file of number n unless a listed source (in a hand-edited list) already uses that name.
  const std::vector<std::u16string> listed = ListedDefFiles();
  std::u16string def_file;
  for (int64_t m = n; def_file.empty() || IsListed(listed, def_file); ++m)
    def_file = u"ZR_TWAIN" + Decimal(m) + u".ini";
  // The settings file first, then the entry in one write: a reader never sees an entry whose
  // file is missing, and a crash never leaves half an entry.
  if (!WriteSourceIni(def_file, r))
    return std::nullopt;
  std::vector<std::u16string> lines = {
      u"Name=" + std::u16string(r.Name),
      u"Model=" + std::u16string(r.Model),
      u"DefFile=" + def_file,
      u"Pos=" + Decimal(n - 1),
  };
  if (!WriteProfileSection(*list, ScannerSection(n), lines))
    return std::nullopt;
  if (std::optional<std::u16string> count = ReadKey(*list, u"Setting", u"RegNum")) {
    Write(*list, u"Setting", u"RegNum", Decimal(static_cast<int64_t>(LeadingDecimal(*count)) + 1));
  }
  return n;
}

StoreLock::StoreLock() {
  std::optional<std::u16string> app_data = GetAppDataFolder();
  if (!app_data)
    return;
  std::filesystem::path folder = MapWindowsPath(*app_data + std::u16string(kOwnFolder));
  fd_ = ::open((folder / ".store.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ >= 0) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

StoreLock::~StoreLock() {
  if (fd_ >= 0)
    ::close(fd_);
}

}  // namespace zr::sources
