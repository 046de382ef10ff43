// No inventory in this build: the selection page finds nothing to list.
#include "installer/uninstall/links/part_links.h"

namespace zr::sweeper {
namespace {

// Lets the page call through the view without testing for null: lists come back empty and requests
// do nothing. CleanUpLeft and RequestStop keep the base class's versions, which return false and
// do nothing.
class EmptyInventory : public InventoryView {
 public:
  void Load() override {}
  std::vector<ViewItem> Items() override { return {}; }
  std::vector<ViewDriver> Drivers() override { return {}; }
  std::vector<ViewDevice> Devices() override { return {}; }
  void Select(uint32_t) override {}
  void Unselect(uint32_t) override {}
  void RecomputeDeviceSelection() override {}
  void RecomputeDriverSelection() override {}
  void MarkDeviceSelected(uint32_t) override {}
  void MarkDriverSelected(uint32_t) override {}
  std::vector<std::u16string> CoreFiles() override { return {}; }
};

}  // namespace

// The view is usable although the inventory pointer is null, so callers must test `raw` before
// using it.
std::unique_ptr<InventoryView> MakeInventory(const std::u16string&, uint32_t, uint32_t, UNPKGMGR** raw) {
  *raw = nullptr;
  return std::make_unique<EmptyInventory>();
}

}  // namespace zr::sweeper
