// DELETEDIR: removes a folder (with -f its whole tree) unless it is, or holds, a folder the
// system or its users cannot lose.
#include <filesystem>
#include <system_error>

#include "installer/common/debug_log.h"
#include "installer/engine/commands.h"
#include "installer/engine/pkg_main.h"
#include "platform/base/win_error.h"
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
  if (error == ERROR_SUCCESS) {
    const fs::path host = MapWindowsPath(folder);
    std::error_code ec;
    if (o.force) {
      main.m_pApi->RemoveDirectoryAll(folder);
    } else if (fs::is_symlink(host, ec) || fs::is_directory(host, ec)) {
      fs::remove(host, ec);
      if (ec) error = ec == std::errc::directory_not_empty ? ERROR_DIR_NOT_EMPTY : WinErrorFromHost(ec);
    }
    if (error == ERROR_SUCCESS && fs::symlink_status(host, ec).type() != fs::file_type::not_found) {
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
