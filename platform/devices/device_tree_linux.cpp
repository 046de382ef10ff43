/*
 * Keeps a device tree in the registry: device nodes under the Enum key, and device interfaces
 * under DeviceClasses that point back to their node by instance id. Whether a device is present is
 * not stored as a flag but worked out from the node's "Control" subkey, which names either a
 * living process or a permanent device. A node has to be created before it can be marked present,
 * given properties or given an interface, since those calls open the existing key. PluggedDevice
 * runs these steps in order and ties the device's presence to an object's lifetime.
 */
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/base/win_error.h"
#include "platform/devices/device_tree.h"
#include "platform/devices/pnp_registry.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kEnumKey[] = u"SYSTEM\\CurrentControlSet\\Enum";
constexpr char16_t kClassesKey[] = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";

// The three parts of an instance id; false unless there are exactly three, none empty.
bool SplitInstanceId(std::u16string_view id, std::u16string parts[3]) {
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    // The last part takes the whole rest of the id. For "USB\VID_1\5" the ends are 3, 9 and 11,
    // which gives "USB", "VID_1" and "5".
    const size_t end = i < 2 ? id.find(u'\\', start) : id.size();
    if (end == std::u16string_view::npos || end == start)
      return false;
    parts[i] = std::u16string(id.substr(start, end - start));
    start = end + 1;
  }
  // A fourth part would have ended up inside the third, so a backslash left there means too many
  // parts.
  return parts[2].find(u'\\') == std::u16string::npos;
}

std::u16string NodeKeyPath(std::u16string_view instance_id) {
  return std::u16string(kEnumKey) + u"\\" + std::u16string(instance_id);
}

// Interface paths are lower case, as the system writes its symbolic links.
std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// The key name of an interface ("##?#USB#VID...#inst#{class}") and its path.
std::u16string LinkName(std::u16string_view instance_id, std::u16string_view class_guid) {
  std::u16string name = u"##?#" + std::u16string(instance_id) + u"#" + std::u16string(class_guid);
  for (char16_t& c : name)
    if (c == u'\\')
      c = u'#';
  return name;
}

std::u16string LinkPath(std::u16string_view instance_id, std::u16string_view class_guid) {
  std::u16string path = Lower(LinkName(instance_id, class_guid));
  return u"\\\\?\\" + path.substr(4);
}

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when
// the process does not exist.
uint64_t ProcessStartTime(uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return 0;
  // Field 2 is the command name in parentheses and may itself hold spaces or ")", so counting
  // starts after the last ")" of the line.
  const size_t close = line.rfind(')');
  if (close == std::string::npos)
    return 0;
  // Skipping ") " makes the state, field 3, the first one read, which is why the index below
  // starts at 3.
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index)
    if (index == 22)
      return std::stoull(field);
  return 0;
}

uint32_t OpenNode(std::u16string_view instance_id, uint32_t access, RegKey* key) {
  std::u16string parts[3];
  // Checked before the path is built: a shorter id such as "USB" would name the key above the
  // devices instead of a node.
  if (!SplitInstanceId(instance_id, parts))
    return ERROR_INVALID_PARAMETER;
  return RegKey(RegRoot::kLocalMachine).Open(NodeKeyPath(instance_id), access, key);
}

}  // namespace

// A process id alone proves nothing, because the system reuses ids. The node counts as present
// only while the process with that id also has the recorded start time, so a device whose process
// ended without unplugging it drops out by itself.
bool IsDeviceNodeKeyPresent(const RegKey& node) {
  RegKey control;
  if (node.Open(u"Control", kKeyQueryValue, &control) != ERROR_SUCCESS)
    return false;
  uint32_t permanent = 0;
  if (control.GetDword(u"Permanent", &permanent) == ERROR_SUCCESS && permanent != 0)
    return true;
  uint32_t pid = 0;
  uint64_t start = 0;
  if (control.GetDword(u"ProcessId", &pid) != ERROR_SUCCESS || control.GetQword(u"ProcessStart", &start) != ERROR_SUCCESS)
    return false;
  // ProcessStartTime gives 0 for a process that is gone, so a stored 0 would match it; the first
  // test rules that out.
  return start != 0 && ProcessStartTime(pid) == start;
}

namespace {

bool NodePresent(const RegKey& node) { return IsDeviceNodeKeyPresent(node); }

}  // namespace

uint32_t CreateDeviceNode(std::u16string_view instance_id, const std::vector<std::u16string>& hardware_ids) {
  std::u16string parts[3];
  if (!SplitInstanceId(instance_id, parts))
    return ERROR_INVALID_PARAMETER;
  RegKey node;
  const uint32_t created = RegKey(RegRoot::kLocalMachine).Create(NodeKeyPath(instance_id), kKeyAllAccess, &node);
  if (created != ERROR_SUCCESS)
    return created;
  return node.SetMultiString(u"HardwareID", hardware_ids);
}

uint32_t RemoveDeviceNode(std::u16string_view instance_id) {
  std::u16string parts[3];
  // Without this check the id "USB" would make the last call delete every node under that
  // enumerator.
  if (!SplitInstanceId(instance_id, parts))
    return ERROR_INVALID_PARAMETER;
  RegKey classes;
  // Interfaces go first, while the id still leads to them. A missing classes key or a failed link
  // deletion does not stop the removal; the result is that of the node's own deletion.
  if (RegKey(RegRoot::kLocalMachine).Open(kClassesKey, kKeyAllAccess, &classes) == ERROR_SUCCESS) {
    for (const std::u16string& class_guid : SubkeyNames(classes)) {
      const std::u16string link = class_guid + u"\\" + LinkName(instance_id, class_guid);
      RegKey probe;
      if (classes.Open(link, kKeyQueryValue, &probe) == ERROR_SUCCESS)
        classes.DeleteTree(link);
    }
  }
  return RegKey(RegRoot::kLocalMachine).DeleteTree(NodeKeyPath(instance_id));
}

uint32_t SetDevicePresent(std::u16string_view instance_id, bool present) {
  RegKey node;
  const uint32_t opened = OpenNode(instance_id, kKeyAllAccess, &node);
  if (opened != ERROR_SUCCESS)
    return opened;
  if (!present) {
    const uint32_t deleted = node.DeleteTree(u"Control");
    // No "Control" key means the device is already absent, so unplugging twice succeeds.
    return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
  }
  RegKey control;
  const uint32_t created = node.Create(u"Control", kKeyAllAccess, &control);
  if (created != ERROR_SUCCESS)
    return created;
  // Presence belongs to the calling process and ends with it. Until the start time is written too,
  // a new "Control" key still reads as absent.
  const uint32_t pid = static_cast<uint32_t>(getpid());
  const uint32_t written = control.SetDword(u"ProcessId", pid);
  return written != ERROR_SUCCESS ? written : control.SetQword(u"ProcessStart", ProcessStartTime(pid));
}

// IsDeviceNodeKeyPresent looks at this mark before any process id, so the device outlives its
// process. SetDevicePresent with false still ends it, as that deletes the whole "Control" key.
uint32_t SetDevicePresentPermanently(std::u16string_view instance_id) {
  RegKey node;
  const uint32_t opened = OpenNode(instance_id, kKeyAllAccess, &node);
  if (opened != ERROR_SUCCESS)
    return opened;
  RegKey control;
  const uint32_t created = node.Create(u"Control", kKeyAllAccess, &control);
  return created != ERROR_SUCCESS ? created : control.SetDword(u"Permanent", 1);
}

bool IsDevicePresent(std::u16string_view instance_id) {
  RegKey node;
  return OpenNode(instance_id, kKeyRead, &node) == ERROR_SUCCESS && NodePresent(node);
}

std::vector<DeviceNode> ListPresentDevices(std::u16string_view enumerator) {
  std::vector<DeviceNode> nodes;
  const RegKey hklm(RegRoot::kLocalMachine);
  for (std::u16string& id : ListDeviceNodes(hklm, true)) {
    // Compares only the part before the first backslash, so "usb" selects "USB\VID_1\5". An empty
    // enumerator selects all.
    if (!enumerator.empty() && !EqualsNoCase(id.substr(0, id.find(u'\\')), enumerator))
      continue;
    RegKey node;
    if (hklm.Open(NodeKeyPath(id), kKeyQueryValue, &node) != ERROR_SUCCESS)
      continue;
    DeviceNode entry;
    // The id is moved out only now, after its last use in the key path above.
    entry.instance_id = std::move(id);
    node.GetMultiString(u"HardwareID", &entry.hardware_ids);
    nodes.push_back(std::move(entry));
  }
  return nodes;
}

uint32_t SetDeviceProperty(std::u16string_view instance_id, std::u16string_view name, std::u16string_view value) {
  RegKey node;
  const uint32_t opened = OpenNode(instance_id, kKeySetValue, &node);
  return opened != ERROR_SUCCESS ? opened : node.SetString(name, value);
}

uint32_t GetDeviceProperty(std::u16string_view instance_id, std::u16string_view name, std::u16string* value) {
  RegKey node;
  const uint32_t opened = OpenNode(instance_id, kKeyQueryValue, &node);
  return opened != ERROR_SUCCESS ? opened : node.GetString(name, value);
}

uint32_t RegisterDeviceInterface(std::u16string_view instance_id, std::u16string_view class_guid,
                                 std::u16string* path) {
  RegKey node;
  // Opened only to make sure the node exists, so no interface is registered for an unknown device.
  const uint32_t opened = OpenNode(instance_id, kKeyRead, &node);
  if (opened != ERROR_SUCCESS)
    return opened;
  RegKey link;
  const std::u16string key = std::u16string(kClassesKey) + u"\\" + std::u16string(class_guid) + u"\\" +
                             LinkName(instance_id, class_guid);
  const uint32_t created = RegKey(RegRoot::kLocalMachine).Create(key, kKeyAllAccess, &link);
  if (created != ERROR_SUCCESS)
    return created;
  const std::u16string link_path = LinkPath(instance_id, class_guid);
  uint32_t written = link.SetString(u"DeviceInstance", instance_id);
  if (written == ERROR_SUCCESS)
    written = link.SetString(u"SymbolicLink", link_path);
  // The caller's path is set only once both values are stored.
  if (written == ERROR_SUCCESS && path != nullptr)
    *path = link_path;
  return written;
}

std::vector<DeviceInterface> ListPresentInterfaces(std::u16string_view class_guid) {
  std::vector<DeviceInterface> interfaces;
  RegKey class_key;
  if (RegKey(RegRoot::kLocalMachine)
          .Open(std::u16string(kClassesKey) + u"\\" + std::u16string(class_guid), kKeyRead, &class_key) !=
      ERROR_SUCCESS)
    return interfaces;
  std::vector<DeviceInterface> registered;
  for (const std::u16string& name : SubkeyNames(class_key)) {
    RegKey link;
    DeviceInterface entry;
    // An entry lacking either value, such as one whose registration stopped halfway, is left out.
    if (class_key.Open(name, kKeyQueryValue, &link) == ERROR_SUCCESS &&
        link.GetString(u"DeviceInstance", &entry.instance_id) == ERROR_SUCCESS &&
        link.GetString(u"SymbolicLink", &entry.path) == ERROR_SUCCESS)
      registered.push_back(std::move(entry));
  }
  // In the order of the present nodes, so interfaces list as their devices do.
  for (const DeviceNode& node : ListPresentDevices())
    for (const DeviceInterface& entry : registered)
      if (EqualsNoCase(entry.instance_id, node.instance_id))
        interfaces.push_back(entry);
  return interfaces;
}

// Finds the device behind an interface path, ignoring the case of A to Z, by searching every
// class. The device need not be present; an empty result means no match.
std::u16string InterfaceInstanceId(std::u16string_view path) {
  const std::u16string wanted = Lower(path);
  RegKey classes;
  if (RegKey(RegRoot::kLocalMachine).Open(kClassesKey, kKeyRead, &classes) != ERROR_SUCCESS)
    return {};
  for (const std::u16string& class_guid : SubkeyNames(classes)) {
    RegKey class_key;
    if (classes.Open(class_guid, kKeyRead, &class_key) != ERROR_SUCCESS)
      continue;
    for (const std::u16string& name : SubkeyNames(class_key)) {
      RegKey link;
      std::u16string link_path, instance_id;
      if (class_key.Open(name, kKeyQueryValue, &link) == ERROR_SUCCESS &&
          link.GetString(u"SymbolicLink", &link_path) == ERROR_SUCCESS && Lower(link_path) == wanted &&
          link.GetString(u"DeviceInstance", &instance_id) == ERROR_SUCCESS)
        return instance_id;
    }
  }
  return {};
}

PluggedDevice::PluggedDevice(std::u16string_view instance_id, const std::vector<std::u16string>& hardware_ids,
                             std::u16string_view class_guid)
    : instance_id_(instance_id) {
  // Each step runs only if the one before succeeded, and error_ keeps the first failure. Presence
  // comes last, so a device that shows up as present already has its interface.
  error_ = CreateDeviceNode(instance_id_, hardware_ids);
  if (error_ == ERROR_SUCCESS && !class_guid.empty())
    error_ = RegisterDeviceInterface(instance_id_, class_guid, &interface_path_);
  if (error_ == ERROR_SUCCESS)
    error_ = SetDevicePresent(instance_id_, true);
}

// Only presence ends here: the node, its properties and its interface stay in the registry.
PluggedDevice::~PluggedDevice() { Unplug(); }

uint32_t PluggedDevice::SetProperty(std::u16string_view name, std::u16string_view value) const {
  return SetDeviceProperty(instance_id_, name, value);
}

void PluggedDevice::Plug() { SetDevicePresent(instance_id_, true); }

void PluggedDevice::Unplug() { SetDevicePresent(instance_id_, false); }

}  // namespace zr
