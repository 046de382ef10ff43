// DELETEDIR: removes a folder (with -f its whole tree) unless it is, or holds, a folder the
// system or its users cannot lose.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "installer/common/debug_log.h"
#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/windows_path.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

std::u16string Cleaned(std::u16string value) {
  const std::u16string_view set = u" \t\r\n\"";
  const size_t first = value.find_first_not_of(set);
  if (first == std::u16string::npos) return u"";
  value = value.substr(first, value.find_last_not_of(set) - first + 1);
  if (!value.empty() && value.back() == u'\\') value.pop_back();
  return value;
}

}  // namespace

int CmdDeleteDir(PKGMAIN& main, const std::vector<std::u16string>&, const RequestOptions& o) {
  if (o.simulation) return 1;
  const std::u16string folder = Cleaned(o.inf);
  if (folder.empty()) {
    main.SetReply(1, 0, u"");
    return 0;
  }
  uint32_t error = CheckDeletableFolder(folder);
  // The folder's own folder is reached without passing a link; a link of the name goes itself.
  GuardedFolder parent;
  GuardedFolder::Entry entry;
  if (error == ERROR_SUCCESS) {
    error = GuardedFolder::OpenParent(folder, &parent, &entry);
    if (error == ERROR_PATH_NOT_FOUND)
      error = ERROR_SUCCESS;  // gone already
  }
  if (error == ERROR_SUCCESS && parent.ok() && !entry.missing()) {
    if (o.force) {
      main.m_pApi->RemoveDirectoryAll(folder);
    } else if (entry.is_link() || entry.is_folder()) {
      // Another user's folder, even empty, or a name in a folder they could change, is theirs.
      error = entry.is_folder() ? parent.Child(entry.name).JudgedAsTrusted() : parent.JudgedAsTrusted();
      if (error == ERROR_SUCCESS &&
          unlinkat(parent.fd(), entry.name.c_str(), entry.is_folder() ? AT_REMOVEDIR : 0) != 0) {
        error = errno == ENOTEMPTY || errno == EEXIST
                    ? ERROR_DIR_NOT_EMPTY
                    : WinErrorFromHost(std::error_code(errno, std::generic_category()));
      }
    }
    GuardedFolder::Entry left;
    if (error == ERROR_SUCCESS && (parent.Find(entry.name, &left) != ERROR_SUCCESS || !left.missing())) {
      error = ERROR_ACCESS_DENIED;  // still there
    }
  }
  if (error != ERROR_SUCCESS) {
    DebugLogW(u"DELETEDIR [%s] failed %d\n", folder.c_str(), static_cast<int>(error));
    main.SetReply(1, static_cast<int>(error), u"DELETEDIR deleted failed");
  } else {
    main.SetReply(1, 0, u"DELETEDIR deleted");
  }
  return 0;
}

}  // namespace zr::installer::engine
