#include "platform/machine/windows_path.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/text/text.h"

namespace zr {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::vector<std::u16string> SplitComponents(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::u16string current;
  for (char16_t c : path) {
    if (IsSeparator(c)) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Resolves "." and "..": ".." at the top is dropped, as Windows does at a drive's root.
std::vector<std::u16string> Normalise(const std::vector<std::u16string>& parts, bool anchored) {
  std::vector<std::u16string> out;
  for (const auto& part : parts) {
    if (part == u".") continue;
    if (part == u"..") {
      if (!out.empty() && out.back() != u"..") {
        out.pop_back();
      } else if (!anchored) {
        out.push_back(part);
      }
      continue;
    }
    out.push_back(part);
  }
  return out;
}

std::filesystem::path FromUtf16(std::u16string_view text) { return std::filesystem::path(Utf16ToUtf8(text)); }

bool IsMissing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Sets the Windows error for a failure of the host and gives the empty path callers test for.
std::filesystem::path Fail(uint32_t error) {
  SetLastError(error);
  return {};
}

std::filesystem::path Fail(const std::error_code& ec) { return Fail(WinErrorFromHost(ec)); }

// Whether `path` is `folder` or lies beneath it; both are canonical.
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    if (outer->empty())
      continue;  // the trailing separator of a folder
    if (inner == path.end() || *inner != *outer)
      return false;
  }
  return true;
}

// Whether the link at `link` leads to a place inside `jail`; sets the error when it does not.
bool LinkStaysWithin(const std::filesystem::path& link, const std::filesystem::path& jail) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::weakly_canonical(link, ec);
  if (ec) {
    Fail(ec);
    return false;
  }
  const std::filesystem::path top = std::filesystem::weakly_canonical(jail, ec);
  if (ec || !IsWithin(target, top)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// The entry of `folder` whose name equals `part` without regard to case; empty when there is none.
std::filesystem::path FindNoCase(const std::filesystem::path& folder, std::u16string_view part,
                                 std::error_code& ec) {
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (EqualsNoCase(Utf8ToUtf16(it->path().filename().string()), part))
      return it->path();
  }
  return {};
}

// Looks up each part below `base` without regard to case, in `listings` when given. Inside `jail`
// (when not empty) every link that the path passes through must lead to a place inside it; with
// `follow_last` the last part too, for callers that open what it names. Empty with the last error
// set on failure.
std::filesystem::path Resolve(const std::filesystem::path& jail, std::filesystem::path base,
                              const std::vector<std::u16string>& parts, bool follow_last,
                              FolderListings* listings = nullptr) {
  std::error_code ec;
  bool exists = !base.empty() && std::filesystem::is_directory(base, ec);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::filesystem::path next = base / FromUtf16(parts[i]);
    if (exists) {
      auto status = std::filesystem::symlink_status(next, ec);
      if (ec && !IsMissing(ec))
        return Fail(ec);
      if (!std::filesystem::exists(status)) {
        const std::filesystem::path found =
            listings != nullptr ? listings->Find(base, parts[i], ec) : FindNoCase(base, parts[i], ec);
        if (ec)
          return Fail(ec);
        exists = !found.empty();
        if (exists) {
          next = found;
          status = std::filesystem::symlink_status(next, ec);
        }
      }
      const bool last = i + 1 == parts.size();
      if (exists && std::filesystem::is_symlink(status) && !jail.empty() && (!last || follow_last) &&
          !LinkStaysWithin(next, jail)) {
        return {};
      }
      if (exists && !last && !std::filesystem::is_directory(status)) {
        // A link counts as the folder it leads to; anything else is no folder to go on in.
        exists = std::filesystem::is_symlink(status) && std::filesystem::is_directory(next, ec);
        if (ec && !IsMissing(ec))
          return Fail(ec);
      }
    }
    base = std::move(next);
  }
  return base;
}

// A path broken into the folder its parts are looked up in and the confining root.
struct Located {
  std::filesystem::path jail;  // the machine root the path may not leave; empty for relative paths
  std::filesystem::path base;
  std::vector<std::u16string> volume;  // the folders of a drive or share below the root
  std::vector<std::u16string> parts;   // the path on that drive or share

  std::vector<std::u16string> All() const {
    std::vector<std::u16string> all = volume;
    all.insert(all.end(), parts.begin(), parts.end());
    return all;
  }
};

// The Windows form of `folder` when it lies below `top` (both canonical); empty otherwise.
std::u16string WindowsFormBelow(const std::filesystem::path& folder, const std::filesystem::path& top) {
  if (folder.empty() || top.empty() || !IsWithin(folder, top))
    return {};
  std::u16string out = u"C:";
  for (const auto& part : folder.lexically_relative(top)) {
    if (part != ".")
      out += u"\\" + Utf8ToUtf16(part.string());
  }
  return out == u"C:" ? u"C:\\" : out;
}

// The Windows current folder of this process on `root`: the host's current folder when it lies
// inside the root, else the folder of the program's own file when that does, else the drive's root.
std::u16string CurrentFolderOn(const std::filesystem::path& root) {
  std::error_code ec;
  const std::filesystem::path top = std::filesystem::weakly_canonical(root, ec);
  if (ec)
    return u"C:\\";
  std::error_code cwd_error, exe_error;
  const std::filesystem::path candidates[] = {
      std::filesystem::current_path(cwd_error),
      std::filesystem::read_symlink("/proc/self/exe", exe_error).parent_path(),
  };
  for (const auto& candidate : candidates) {
    std::u16string form = WindowsFormBelow(candidate, top);
    if (!form.empty())
      return form;
  }
  return u"C:\\";
}

// "\\.\" or "\\?\" with either separator: a device name follows (the exact "\\?\" prefix is
// taken off before).
bool IsDevicePath(std::u16string_view path) {
  return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == u'.' || path[2] == u'?') && (path.size() == 3 || IsSeparator(path[3]));
}

// Takes a Windows path apart on the machine `root`: drives, UNC names, "\\?\" prefixes, "." and
// "..". A relative path starts at the process's Windows current folder on that root. A NUL ends the
// path, as it ends a Windows string; `expand` expands %NAME% references first. nullopt with the
// last error set.
std::optional<Located> Locate(const std::filesystem::path& root, std::u16string_view windows_path,
                              bool expand) {
  const std::u16string_view given = windows_path.substr(0, windows_path.find(u'\0'));
  std::u16string path = expand ? ExpandEnvironmentStrings(given) : std::u16string(given);
  if (path.rfind(u"\\\\?\\", 0) == 0) {
    // Only a drive or a UNC name may follow the prefix; anything else would be taken as relative.
    const std::u16string rest = path.substr(4);
    const bool drive = rest.size() >= 2 && rest[1] == u':' && IsDriveLetter(rest[0]);
    if (drive) {
      path = rest;
    } else if (rest.size() > 4 && EqualsNoCase(std::u16string_view(rest).substr(0, 3), u"UNC") &&
               IsSeparator(rest[3])) {
      path = u"\\\\" + rest.substr(4);
    } else {
      SetLastError(ERROR_INVALID_NAME);
      return std::nullopt;
    }
  }
  if (IsDevicePath(path)) {
    // "\\.\" names a device, whatever follows: of those only a drive is a folder tree here. Taken
    // as a UNC name it would be a share called "C:" that ".." could not leave.
    const std::u16string rest = path.substr(std::min<size_t>(path.size(), 4));
    const bool drive = rest.size() >= 2 && rest[1] == u':' && IsDriveLetter(rest[0]) &&
                       (rest.size() == 2 || IsSeparator(rest[2]));
    if (!drive) {
      SetLastError(ERROR_INVALID_NAME);
      return std::nullopt;
    }
    path = rest.size() == 2 ? rest + u"\\" : rest;
  }
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }

  // UNC: \\computer\share\rest
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::vector<std::u16string> parts = SplitComponents(path);
    if (parts.size() < 2) {
      SetLastError(ERROR_BAD_NETPATH);
      return std::nullopt;
    }
    auto remote = MachineRootOf(parts[0]);
    if (!remote) {
      SetLastError(ERROR_BAD_NETPATH);
      return std::nullopt;
    }
    const std::u16string share = parts[1];
    std::vector<std::u16string> rest(parts.begin() + 2, parts.end());
    rest = Normalise(rest, true);
    std::vector<std::u16string> volume;
    if (EqualsNoCase(share, u"C$")) {
      // the drive itself
    } else if (EqualsNoCase(share, u"ADMIN$")) {
      volume = {u"Windows"};
    } else if (share.size() == 2 && share[1] == u'$') {
      volume = {u"Drives", std::u16string(1, share[0])};
    } else {
      volume = {u"Shares", share};
    }
    return Located{*remote, *remote, std::move(volume), std::move(rest)};
  }

  bool has_drive = path.size() >= 2 && path[1] == u':' && IsDriveLetter(path[0]);
  bool anchored = has_drive || IsSeparator(path[0]);
  if (!anchored && !root.empty()) {
    // Never the host's current folder: ".." then stops at the drive's root like any other path.
    path = CurrentFolderOn(root) + u"\\" + path;
    has_drive = anchored = true;
  }
  if (anchored && root.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  std::vector<std::u16string> parts = SplitComponents(has_drive ? std::u16string_view(path).substr(2) : path);
  parts = Normalise(parts, anchored);
  if (!anchored)
    return Located{{}, std::filesystem::path("."), {}, std::move(parts)};
  std::vector<std::u16string> volume;
  if (has_drive && FoldCase(path[0]) != u'C')
    volume = {u"Drives", std::u16string(1, FoldCase(path[0]))};
  return Located{root, root, std::move(volume), std::move(parts)};
}

std::filesystem::path MapOn(const std::filesystem::path& root, std::u16string_view windows_path,
                            bool follow_last, bool expand = true, FolderListings* listings = nullptr) {
  try {
    auto located = Locate(root, windows_path, expand);
    if (!located)
      return {};
    std::filesystem::path host = Resolve(located->jail, located->base, located->All(), follow_last, listings);
    if (!host.empty() && located->jail.empty())
      host = host.lexically_normal();
    return host;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::exception&) {
    return Fail(ERROR_INVALID_NAME);
  }
}

std::u16string UserFolder() { return u"C:\\Users\\" + UserName(); }

struct EnvName {
  const char16_t* name;
  std::u16string (*value)();
};

const EnvName kEnvironment[] = {
    {u"WINDIR", [] { return KnownFolderPath(KnownFolder::kWindows); }},
    {u"SystemRoot", [] { return KnownFolderPath(KnownFolder::kWindows); }},
    {u"SystemDrive", [] { return std::u16string(u"C:"); }},
    {u"TEMP", [] { return KnownFolderPath(KnownFolder::kTemp); }},
    {u"TMP", [] { return KnownFolderPath(KnownFolder::kTemp); }},
    {u"APPDATA", [] { return KnownFolderPath(KnownFolder::kAppData); }},
    {u"LOCALAPPDATA", [] { return KnownFolderPath(KnownFolder::kLocalAppData); }},
    {u"USERPROFILE", [] { return KnownFolderPath(KnownFolder::kUserProfile); }},
    {u"USERNAME", [] { return UserName(); }},
    {u"COMPUTERNAME", [] { return ComputerName(); }},
    {u"ProgramFiles", [] { return KnownFolderPath(KnownFolder::kProgramFiles); }},
    {u"ProgramW6432", [] { return KnownFolderPath(KnownFolder::kProgramFiles); }},
    {u"ProgramFiles(x86)", [] { return KnownFolderPath(KnownFolder::kProgramFilesX86); }},
    {u"CommonProgramFiles", [] { return KnownFolderPath(KnownFolder::kCommonFiles); }},
    {u"ProgramData", [] { return KnownFolderPath(KnownFolder::kProgramData); }},
    {u"ALLUSERSPROFILE", [] { return KnownFolderPath(KnownFolder::kProgramData); }},
    {u"PUBLIC", [] { return std::u16string(u"C:\\Users\\Public"); }},
};

}  // namespace

std::u16string KnownFolderPath(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::kWindows: return u"C:\\Windows";
    case KnownFolder::kSystem: return u"C:\\Windows\\System32";
    case KnownFolder::kSystemX86: return u"C:\\Windows\\SysWOW64";
    case KnownFolder::kFonts: return u"C:\\Windows\\Fonts";
    case KnownFolder::kTemp: return UserFolder() + u"\\AppData\\Local\\Temp";
    case KnownFolder::kAppData: return UserFolder() + u"\\AppData\\Roaming";
    case KnownFolder::kLocalAppData: return UserFolder() + u"\\AppData\\Local";
    case KnownFolder::kDocuments: return UserFolder() + u"\\Documents";
    case KnownFolder::kDesktop: return UserFolder() + u"\\Desktop";
    case KnownFolder::kUserProfile: return UserFolder();
    case KnownFolder::kProgramFiles: return u"C:\\Program Files";
    case KnownFolder::kProgramFilesX86: return u"C:\\Program Files (x86)";
    case KnownFolder::kCommonFiles: return u"C:\\Program Files\\Common Files";
    case KnownFolder::kProgramData: return u"C:\\ProgramData";
    case KnownFolder::kPublicDocuments: return u"C:\\Users\\Public\\Documents";
    case KnownFolder::kStartMenu: return u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
  }
  return {};
}

std::u16string ExpandEnvironmentStrings(std::u16string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'%') {
      out.push_back(text[i++]);
      continue;
    }
    const size_t end = text.find(u'%', i + 1);
    if (end == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    const std::u16string_view name = text.substr(i + 1, end - i - 1);
    bool replaced = false;
    for (const auto& env : kEnvironment) {
      if (EqualsNoCase(name, env.name)) {
        out += env.value();
        replaced = true;
        break;
      }
    }
    if (replaced) {
      i = end + 1;
    } else {
      // Unknown names stay; the closing '%' may open the next reference.
      out.append(text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::filesystem::path ResolveNoCase(const std::filesystem::path& base, const std::filesystem::path& relative) {
  try {
    // ".." stops at `base`: a name given below a folder never climbs out of it.
    return Resolve({}, base, Normalise(SplitComponents(Utf8ToUtf16(relative.generic_string())), true), false);
  } catch (const std::exception&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

std::filesystem::path MapWindowsPath(std::u16string_view windows_path) {
  return MapOn(MachineRoot(), windows_path, false);
}

std::filesystem::path MapWindowsPath(std::string_view utf8_windows_path) {
  return MapWindowsPath(Utf8ToUtf16(utf8_windows_path));
}

std::filesystem::path MapWindowsPathToOpen(std::u16string_view windows_path) {
  return MapOn(MachineRoot(), windows_path, true);
}

std::filesystem::path MapLiteralWindowsPath(std::u16string_view windows_path, FolderListings* listings) {
  return MapOn(MachineRoot(), windows_path, false, false, listings);
}

bool SplitWindowsPath(std::u16string_view windows_path, bool expand, std::filesystem::path* top,
                      std::vector<std::u16string>* parts) {
  try {
    auto located = Locate(MachineRoot(), windows_path, expand);
    if (!located)
      return false;
    if (located->jail.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    // The drive's or share's own folders are the machine's layout, looked up as any path is.
    std::filesystem::path volume = Resolve(located->jail, located->base, located->volume, true);
    if (volume.empty())
      return false;
    *top = std::move(volume);
    *parts = std::move(located->parts);
    return true;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  } catch (const std::exception&) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
}

std::u16string WindowsCurrentFolder() {
  const std::filesystem::path root = MachineRoot();
  try {
    return root.empty() ? std::u16string() : CurrentFolderOn(root);
  } catch (const std::exception&) {
    return u"C:\\";
  }
}

std::u16string FullWindowsPath(std::u16string_view windows_path) {
  try {
    std::u16string path(windows_path.substr(0, windows_path.find(u'\0')));
    if (path.empty() || path.rfind(u"\\\\?\\", 0) == 0)
      return path;
    std::u16string prefix;
    std::vector<std::u16string> parts;
    if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
      parts = SplitComponents(path);
      if (parts.size() < 2)
        return path;
      prefix = u"\\\\" + parts[0] + u"\\" + parts[1];
      parts.erase(parts.begin(), parts.begin() + 2);
    } else if (path.size() >= 2 && path[1] == u':' && IsDriveLetter(path[0])) {
      prefix = path.substr(0, 2);
      parts = SplitComponents(std::u16string_view(path).substr(2));
    } else if (IsSeparator(path[0])) {
      prefix = u"C:";
      parts = SplitComponents(path);
    } else {
      const std::u16string current = WindowsCurrentFolder();
      if (current.empty())
        return path;
      prefix = current.substr(0, 2);
      parts = SplitComponents(current.substr(2) + u"\\" + path);
    }
    std::u16string out = prefix;
    for (const auto& part : Normalise(parts, true))
      out += u"\\" + part;
    return out == prefix ? out + u"\\" : out;
  } catch (const std::exception&) {
    return std::u16string(windows_path);
  }
}

std::filesystem::path MapWindowsPathOn(const std::filesystem::path& root, std::u16string_view windows_path) {
  return MapOn(root, windows_path, false);
}

bool IsVolumeRoot(std::u16string_view windows_path) {
  try {
    auto located = Locate(MachineRoot(), windows_path, true);
    return located && !located->jail.empty() && located->parts.empty();
  } catch (const std::exception&) {
    return false;
  }
}

uint32_t WinErrorFromErrno(int error) {
  return WinErrorFromHost(std::error_code(error, std::generic_category()));
}

uint32_t WinErrorFromHost(const std::error_code& ec) {
  switch (static_cast<std::errc>(ec.value())) {
    case std::errc::no_such_file_or_directory:
      return ERROR_FILE_NOT_FOUND;
    case std::errc::not_a_directory:
      return ERROR_PATH_NOT_FOUND;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
    case std::errc::read_only_file_system:
      return ERROR_ACCESS_DENIED;
    case std::errc::filename_too_long:
      return ERROR_FILENAME_EXCED_RANGE;
    case std::errc::too_many_symbolic_link_levels:
      return ERROR_CANT_RESOLVE_FILENAME;
    case std::errc::directory_not_empty:
      return ERROR_DIR_NOT_EMPTY;
    case std::errc::no_space_on_device:
      return ERROR_DISK_FULL;
    case std::errc::file_exists:
      return ERROR_FILE_EXISTS;
    case std::errc::not_enough_memory:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

std::u16string ToWindowsPath(const std::filesystem::path& host_path) {
  const std::filesystem::path root = MachineRoot();
  std::filesystem::path absolute = host_path.lexically_normal();
  std::u16string out;
  if (!root.empty()) {
    const std::filesystem::path relative = absolute.lexically_relative(root.lexically_normal());
    if (!relative.empty() && *relative.begin() != "..") {
      out = u"C:";
      for (const auto& part : relative) {
        if (part == ".") continue;
        out += u"\\" + Utf8ToUtf16(part.string());
      }
      if (out == u"C:") out += u"\\";
      return out;
    }
  }
  out = Utf8ToUtf16(absolute.string());
  for (auto& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

}  // namespace zr
