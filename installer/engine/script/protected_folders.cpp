// The folders DELETEDIR and REMOVE_ALL never delete: the system's own folders, the drive root and
// every user profile, and any folder that holds one of them, on this computer and on the computer a
// UNC path reaches ("\\PC1\C$\Windows" is PC1's Windows folder).
#include <filesystem>
#include <optional>
#include <system_error>

#include "installer/engine/commands.h"
#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

fs::path Canonical(const fs::path& host) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(host, ec);
  return ec ? fs::path() : canonical;
}

// The protected folders of the computer whose machine root is `root`.
std::vector<fs::path> ProtectedFolders(const fs::path& root) {
  std::vector<fs::path> out;
  for (KnownFolder folder : {KnownFolder::kWindows, KnownFolder::kSystem, KnownFolder::kSystemX86,
                             KnownFolder::kProgramFiles, KnownFolder::kProgramFilesX86, KnownFolder::kProgramData}) {
    out.push_back(Canonical(MapWindowsPathOn(root, KnownFolderPath(folder))));
  }
  const fs::path drive = Canonical(MapWindowsPathOn(root, u"C:\\"));
  const fs::path users = Canonical(MapWindowsPathOn(root, u"C:\\Users"));
  out.push_back(drive);
  out.push_back(users);
  std::error_code ec;
  for (fs::directory_iterator it(users, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(Canonical(it->path()));  // every profile
  }
  return out;
}

// The machine root of the computer a UNC path ("\\PC1\share\...", "\\?\UNC\PC1\...") names;
// none for a local path or an unknown computer.
std::optional<fs::path> RemoteRootOf(std::u16string_view path) {
  auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (path.size() > 8 && EqualsNoCase(path.substr(0, 8), u"\\\\?\\UNC\\")) {
    path.remove_prefix(8);
  } else if (path.size() > 2 && separator(path[0]) && separator(path[1]) && path[2] != u'?' && path[2] != u'.') {
    path.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  size_t end = 0;
  while (end < path.size() && !separator(path[end])) ++end;
  return MachineRootOf(path.substr(0, end));
}

// True when `folder` equals `inner` or lies above it.
bool Holds(const fs::path& folder, const fs::path& inner) {
  if (folder.empty() || inner.empty()) return false;
  const fs::path rel = inner.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

uint32_t CheckDeletableFolder(const std::u16string& folder) {
  const fs::path host = MapWindowsPath(folder);
  if (host.empty()) return ERROR_ACCESS_DENIED;
  const fs::path canonical = Canonical(host);
  if (canonical.empty()) return ERROR_ACCESS_DENIED;
  std::vector<fs::path> roots = {MachineRoot()};
  if (const std::optional<fs::path> remote = RemoteRootOf(folder)) roots.push_back(*remote);
  for (const fs::path& root : roots) {
    for (const fs::path& kept : ProtectedFolders(root)) {
      if (Holds(canonical, kept)) return ERROR_ACCESS_DENIED;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace zr::installer::engine
