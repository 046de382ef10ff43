#include "platform/machine/windows_path.h"

#include <system_error>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/text/text.h"

namespace zr {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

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

std::filesystem::path Resolve(std::filesystem::path base, const std::vector<std::u16string>& parts) {
  bool exists = !base.empty() && std::filesystem::is_directory(base);
  for (const auto& part : parts) {
    std::filesystem::path next = base / FromUtf16(part);
    if (exists && !std::filesystem::exists(std::filesystem::symlink_status(next))) {
      std::error_code ec;
      bool found = false;
      for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        if (EqualsNoCase(Utf8ToUtf16(entry.path().filename().string()), part)) {
          next = entry.path();
          found = true;
          break;
        }
      }
      exists = found;
    }
    if (exists) exists = std::filesystem::is_directory(next);
    base = std::move(next);
  }
  return base;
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
  return Resolve(base, SplitComponents(Utf8ToUtf16(relative.generic_string())));
}

std::filesystem::path MapWindowsPath(std::u16string_view windows_path) {
  std::u16string path = ExpandEnvironmentStrings(windows_path);
  if (path.rfind(u"\\\\?\\", 0) == 0) path.erase(0, 4);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }

  // UNC: \\computer\share\rest
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::vector<std::u16string> parts = SplitComponents(path);
    if (parts.size() < 2) {
      SetLastError(ERROR_BAD_NETPATH);
      return {};
    }
    auto root = MachineRootOf(parts[0]);
    if (!root) {
      SetLastError(ERROR_BAD_NETPATH);
      return {};
    }
    const std::u16string share = parts[1];
    std::vector<std::u16string> rest(parts.begin() + 2, parts.end());
    rest = Normalise(rest, true);
    std::filesystem::path base = *root;
    if (EqualsNoCase(share, u"C$")) {
      // the drive itself
    } else if (EqualsNoCase(share, u"ADMIN$")) {
      rest.insert(rest.begin(), u"Windows");
    } else if (share.size() == 2 && share[1] == u'$') {
      rest.insert(rest.begin(), {u"Drives", std::u16string(1, share[0])});
    } else {
      rest.insert(rest.begin(), {u"Shares", share});
    }
    return Resolve(base, rest);
  }

  const std::filesystem::path root = MachineRoot();
  const bool has_drive = path.size() >= 2 && path[1] == u':' &&
                         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  const bool anchored = has_drive || IsSeparator(path[0]);
  if (anchored && root.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  std::vector<std::u16string> parts = SplitComponents(has_drive ? std::u16string_view(path).substr(2) : path);
  parts = Normalise(parts, anchored);
  if (!anchored) return Resolve(std::filesystem::path("."), parts).lexically_normal();

  std::filesystem::path base = root;
  if (has_drive && FoldCase(path[0]) != u'C') {
    parts.insert(parts.begin(), {u"Drives", std::u16string(1, FoldCase(path[0]))});
  }
  return Resolve(base, parts);
}

std::filesystem::path MapWindowsPath(std::string_view utf8_windows_path) {
  return MapWindowsPath(Utf8ToUtf16(utf8_windows_path));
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
