// Re-enumeration of the USB root hubs, which makes Windows look for drivers for what hangs below
// them again (after the driver index cache is gone).
#include <cstring>
#include <vector>

#include "installer/usbdriver/usb_driver_setup.h"
#include "installer/usbdriver/usb_driver_tables.h"
#include "platform/clock/clock.h"
#include "platform/devices/pnp_entries.h"
#include "platform/file/file_ops.h"
#include "platform/loader/module_loader.h"
#include "platform/machine/windows_path.h"

namespace zr::usbdriver {
namespace {

// Hubs beyond this number are not kept, though the walk still runs through the whole tree.
constexpr size_t kMaxRootHubs = 256;
constexpr uint32_t kDeviceIdChars = 1024;
constexpr uint32_t kSettleMilliseconds = 1000;

// Entry points used by the walk, which calls them unchecked; ReenumerateRootHubs makes sure that
// all three are there.
struct TreeEntries {
  CmGetDeviceIdAFunction get_id;
  CmGetRelativeFunction get_child;
  CmGetRelativeFunction get_sibling;
};

// Depth first from `node`, child before sibling; every node whose id holds "ROOT_HUB" is kept.
void CollectRootHubs(const TreeEntries& tree, DevInst node, std::vector<DevInst>* hubs) {
  // Siblings are handled by the loop and children by recursion, so the stack grows with the depth
  // of the tree and not with its width.
  for (DevInst current = node;;) {
    // One character more than the length passed on, and zeroed, so that strstr finds a terminator.
    char id[kDeviceIdChars + 1] = {};
    // The search respects letter case: "USB\ROOT_HUB30\..." is kept, "USB\Root_Hub_Like\1" is not.
    if (tree.get_id(current, id, kDeviceIdChars, 0) == CR_SUCCESS && std::strstr(id, "ROOT_HUB") != nullptr &&
        hubs->size() < kMaxRootHubs)
      hubs->push_back(current);
    DevInst child = 0;
    if (tree.get_child(&child, current, 0) == CR_SUCCESS)
      CollectRootHubs(tree, child, hubs);
    DevInst sibling = 0;
    if (tree.get_sibling(&sibling, current, 0) != CR_SUCCESS)
      return;
    current = sibling;
  }
}

}  // namespace

void ReenumerateRootHubs() {
  ModuleHandle cfgmgr = LoadModule(u"cfgmgr32.dll");
  if (!cfgmgr)
    return;
  const auto locate = GetModuleFunction<CmLocateDevNodeAFunction>(cfgmgr, "CM_Locate_DevNodeA");
  const TreeEntries tree{GetModuleFunction<CmGetDeviceIdAFunction>(cfgmgr, "CM_Get_Device_IDA"),
                         GetModuleFunction<CmGetRelativeFunction>(cfgmgr, "CM_Get_Child"),
                         GetModuleFunction<CmGetRelativeFunction>(cfgmgr, "CM_Get_Sibling")};
  const auto reenumerate = GetModuleFunction<CmReenumerateDevNodeFunction>(cfgmgr, "CM_Reenumerate_DevNode");
  DevInst root = 0;
  // The locate call comes last, so it runs only once all five entries are known. A null id asks
  // for the root of the device tree.
  if (locate && tree.get_id && tree.get_child && tree.get_sibling && reenumerate &&
      locate(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS) {
    std::vector<DevInst> hubs;
    CollectRootHubs(tree, root, &hubs);
    // Without a hub the index cache stays and there is no wait.
    if (!hubs.empty()) {
      DeleteFileAt(KnownFolderPath(KnownFolder::kWindows) + kDriverIndexCache);
      Sleep(kSettleMilliseconds);
      // Results are ignored, so a hub that fails does not keep the others from their turn.
      for (DevInst hub : hubs)
        reenumerate(hub, CM_REENUMERATE_SYNCHRONOUS);
    }
  }
  // Reached on every path after a successful load.
  FreeModule(cfgmgr);
}

}  // namespace zr::usbdriver
