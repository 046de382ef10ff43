/*
 * Numbers instance ids with process-wide handles and works out a node's children from the devices
 * present at the moment. The handles sit in one mutex-guarded table that only grows, while
 * PresentChildren keeps nothing between calls and reads the device list afresh.
 */
#include "platform/devices/device_nodes.h"

#include <map>
#include <mutex>

#include "platform/devices/device_tree.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// Both containers change together under the mutex: handle n belongs to ids[n - 1], so removing or
// reordering entries would make handles already given out name other nodes.
struct NodeTable {
  std::mutex mutex;
  std::map<std::u16string, DevInst> by_id;  // folded instance id
  std::vector<std::u16string> ids;          // handle - 1
};

// Allocated once and never freed, so the table outlives static destructors that may still use a
// handle.
NodeTable& Nodes() {
  static auto* table = new NodeTable;
  return *table;
}

// A node's parent as its "Parent" value names it; empty when it names none.
std::u16string ParentOf(std::u16string_view instance_id) {
  std::u16string parent;
  return GetDeviceProperty(instance_id, u"Parent", &parent) == 0 ? parent : std::u16string();
}

}  // namespace

DevInst DeviceNodeHandle(std::u16string_view instance_id) {
  NodeTable& nodes = Nodes();
  std::lock_guard lock(nodes.mutex);
  const std::u16string key = ToUpper(instance_id);
  if (auto it = nodes.by_id.find(key); it != nodes.by_id.end())
    return it->second;
  // Keeps the spelling seen first. If "Usb\X" got handle 1, a later "USB\x" also gets 1, and
  // DeviceNodeId answers "Usb\X".
  nodes.ids.emplace_back(instance_id);
  const auto handle = static_cast<DevInst>(nodes.ids.size());
  nodes.by_id.emplace(key, handle);
  return handle;
}

bool DeviceNodeId(DevInst node, std::u16string* instance_id) {
  NodeTable& nodes = Nodes();
  std::lock_guard lock(nodes.mutex);
  // Handles start at 1, so zero is rejected before the subtraction could wrap.
  if (node == 0 || node > nodes.ids.size())
    return false;
  *instance_id = nodes.ids[node - 1];
  return true;
}

std::vector<std::u16string> PresentChildren(std::u16string_view instance_id) {
  const std::vector<DeviceNode> present = ListPresentDevices();
  const bool root = EqualsNoCase(instance_id, kDeviceTreeRoot);
  std::vector<std::u16string> children;
  for (const DeviceNode& node : present) {
    const std::u16string parent = ParentOf(node.instance_id);
    bool named_present = false;
    for (const DeviceNode& other : present)
      named_present = named_present || (!parent.empty() && EqualsNoCase(other.instance_id, parent));
    if (root ? !named_present : (named_present && EqualsNoCase(parent, instance_id)))
      children.push_back(node.instance_id);
  }
  return children;
}

}  // namespace zr
