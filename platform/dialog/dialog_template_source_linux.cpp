// Until the resource bundles join, a module is a bundle folder registered by the caller.
#include "platform/dialog/dialog_template_source.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/base/win_error.h"
#include "platform/dialog/dialog_template.h"
#include "platform/dialog/dialog_template_folder.h"

namespace zr {
namespace {

struct Folders {
  std::mutex mutex;
  std::map<uint64_t, std::filesystem::path> folders;
  uint64_t next = 0x7A000000;
};

Folders& folders() {
  static Folders* instance = new Folders;
  return *instance;
}

}  // namespace

uint64_t RegisterDialogFolder(const std::filesystem::path& bundle) {
  Folders& f = folders();
  std::lock_guard lock(f.mutex);
  const uint64_t module = f.next++;
  f.folders[module] = bundle;
  return module;
}

namespace dialog_source {

std::optional<std::string> ReadTemplateJson(uint64_t module, uint32_t id) {
  std::filesystem::path bundle;
  {
    Folders& f = folders();
    std::lock_guard lock(f.mutex);
    const auto it = f.folders.find(module);
    if (it != f.folders.end())
      bundle = it->second;
  }
  const std::filesystem::path file = bundle / "dialog" / (std::to_string(id) + ".json");
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (bundle.empty() || error || size > kMaxTemplateBytes || std::filesystem::is_symlink(file, error)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace dialog_source
}  // namespace zr
