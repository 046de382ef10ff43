// What the inventory asks of the installer engine: the Plug and Play devices of a class and the
// parent of a device. The inventory has an engine process of its own; InventoryEngine is the seam
// through which it talks to it, with the engine client's operations and results.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zr::sweeper {

class InventoryEngine {
 public:
  virtual ~InventoryEngine() = default;

  // ENUMDEVICES for a class word ("SYSTEM", "Image", "PrintQueue" ...), narrowed to a container id
  // when one is given; each row as the engine sent it goes to `rows`. 1 on success, else 0.
  virtual int EnumDevices(const char16_t* class_word, const char16_t* container_id,
                          std::vector<std::u16string>* rows) = 0;
  // GETPARENTDEVICEINSTID: the parent's instance id into `parent` on success (1), else 0.
  virtual int GetParentDeviceInstId(const char16_t* instance_id, std::u16string* parent) = 0;
  // Called from another thread when the program closes: an answer still awaited is given up.
  virtual void Abandon() {}
};

// The inventory's own engine: an engine client started for it (its engine ends with the object).
std::unique_ptr<InventoryEngine> StartInventoryEngine();

}  // namespace zr::sweeper
