// The folders DELETEDIR and REMOVE_ALL never delete: the system's own folders, the drive root and
// every user profile, and any folder that holds one of them.
#include <filesystem>
#include <system_error>

#include "installer/engine/commands.h"
#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

fs::path Canonical(const fs::path& host) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(host, ec);
  return ec ? fs::path() : canonical;
}

std::vector<fs::path> ProtectedFolders() {
  std::vector<fs::path> out;
  for (KnownFolder folder : {KnownFolder::kWindows, KnownFolder::kSystem, KnownFolder::kSystemX86,
                             KnownFolder::kProgramFiles, KnownFolder::kProgramFilesX86, KnownFolder::kProgramData}) {
    out.push_back(Canonical(MapWindowsPath(KnownFolderPath(folder))));
  }
  const fs::path drive = Canonical(MapWindowsPath(u"C:\\"));
  const fs::path users = Canonical(MapWindowsPath(u"C:\\Users"));
  out.push_back(drive);
  out.push_back(users);
  std::error_code ec;
  for (fs::directory_iterator it(users, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(Canonical(it->path()));  // every profile
  }
  return out;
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
  for (const fs::path& kept : ProtectedFolders()) {
    if (Holds(canonical, kept)) return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

}  // namespace zr::installer::engine
