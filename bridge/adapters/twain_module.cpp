#include <mutex>
#include <string>
#include <vector>

#include "bridge/adapters/base_adapter.h"
#include "platform/machine/windows_path.h"

namespace oramektwain {

// Every load is kept: a library loaded for one handle may still hold another handle's session,
// so none is ever unloaded.
zr::ModuleHandle LoadTwainModule(const char16_t* file_name) {
  static std::mutex mutex;
  static auto* const loaded = new std::vector<zr::ModuleHandle>();
  const std::u16string path =
      zr::KnownFolderPath(zr::KnownFolder::kWindows) + u"\\TWAIN_64\\ZDQTWAIN\\" + std::u16string(file_name);
  zr::ModuleHandle module = zr::LoadModule(path);
  if (module != nullptr) {
    std::lock_guard lock(mutex);
    loaded->push_back(module);
  }
  return module;
}

}  // namespace oramektwain
