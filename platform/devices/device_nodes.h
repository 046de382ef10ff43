// Device instance handles (DEVINST) of this process and the tree of present nodes they walk.
// Internal to the device stand-ins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/pnp_entries.h"

namespace zr {

// The handle of an instance id (the same one each time, for the life of the process).
DevInst DeviceNodeHandle(std::u16string_view instance_id);
// The instance id of a handle; false for a handle never given out.
bool DeviceNodeId(DevInst node, std::u16string* instance_id);

// The present children of a node (the root's: present nodes naming no present parent), in the
// tree's order.
std::vector<std::u16string> PresentChildren(std::u16string_view instance_id);

}  // namespace zr
