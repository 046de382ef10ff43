// The inventory's engine when the uninstaller's engine client is not part of the build: no engine, so
// every device request fails and the device sources add nothing, as with an engine that could not
// be started.
#include "installer/uninstall/inventory/inventory_engine.h"

namespace zr::sweeper {

namespace {

class NoEngine final : public InventoryEngine {
 public:
  int EnumDevices(const char16_t*, const char16_t*, std::vector<std::u16string>*) override { return 0; }
  int GetParentDeviceInstId(const char16_t*, std::u16string*) override { return 0; }
};

}  // namespace

std::unique_ptr<InventoryEngine> StartInventoryEngine() {
  return std::make_unique<NoEngine>();
}

}  // namespace zr::sweeper
