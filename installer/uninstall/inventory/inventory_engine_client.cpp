// The inventory's engine: an engine client of its own, which starts an engine process in API mode
// and ends it (QUIT) when the inventory goes.
#include "installer/uninstall/client/pkg_api.h"
#include "installer/uninstall/inventory/inventory_engine.h"

namespace zr::sweeper {
namespace {

class EngineClient final : public InventoryEngine {
 public:
  int EnumDevices(const char16_t* class_word, const char16_t* container_id,
                  std::vector<std::u16string>* rows) override {
    return api_.EnumDevices(class_word ? class_word : u"", container_id ? container_id : u"", rows);
  }
  int GetParentDeviceInstId(const char16_t* instance_id, std::u16string* parent) override {
    return api_.GetParentDeviceInstId(instance_id ? instance_id : u"", parent);
  }
  void Abandon() override { api_.Abandon(); }

 private:
  PKGAPI api_;
};

}  // namespace

std::unique_ptr<InventoryEngine> StartInventoryEngine() {
  return std::make_unique<EngineClient>();
}

}  // namespace zr::sweeper
