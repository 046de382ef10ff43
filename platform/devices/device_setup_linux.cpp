/*
 * Implements device setup calls directly on registry keys: a device is a node under the Enum key,
 * and a list is a snapshot of instance ids taken from it. Text properties and list elements both
 * reach a device by turning its instance id into a node path below one machine's key. A device
 * created in a list lives only in memory, with its properties held as pending, until the register
 * function claims its key and writes them out. Its instance id can still change at that moment.
 * Removal deletes the driver key and interface links along with the node, while the list element
 * stays until it is dropped separately.
 */
#include "platform/devices/device_setup.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/win_error.h"
#include "platform/devices/device_properties.h"
#include "platform/devices/device_tree.h"
#include "platform/devices/free_number_step.h"
#include "platform/devices/pnp_registry.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kEnumKey[] = u"SYSTEM\\CurrentControlSet\\Enum";
// Root-enumerated instance numbers run 0000..9999.
constexpr uint32_t kInstanceNumbers = 10000;
constexpr char16_t kClassesKey[] = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";

// Plain concatenation without a check of the id: "ROOT\X\0000" becomes
// "SYSTEM\CurrentControlSet\Enum\ROOT\X\0000". The functions that take an instance id from their
// caller and build a path from it here run ValidInstanceId first.
std::u16string NodePath(std::u16string_view instance_id) {
  return std::u16string(kEnumKey) + u"\\" + std::u16string(instance_id);
}

// Removes the node, its interfaces and its driver key.
uint32_t DeleteNode(const RegKey& hklm, std::u16string_view instance_id) {
  RegKey node;
  if (hklm.Open(NodePath(instance_id), kKeyRead, &node) != ERROR_SUCCESS)
    return ERROR_NO_SUCH_DEVINST;
  // The driver key is named only by this value of the node, so it has to be read and followed
  // before the node goes. A device without a driver skips the step.
  std::u16string driver;
  if (node.GetString(u"Driver", &driver) == ERROR_SUCCESS && !driver.empty())
    hklm.DeleteTree(DriverKeyPath(driver));
  RegKey classes;
  if (hklm.Open(kClassesKey, kKeyAllAccess, &classes) == ERROR_SUCCESS) {
    for (const std::u16string& class_guid : SubkeyNames(classes)) {
      RegKey class_key;
      if (classes.Open(class_guid, kKeyAllAccess, &class_key) != ERROR_SUCCESS)
        continue;
      // Links do not sit below the node, so they are found by their "DeviceInstance" value,
      // compared without regard to case. The class key itself stays, even when its last link is
      // deleted.
      for (const std::u16string& link_name : SubkeyNames(class_key)) {
        RegKey link;
        std::u16string owner;
        if (class_key.Open(link_name, kKeyQueryValue, &link) == ERROR_SUCCESS &&
            link.GetString(u"DeviceInstance", &owner) == ERROR_SUCCESS && EqualsNoCase(owner, instance_id))
          class_key.DeleteTree(link_name);
      }
    }
  }
  // The node goes last and only its own result is returned. A driver key or link that could not be
  // deleted is not reported.
  return hklm.DeleteTree(NodePath(instance_id));
}

// Lower case and padded to at least four digits: 256 gives "0100" and 8194 gives "2002". Reading
// and writing a property must share this form, since it is the name of the subkey.
std::u16string Hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", value);
  return Utf8ToUtf16(text);
}

// Joins byte pairs, low byte first, up to the first zero unit: 41 00 42 00 00 00 gives "AB". Data
// without a terminator is read to its end, and an odd last byte is ignored. Writing the bound as i
// + 1 < size keeps empty data from wrapping the unsigned size.
std::u16string TextOf(const RegValue& value) {
  std::u16string text;
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c == 0)
      break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

uint32_t ReadDevicePropertyKey(std::u16string_view machine, std::u16string_view instance_id, const DevPropKey& key,
                               std::vector<std::u16string>* texts) {
  texts->clear();
  RegKey hklm, node;
  if (uint32_t error = MachineLocalMachineKey(machine, &hklm))
    return error;
  // The id is checked before it becomes part of a path; a malformed id and a missing node give the
  // same error.
  if (!ValidInstanceId(instance_id) || hklm.Open(NodePath(instance_id), kKeyRead, &node) != ERROR_SUCCESS)
    return ERROR_NO_SUCH_DEVINST;
  const std::u16string guid(key.guid);
  if (EqualsNoCase(guid, kDevPKeyInstanceId.guid) && key.pid == kDevPKeyInstanceId.pid) {
    texts->emplace_back(instance_id);
    return ERROR_SUCCESS;
  }
  // Parent and children share one GUID and differ only in the id, 8 against 9, so both halves of
  // the key have to match.
  if (EqualsNoCase(guid, kDevPKeyParent.guid) && key.pid == kDevPKeyParent.pid) {
    std::u16string parent;
    if (node.GetString(u"Parent", &parent) != ERROR_SUCCESS || parent.empty())
      return ERROR_NOT_FOUND;
    texts->push_back(parent);
    return ERROR_SUCCESS;
  }
  // No list of children is stored. Every node of the machine, present or not, is opened and its
  // "Parent" compared, so the cost grows with the whole tree and not with the number of children.
  if (EqualsNoCase(guid, kDevPKeyChildren.guid) && key.pid == kDevPKeyChildren.pid) {
    for (const std::u16string& id : ListDeviceNodes(hklm, false)) {
      RegKey child;
      std::u16string parent;
      if (hklm.Open(NodePath(id), kKeyQueryValue, &child) == ERROR_SUCCESS &&
          child.GetString(u"Parent", &parent) == ERROR_SUCCESS && EqualsNoCase(parent, instance_id))
        texts->push_back(id);
    }
    return texts->empty() ? ERROR_NOT_FOUND : ERROR_SUCCESS;
  }
  RegKey property;
  RegValue value;
  if (node.Open(u"Properties\\" + guid + u"\\" + Hex4(key.pid), kKeyQueryValue, &property) != ERROR_SUCCESS ||
      property.QueryValue(u"", &value) != ERROR_SUCCESS)
    return ERROR_NOT_FOUND;
  // The stored type decides how many texts come back. A value that is neither a string nor a
  // string list counts as a property the device does not have.
  if (value.type == kRegMultiSz)
    *texts = ParseMultiString(value.data.data(), value.data.size());
  else if (value.type == kRegSz || value.type == kRegExpandSz)
    texts->push_back(TextOf(value));
  else
    return ERROR_NOT_FOUND;
  return ERROR_SUCCESS;
}

uint32_t WriteDevicePropertyKey(std::u16string_view machine, std::u16string_view instance_id, const DevPropKey& key,
                                const std::vector<std::u16string>& texts) {
  RegKey hklm, node, property;
  if (uint32_t error = MachineLocalMachineKey(machine, &hklm))
    return error;
  // The node is opened, not created, so writing a property cannot bring a device into being; only
  // the keys below "Properties" are made on demand.
  if (!ValidInstanceId(instance_id) || hklm.Open(NodePath(instance_id), kKeyAllAccess, &node) != ERROR_SUCCESS)
    return ERROR_NO_SUCH_DEVINST;
  if (uint32_t error = node.Create(u"Properties\\" + std::u16string(key.guid) + u"\\" + Hex4(key.pid),
                                   kKeyAllAccess, &property))
    return error;
  // Exactly one text is stored as a string; none or several become a string list.
  if (texts.size() == 1)
    return property.SetString(u"", texts.front());
  return property.SetMultiString(u"", texts);
}

RegValue DeviceTextValue(std::u16string_view text, uint32_t type) {
  RegValue value;
  value.type = type;
  for (char16_t c : text) {
    value.data.push_back(static_cast<uint8_t>(c & 0xFF));
    value.data.push_back(static_cast<uint8_t>(c >> 8));
  }
  // A string ends in one zero unit, a list in two: the text's own and the list's. "AB" takes 6
  // bytes as REG_SZ and 8 as REG_MULTI_SZ.
  value.data.insert(value.data.end(), type == kRegMultiSz ? 4 : 2, 0);
  return value;
}

// Any type other than a string list is read as one text, so the result then has exactly one entry,
// which may be empty.
std::vector<std::u16string> DeviceValueTexts(const RegValue& value) {
  if (value.type == kRegMultiSz) return ParseMultiString(value.data.data(), value.data.size());
  return {TextOf(value)};
}

// Only the child's node is written. ReadDevicePropertyKey derives the children from these values,
// so the parent needs no matching update.
uint32_t SetDeviceParent(std::u16string_view instance_id, std::u16string_view parent_id) {
  return SetDeviceProperty(instance_id, u"Parent", parent_id);
}

// --- DeviceInfoList ---

DeviceInfoList::~DeviceInfoList() = default;

uint32_t DeviceInfoList::Open(std::u16string_view machine, std::u16string_view class_guid,
                              std::u16string_view enumerator, uint32_t flags,
                              std::unique_ptr<DeviceInfoList>* out) {
  out->reset();
  if ((flags & DIGCF_ALLCLASSES) == 0 && class_guid.empty())
    return ERROR_INVALID_PARAMETER;
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<DeviceInfoList> list(new DeviceInfoList());
  if (uint32_t error = MachineLocalMachineKey(machine, &list->hklm_))
    return error;
  list->machine_ = machine;
  // With DIGCF_ALLCLASSES a given class GUID is dropped: it then neither filters the nodes below
  // nor serves as the default class of devices created in this list.
  list->class_guid_ = (flags & DIGCF_ALLCLASSES) ? std::u16string() : std::u16string(class_guid);
  for (std::u16string& id : ListDeviceNodes(list->hklm_, (flags & DIGCF_PRESENT) != 0)) {
    // The enumerator is the part before the first backslash, "USB" for "USB\VID_F5A1\5".
    if (!enumerator.empty() && !EqualsNoCase(id.substr(0, id.find(u'\\')), enumerator))
      continue;
    if (!list->class_guid_.empty()) {
      RegKey node;
      std::u16string guid;
      // A node without a "ClassGUID" value belongs to no class and is left out of a class list.
      if (list->hklm_.Open(NodePath(id), kKeyQueryValue, &node) != ERROR_SUCCESS ||
          node.GetString(u"ClassGUID", &guid) != ERROR_SUCCESS || !EqualsNoCase(guid, list->class_guid_))
        continue;
    }
    // The element starts as registered, with its node key closed; NodeKey opens it on first use.
    // The id is moved out of the listing only now, after the filters have read it.
    Element element;
    element.instance_id = std::move(id);
    list->elements_.push_back(std::move(element));
  }
  *out = std::move(list);
  return ERROR_SUCCESS;
}

uint32_t DeviceInfoList::CreateEmpty(std::u16string_view class_guid, std::u16string_view machine,
                                     std::unique_ptr<DeviceInfoList>* out) {
  out->reset();
  std::unique_ptr<DeviceInfoList> list(new DeviceInfoList());
  if (uint32_t error = MachineLocalMachineKey(machine, &list->hklm_))
    return error;
  list->machine_ = machine;
  // Kept as the default class: a device created without its own class GUID gets this one when it
  // is registered.
  list->class_guid_ = class_guid;
  *out = std::move(list);
  return ERROR_SUCCESS;
}

// The pointer goes into the vector, so it must not be kept across CreateDevice or DeleteInfo,
// which can move the elements.
const DeviceInfoList::Element* DeviceInfoList::At(size_t index) const {
  return index < elements_.size() ? &elements_[index] : nullptr;
}

uint32_t DeviceInfoList::InstanceId(size_t index, std::u16string* out) const {
  const Element* element = At(index);
  if (element == nullptr)
    return ERROR_NO_MORE_ITEMS;
  *out = element->instance_id;
  return ERROR_SUCCESS;
}

// Opens the node once and hands out the kept key afterwards. The requested access is not used:
// full access is tried first so that one key serves later reads and writes, and read access is the
// fallback for a caller without write rights. A write through such a fallback key then fails at
// the write itself.
uint32_t DeviceInfoList::NodeKey(const Element& element, uint32_t /*access*/, RegKey* out) const {
  if (!element.registered)
    return ERROR_NO_SUCH_DEVINST;
  if (!element.node.valid() &&
      hklm_.Open(NodePath(element.instance_id), kKeyAllAccess, &element.node) != ERROR_SUCCESS &&
      hklm_.Open(NodePath(element.instance_id), kKeyRead, &element.node) != ERROR_SUCCESS)
    return ERROR_NO_SUCH_DEVINST;
  *out = element.node;
  return ERROR_SUCCESS;
}

uint32_t DeviceInfoList::GetRegistryProperty(size_t index, uint32_t property, RegValue* out) const {
  const Element* element = At(index);
  if (element == nullptr)
    return ERROR_NO_MORE_ITEMS;
  // Taken from the instance id and not from a stored value, so it also works for a device that is
  // not registered yet.
  if (property == kSpdrpEnumeratorName) {
    const std::u16string bus = element->instance_id.substr(0, element->instance_id.find(u'\\'));
    out->type = kRegSz;
    out->data.clear();
    for (char16_t c : bus) {
      out->data.push_back(static_cast<uint8_t>(c & 0xFF));
      out->data.push_back(static_cast<uint8_t>(c >> 8));
    }
    out->data.push_back(0);
    out->data.push_back(0);
    return ERROR_SUCCESS;
  }
  const char16_t* name = DevicePropertyValueName(property);
  if (name == nullptr)
    return ERROR_INVALID_REG_PROPERTY;
  // Before registration there is no node to ask; only properties set through SetRegistryProperty
  // are found.
  if (!element->registered) {
    for (const auto& [code, value] : element->pending)
      if (code == property) {
        *out = value;
        return ERROR_SUCCESS;
      }
    return ERROR_INVALID_DATA;
  }
  RegKey node;
  if (uint32_t error = NodeKey(*element, kKeyQueryValue, &node))
    return error;
  return node.QueryValue(name, out) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

uint32_t DeviceInfoList::SetRegistryProperty(size_t index, uint32_t property, const RegValue& value) {
  if (index >= elements_.size())
    return ERROR_NO_MORE_ITEMS;
  Element& element = elements_[index];
  // Unknown codes are turned away before they can become pending. Registration relies on this, as
  // it looks the names up again without a null check.
  const char16_t* name = DevicePropertyValueName(property);
  if (name == nullptr)
    return ERROR_INVALID_REG_PROPERTY;
  if (!element.registered) {
    // Setting a code again replaces its value, so pending holds at most one entry per code.
    for (auto& [code, stored] : element.pending)
      if (code == property) {
        stored = value;
        return ERROR_SUCCESS;
      }
    element.pending.emplace_back(property, value);
    return ERROR_SUCCESS;
  }
  RegKey node;
  if (uint32_t error = NodeKey(element, kKeySetValue, &node))
    return error;
  return node.SetValue(name, value.type, value.data.data(), static_cast<uint32_t>(value.data.size()));
}

uint32_t DeviceInfoList::OpenDevRegKey(size_t index, uint32_t scope, uint32_t which, uint32_t access,
                                       RegKey* out) const {
  const Element* element = At(index);
  if (element == nullptr)
    return ERROR_NO_MORE_ITEMS;
  if (scope != DICS_FLAG_GLOBAL || (which != DIREG_DEV && which != DIREG_DRV))
    return ERROR_INVALID_FLAGS;
  RegKey node;
  // An unregistered device ends here, before the Create below could make keys under an id that has
  // not been claimed.
  if (uint32_t error = NodeKey(*element, kKeyRead, &node))
    return error;
  const bool writing = (access & (kKeySetValue | kKeyCreateSubKey)) != 0;
  if (which == DIREG_DEV) {
    if (writing)
      return hklm_.Create(NodePath(element->instance_id) + u"\\Device Parameters", access, out);
    return hklm_.Open(NodePath(element->instance_id) + u"\\Device Parameters", access, out) == ERROR_SUCCESS
               ? ERROR_SUCCESS
               : ERROR_INVALID_DATA;
  }
  std::u16string driver;
  if (node.GetString(u"Driver", &driver) != ERROR_SUCCESS || driver.empty())
    return ERROR_INVALID_DATA;
  return hklm_.Open(DriverKeyPath(driver), access, out) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// The first instance id "<prefix>NNNN" from `first` on that no device of the machine has and no
// element of the list holds; empty when all are taken.
std::u16string DeviceInfoList::FreeInstanceId(std::u16string_view prefix, uint32_t first) const {
  // Each number is looked up below the key of the prefix's nodes, opened once: through the local
  // machine's key every lookup would open and check the store again and walk the whole path.
  RegKey nodes;
  // The prefix ends in a backslash, which is cut off to name the parent key: "ROOT\X\" gives
  // "ROOT\X". The prefix must not be empty, or the size would wrap.
  bool held = hklm_.Open(NodePath(prefix.substr(0, prefix.size() - 1)), kKeyQueryValue, &nodes) == ERROR_SUCCESS;
  FreeNumberStep();
  for (uint32_t number = first; number < kInstanceNumbers; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", number);
    const std::u16string id = std::u16string(prefix) + Utf8ToUtf16(digits);
    RegKey existing;
    // Without a held parent key the error is set to one that forces the lookup by full path below.
    uint32_t found = held ? nodes.Open(Utf8ToUtf16(digits), kKeyQueryValue, &existing) : ERROR_KEY_DELETED;
    // Only a key of nodes that is still there can say a number is free: once another program has
    // removed or replaced it, every number is looked up from the machine's key again.
    if (found != ERROR_SUCCESS && found != ERROR_FILE_NOT_FOUND) {
      held = false;
      found = hklm_.Open(NodePath(id), kKeyQueryValue, &existing);
    }
    bool taken = found == ERROR_SUCCESS;
    // Devices created in this list but not registered have no node yet, so their ids are compared
    // too. Two creations in a row under an unused name thus get 0000 and 0001.
    for (const Element& other : elements_)
      taken = taken || EqualsNoCase(other.instance_id, id);
    if (!taken)
      return id;
  }
  return {};
}

// Makes the node of a device being registered. Its key is made in one step of the store and only
// where none was: another program may have registered the same id since the device was put in
// the list. A picked number then moves on to the next free one; a named device already exists.
uint32_t DeviceInfoList::ClaimNode(Element* element, RegKey* node) const {
  for (;;) {
    bool created = false;
    if (uint32_t error = hklm_.Create(NodePath(element->instance_id), kKeyAllAccess, node, &created))
      return error;
    // Create also succeeds on a key that was already there; only this flag tells a claimed node
    // from another device's. In the second case the key is let go before anything is written to
    // it.
    if (created)
      return ERROR_SUCCESS;
    *node = RegKey();
    if (element->generated_prefix.empty())
      return ERROR_DEVINST_ALREADY_EXISTS;
    const std::u16string_view number =
        std::u16string_view(element->instance_id).substr(element->generated_prefix.size());
    // Base 10 is given because of the leading zeros, which would otherwise read as octal. For
    // "ROOT\X\0010" the number is 10 and the search goes on from 11. It rises on each turn, so the
    // loop ends at the latest after 9999, when no id is left.
    const uint32_t taken = static_cast<uint32_t>(std::strtoul(Utf16ToUtf8(number).c_str(), nullptr, 10));
    std::u16string next = FreeInstanceId(element->generated_prefix, taken + 1);
    if (next.empty())
      return ERROR_DEVINST_ALREADY_EXISTS;
    element->instance_id = std::move(next);
  }
}

uint32_t DeviceInfoList::CreateDevice(std::u16string_view name, std::u16string_view class_guid,
                                      std::u16string_view description, uint32_t flags, size_t* index) {
  if (name.empty())
    return ERROR_INVALID_DEVINST_NAME;
  Element element;
  // Overrides the default of true, which suits only elements read from the tree.
  element.registered = false;
  element.class_guid = class_guid;
  element.description = description;
  if (flags & DICD_GENERATE_ID) {
    // The name becomes the single middle part of the id, so a backslash would add a level.
    if (name.find(u'\\') != std::u16string_view::npos)
      return ERROR_INVALID_DEVINST_NAME;
    element.generated_prefix = u"ROOT\\" + ToUpper(name) + u"\\";
    // The number is picked, not reserved: nothing is written here, and ClaimNode settles it at
    // registration.
    element.instance_id = FreeInstanceId(element.generated_prefix, 0);
    if (element.instance_id.empty())
      return ERROR_DEVINST_ALREADY_EXISTS;
  } else {
    if (!ValidInstanceId(name))
      return ERROR_INVALID_DEVINST_NAME;
    RegKey existing;
    if (hklm_.Open(NodePath(name), kKeyQueryValue, &existing) == ERROR_SUCCESS)
      return ERROR_DEVINST_ALREADY_EXISTS;
    element.instance_id = name;
  }
  elements_.push_back(std::move(element));
  *index = elements_.size() - 1;
  return ERROR_SUCCESS;
}

uint32_t DeviceInfoList::CallClassInstaller(uint32_t function, size_t index) {
  if (index >= elements_.size())
    return ERROR_NO_MORE_ITEMS;
  Element& element = elements_[index];
  if (function == DIF_REGISTERDEVICE) {
    if (element.registered)
      return ERROR_DEVINST_ALREADY_EXISTS;
    // The armed error is looked up before the node is claimed, so a refused registration leaves
    // the registry and the element unchanged and can be tried again.
    if (uint32_t fault = ArmedSetting(hklm_, u"setupapi", u"DIF_REGISTERDEVICE"))
      return fault;
    RegKey node, control;
    // This can change the element's instance id, so a caller that read a generated id earlier must
    // ask InstanceId again after registering.
    if (uint32_t error = ClaimNode(&element, &node))
      return error;
    const std::u16string guid = element.class_guid.empty() ? class_guid_ : element.class_guid;
    if (!guid.empty()) {
      node.SetString(u"ClassGUID", guid);
      RegKey class_key;
      std::u16string class_name;
      // The class name is copied only if the class key has one; otherwise the node carries the
      // GUID alone.
      if (hklm_.Open(u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + guid, kKeyQueryValue, &class_key) ==
              ERROR_SUCCESS &&
          class_key.GetString(u"Class", &class_name) == ERROR_SUCCESS)
        node.SetString(u"Class", class_name);
    }
    if (!element.description.empty())
      node.SetString(u"DeviceDesc", element.description);
    // Written after the class and description, so a pending property with the same value name
    // replaces what was just stored.
    for (const auto& [code, value] : element.pending)
      node.SetValue(DevicePropertyValueName(code), value.type, value.data.data(),
                    static_cast<uint32_t>(value.data.size()));
    element.pending.clear();
    // The device tree reads presence from this subkey. "Permanent" = 1 keeps the device present
    // after the registering process ends.
    if (uint32_t error = node.Create(u"Control", kKeyAllAccess, &control))
      return error;
    element.registered = true;
    return control.SetDword(u"Permanent", 1);
  }
  if (function == DIF_REMOVE) {
    if (!element.registered)
      return ERROR_NO_SUCH_DEVINST;
    if (uint32_t fault = ArmedSetting(hklm_, u"setupapi", u"DIF_REMOVE"))
      return fault;
    // The element stays in the list after its node is gone, so other indices do not shift and a
    // caller can remove devices while walking the list.
    return DeleteNode(hklm_, element.instance_id);
  }
  return ERROR_DI_DO_DEFAULT;
}

// Does the same deletion as DIF_REMOVE but does not consult the armed error, so it still works
// when the class installer is set to refuse.
uint32_t DeviceInfoList::RemoveDevice(size_t index) {
  const Element* element = At(index);
  if (element == nullptr)
    return ERROR_NO_MORE_ITEMS;
  if (!element->registered)
    return ERROR_NO_SUCH_DEVINST;
  return DeleteNode(hklm_, element->instance_id);
}

uint32_t DeviceInfoList::DeleteInfo(size_t index) {
  if (index >= elements_.size())
    return ERROR_NO_MORE_ITEMS;
  // Later elements move down by one: after index 1 of three is dropped, the former index 2 is 1. A
  // device not yet registered is lost here with its pending properties, as it exists nowhere else.
  elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
  return ERROR_SUCCESS;
}

}  // namespace zr
