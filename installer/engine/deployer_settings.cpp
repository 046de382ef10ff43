#include "installer/engine/deployer_settings.h"

#include <fstream>
#include <mutex>
#include <system_error>

#include "installer/common/qvapi.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;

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
  std::ifstream in(DeployerSettingsPath(), std::ios::binary);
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
