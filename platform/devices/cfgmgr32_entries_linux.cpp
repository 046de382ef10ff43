// "cfgmgr32.dll": locating device nodes, walking the tree of present nodes, and re-enumeration,
// which is recorded for tests.
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/devices/device_nodes.h"
#include "platform/devices/device_tree.h"
#include "platform/loader/system_modules.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kRecordedKey[] = u"SOFTWARE\\ZrPlatform\\Recorded\\cfgmgr32";
constexpr char16_t kReenumeratedValue[] = u"Reenumerated";
// Kept in the 64-bit view, so that 32-bit programs and the tests see one record.

bool IsPresentOrRoot(std::u16string_view instance_id) {
  // The root is matched by name first, so it counts as present without a device lookup.
  return EqualsNoCase(instance_id, kDeviceTreeRoot) || IsDevicePresent(instance_id);
}

// A null or empty id means the root of the tree. As in the other entries here, the unnamed flags
// argument is ignored, and the catch-all turns an exception into a status code, because one
// leaving a noexcept function would end the process.
uint32_t LocateDevNodeA(DevInst* node, const char* device_id, uint32_t) noexcept {
  try {
    if (node == nullptr)
      return CR_INVALID_POINTER;
    const std::u16string id = device_id == nullptr || *device_id == 0 ? std::u16string(kDeviceTreeRoot)
                                                                      : AnsiToUtf16(device_id, kCodePageAnsi);
    // Presence has to be checked here: DeviceNodeHandle gives a handle to whatever text it
    // receives.
    if (!IsPresentOrRoot(id))
      return CR_NO_SUCH_DEVNODE;
    *node = DeviceNodeHandle(id);
    return CR_SUCCESS;
  } catch (...) {
    return CR_NO_SUCH_DEVNODE;
  }
}

uint32_t GetDeviceIdA(DevInst node, char* buffer, uint32_t length, uint32_t) noexcept {
  try {
    std::u16string id;
    if (!DeviceNodeId(node, &id))
      return CR_INVALID_DEVNODE;
    if (buffer == nullptr)
      return CR_INVALID_POINTER;
    const std::string ansi = Utf16ToAnsi(id, kCodePageAnsi);
    // The length counts bytes with the terminator: a 10-byte id needs 11, and a length of 10
    // returns CR_BUFFER_SMALL with the buffer unwritten.
    if (ansi.size() + 1 > length)
      return CR_BUFFER_SMALL;
    std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
    return CR_SUCCESS;
  } catch (...) {
    return CR_INVALID_DEVNODE;
  }
}

// Yields only the first child in the tree's order; a caller reaches the others by passing the
// result to GetSibling repeatedly.
uint32_t GetChild(DevInst* child, DevInst node, uint32_t) noexcept {
  try {
    std::u16string id;
    if (child == nullptr)
      return CR_INVALID_POINTER;
    if (!DeviceNodeId(node, &id))
      return CR_INVALID_DEVNODE;
    const std::vector<std::u16string> children = PresentChildren(id);
    if (children.empty())
      return CR_NO_SUCH_DEVNODE;
    *child = DeviceNodeHandle(children.front());
    return CR_SUCCESS;
  } catch (...) {
    return CR_NO_SUCH_DEVNODE;
  }
}

// No sibling links are stored. The parent's list of children is rebuilt on each call and the entry
// after this node is returned: with children A, B, C, asking for B gives C, and asking for C gives
// CR_NO_SUCH_DEVNODE, which ends the walk. A device that comes or goes between two calls can
// therefore change the walk.
uint32_t GetSibling(DevInst* sibling, DevInst node, uint32_t) noexcept {
  try {
    std::u16string id;
    if (sibling == nullptr)
      return CR_INVALID_POINTER;
    if (!DeviceNodeId(node, &id))
      return CR_INVALID_DEVNODE;
    if (EqualsNoCase(id, kDeviceTreeRoot))
      return CR_NO_SUCH_DEVNODE;
    std::u16string parent;
    // Must agree with PresentChildren, which lists a node under the root when its parent is
    // unnamed or not present. Otherwise the node would be missing from the family searched below.
    if (GetDeviceProperty(id, u"Parent", &parent) != 0 || !IsDevicePresent(parent))
      parent = kDeviceTreeRoot;
    const std::vector<std::u16string> family = PresentChildren(parent);
    // The bound leaves out the last entry, which has no successor, and the addition keeps an empty
    // list from wrapping around as size() - 1 would.
    for (size_t i = 0; i + 1 < family.size(); ++i) {
      if (EqualsNoCase(family[i], id)) {
        *sibling = DeviceNodeHandle(family[i + 1]);
        return CR_SUCCESS;
      }
    }
    return CR_NO_SUCH_DEVNODE;
  } catch (...) {
    return CR_NO_SUCH_DEVNODE;
  }
}

// Touches no device: the call only appends the node's id to a multi-string value in the registry,
// which RecordedReenumerations reads back.
uint32_t ReenumerateDevNode(DevInst node, uint32_t) noexcept {
  try {
    std::u16string id;
    if (!DeviceNodeId(node, &id))
      return CR_INVALID_DEVNODE;
    RegKey key;
    if (RegKey(RegRoot::kLocalMachine).Create(kRecordedKey, kKeyAllAccess | kKeyWow64_64Key, &key) !=
        ERROR_SUCCESS)
      return CR_REGISTRY_ERROR;
    // One step, so that two programs asking at once both stay recorded; a node this machine did
    // not record was not re-enumerated, and the caller hears so.
    const uint32_t written = key.ChangeValue(kReenumeratedValue, [&](RegValue* value) {
      // Anything but a multi-string counts as an empty list and is overwritten. Ids are appended
      // without a duplicate check, so two requests for one node leave two entries.
      std::vector<std::u16string> recorded = value->type == kRegMultiSz
                                                 ? ParseMultiString(value->data.data(), value->data.size())
                                                 : std::vector<std::u16string>();
      recorded.push_back(id);
      value->type = kRegMultiSz;
      value->data = MultiStringBytes(recorded);
      return static_cast<uint32_t>(ERROR_SUCCESS);
    });
    return written == ERROR_SUCCESS ? CR_SUCCESS : CR_REGISTRY_ERROR;
  } catch (...) {
    return CR_INVALID_DEVNODE;
  }
}

// Ties the exported names to the functions above. The casts to void* hide the signatures from the
// compiler, so a changed parameter list would still build and break callers at run time.
const SystemModuleRegistrar registrar(u"cfgmgr32.dll",
                                      {
                                          {"CM_Locate_DevNodeA", reinterpret_cast<void*>(&LocateDevNodeA)},
                                          {"CM_Get_Device_IDA", reinterpret_cast<void*>(&GetDeviceIdA)},
                                          {"CM_Get_Child", reinterpret_cast<void*>(&GetChild)},
                                          {"CM_Get_Sibling", reinterpret_cast<void*>(&GetSibling)},
                                          {"CM_Reenumerate_DevNode",
                                           reinterpret_cast<void*>(&ReenumerateDevNode)},
                                      });

}  // namespace

// Gives the ids in the order they were requested, and an empty list when the key can't be opened.
// The view flag must match the one used for writing, or a 32-bit program could look in another
// place.
std::vector<std::u16string> RecordedReenumerations() {
  std::vector<std::u16string> recorded;
  RegKey key;
  if (RegKey(RegRoot::kLocalMachine).Open(kRecordedKey, kKeyRead | kKeyWow64_64Key, &key) == ERROR_SUCCESS)
    key.GetMultiString(kReenumeratedValue, &recorded);
  return recorded;
}

}  // namespace zr
