/*
 * Serves device queries out of the Enum tree in HKLM, keeping no node data here between calls. A
 * thread first raises its COM count. Create then checks that count and the armed switch and marks
 * the object valid, and the methods that query, read or delete refuse an object not so marked.
 * Instance ids link the steps: Query returns them and NodePath turns one back into a key path.
 */
#include "platform/devices/function_discovery.h"

#include "platform/base/win_error.h"
#include "platform/devices/device_tree.h"
#include "platform/devices/pnp_registry.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr {
namespace {

thread_local int com_depth = 0;

std::u16string NodePath(std::u16string_view id) {
  return u"SYSTEM\\CurrentControlSet\\Enum\\" + std::u16string(id);
}

// Packs a Win32 error into an HRESULT by keeping its low 16 bits under 0x8007: ERROR_NOT_FOUND,
// 1168 or 0x490, becomes 0x80070490, the same value as kENotFound. Zero must stay S_OK, or success
// would read as a failure.
int32_t HresultOf(uint32_t error) {
  return error == 0 ? kSOk : static_cast<int32_t>(0x80070000u | (error & 0xFFFF));
}

}  // namespace

int32_t InitializeCom() { return com_depth++ == 0 ? kSOk : kSFalse; }

void UninitializeCom() {
  // A surplus call must not take the count below zero: at -1, Create would pass its check for zero
  // and the next InitializeCom would return S_FALSE.
  if (com_depth > 0) --com_depth;
}

int32_t FunctionDiscovery::Create(FunctionDiscovery* out) {
  // Cleared first, so an object that was valid before a failed Create doesn't stay usable.
  out->valid_ = false;
  if (com_depth == 0) return kCoEUninitialized;
  if (ArmedSetting(RegKey(RegRoot::kLocalMachine), u"fdproxy", u"Unavailable") != 0) return kRegdbEClassNotReg;
  out->valid_ = true;
  return kSOk;
}

int32_t FunctionDiscovery::Query(std::u16string_view category, bool not_present,
                                 std::vector<std::u16string>* instances) const {
  instances->clear();
  if (!valid_ || !EqualsNoCase(category, kPnpCategory)) return kEInvalidArg;
  *instances = ListDeviceNodes(RegKey(RegRoot::kLocalMachine), !not_present);
  return kSOk;
}

int32_t FunctionDiscovery::OpenPropertyStore(std::u16string_view instance_id, std::vector<StoreProperty>* store) const {
  store->clear();
  if (!valid_) return kEInvalidArg;
  RegKey node;
  if (RegKey(RegRoot::kLocalMachine).Open(NodePath(instance_id), kKeyRead, &node) != 0) return HresultOf(ERROR_NOT_FOUND);
  for (const DevPropKey& key : {kDevPKeyInstanceId, kDevPKeyParent, kDevPKeyChildren}) {
    // The vector flag compares the pid alone, so another key added to this list with the
    // children's pid would be marked a vector too.
    StoreProperty property{key.guid, key.pid, key.pid == kDevPKeyChildren.pid, {}};
    // A key that can't be read is left out of the store and doesn't fail the call.
    if (ReadDevicePropertyKey(u"", instance_id, key, &property.texts) == 0) store->push_back(std::move(property));
  }
  RegKey properties;
  if (node.Open(u"Properties", kKeyRead, &properties) != 0) return kSOk;
  for (const std::u16string& guid : SubkeyNames(properties)) {
    RegKey guid_key;
    if (properties.Open(guid, kKeyRead, &guid_key) != 0) continue;
    for (const std::u16string& pid_text : SubkeyNames(guid_key)) {
      uint32_t pid = 0;
      for (char16_t c : pid_text) {
        const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10 : 0;
        // Subkey names are hexadecimal pids, built up digit by digit: "001A" gives 1 * 16 + 10 =
        // 26.
        pid = pid * 16 + static_cast<uint32_t>(digit);
      }
      StoreProperty property{guid, pid, false, {}};
      RegKey value_key;
      RegValue value;
      if (guid_key.Open(pid_text, kKeyQueryValue, &value_key) != 0 || value_key.QueryValue(u"", &value) != 0) continue;
      // The value is opened here for its type, which tells a string list from a single string; the
      // texts themselves come from ReadDevicePropertyKey.
      property.vector = value.type == kRegMultiSz;
      if (ReadDevicePropertyKey(u"", instance_id, DevPropKey{guid.c_str(), pid}, &property.texts) == 0)
        store->push_back(std::move(property));
    }
  }
  return kSOk;
}

int32_t FunctionDiscovery::DeleteAssociation(std::u16string_view instance_id) const {
  if (!valid_) return kEInvalidArg;
  RegKey node;
  uint32_t associated = 0;
  // An association stored as 0 counts as none and is left in place, and a node that can't be
  // opened for any reason gives the same result.
  if (RegKey(RegRoot::kLocalMachine).Open(NodePath(instance_id), kKeyAllAccess, &node) != 0 ||
      node.GetDword(u"PnpxAssociation", &associated) != 0 || associated == 0)
    return kENotFound;
  return HresultOf(node.DeleteValue(u"PnpxAssociation"));
}

uint32_t SetPnpxAssociation(std::u16string_view instance_id) {
  RegKey node;
  // Opens the node without creating it, so an unknown instance id returns the Win32 error of the
  // open, not an HRESULT.
  const uint32_t opened = RegKey(RegRoot::kLocalMachine).Open(NodePath(instance_id), kKeyAllAccess, &node);
  return opened != 0 ? opened : node.SetDword(u"PnpxAssociation", 1);
}

bool HasPnpxAssociation(std::u16string_view instance_id) {
  RegKey node;
  uint32_t associated = 0;
  return RegKey(RegRoot::kLocalMachine).Open(NodePath(instance_id), kKeyQueryValue, &node) == 0 &&
         node.GetDword(u"PnpxAssociation", &associated) == 0 && associated != 0;
}

}  // namespace zr
