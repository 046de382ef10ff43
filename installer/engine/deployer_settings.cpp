#include "installer/engine/deployer_settings.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>
#include <system_error>

#include "installer/common/debug_log.h"
#include "installer/common/qvapi.h"
#include "platform/base/win_error.h"
#include "platform/file/own_settings_file.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

// A settings file lists folders and fingerprints: far below this. A larger one is no settings file.
constexpr size_t kMaxSettingsBytes = 1 << 20;

std::mutex g_settings_mutex;
fs::path g_settings_path;

std::string Trimmed(std::string text) {
  QVAPI::TrimA(text, " \t\r\n");
  return text;
}

}  // namespace

fs::path DeployerSettingsPath() {
  std::lock_guard lock(g_settings_mutex);
  if (!g_settings_path.empty())
    return g_settings_path;
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / "deployer32.ini";
}

void SetDeployerSettingsPath(const fs::path& host_path) {
  std::lock_guard lock(g_settings_mutex);
  g_settings_path = host_path;
}

std::vector<std::string> DeployerSettingsEntries(std::string_view section) {
  std::vector<std::string> entries;
  // The file beside the program, kept as a plain file or a link, is read as every settings file of
  // ours is: a pipe at the name never holds the engine, and a root run believes only what nobody
  // else can change. A file that is there but refused (a pipe, a file too large for settings, one
  // another user could change) takes its folder lists and trusted publishers with it: the log says
  // so, and why, so that the loss is seen.
  std::string bytes;
  const fs::path path = DeployerSettingsPath();
  std::string refusal;
  const int fd = OpenOwnSettingsFile(path, &refusal);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // The read's own error is logged as it came; only a file past the limit is one too large.
    errno = 0;
    const uint32_t read = ReadAllFrom(fd, &bytes, kMaxSettingsBytes);
    if (read == ERROR_INVALID_DATA || bytes.size() > kMaxSettingsBytes)
      error = EFBIG;
    else if (read != ERROR_SUCCESS)
      error = errno != 0 ? errno : EIO;
    close(fd);
  }
  if (error != 0) {
    if (!IsMissingFileError(error) || !refusal.empty())
      DebugLogW(u"deployer32.ini refused (%d) - [%s]\n", error, Utf8ToUtf16(path.string()).c_str());
    if (!refusal.empty())
      DebugLogW(u"%s\n", Utf8ToUtf16(refusal).c_str());
    return entries;
  }
  std::istringstream in(bytes);
  std::string raw;
  bool inside = false;
  while (std::getline(in, raw)) {
    std::string line = Trimmed(raw);
    if (line.empty() || line[0] == ';')
      continue;
    if (line.front() == '[') {
      inside = EqualsNoCase(line, section);
      continue;
    }
    if (!inside)
      continue;
    const size_t equals = line.find('=');
    if (equals != std::string::npos)
      line = Trimmed(line.substr(equals + 1));
    if (!line.empty())
      entries.push_back(std::move(line));
  }
  return entries;
}

}  // namespace zr::installer::engine
