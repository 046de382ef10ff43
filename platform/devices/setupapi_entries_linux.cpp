// "setupapi.dll": lists of the present devices and their registry properties, as programs that
// look for a device by hardware id walk them.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/base/win_error.h"
#include "platform/devices/device_nodes.h"
#include "platform/devices/device_properties.h"
#include "platform/devices/device_tree.h"
#include "platform/loader/system_modules.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// Serves the setupapi.dll calls that programs use to look for a device: make a list, walk it by
// index, read registry properties of an entry, destroy the list. GetClassDevs takes a snapshot of
// instance ids, records the list in a shared table of open lists and hands out its address as the
// handle. The later calls check the handle against that table before they touch the list.
// EnumDeviceInfo stores the entry's index in the caller's record, and the property calls read it
// back, so a record belongs with the list that filled it. The registrar at the end ties the
// exported names to these functions.
constexpr uint32_t kDigcfAllClasses = 0x4;

// Filled once by GetClassDevs and not changed afterwards, so an index given out by EnumDeviceInfo
// keeps naming the same device until the list is destroyed.
struct DeviceList {
  std::vector<std::u16string> instance_ids;
};

// The mutex guards the set of open lists. A pointer is in the set from the end of GetClassDevs
// until DestroyDeviceInfoList removes it.
struct Lists {
  std::mutex mutex;
  std::set<DeviceList*> open;
};

// Allocated on first use and not deleted, so calls that arrive while static objects are being
// destroyed at exit still find a live mutex and set.
Lists& OpenLists() {
  static auto* lists = new Lists;
  return *lists;
}

// The failure value of the list-making calls is -1 (INVALID_HANDLE_VALUE) rather than null, and
// callers compare with that.
DeviceInfoSet Invalid() {
  return reinterpret_cast<DeviceInfoSet>(static_cast<intptr_t>(-1));
}

// The list behind a handle, or null (ERROR_INVALID_HANDLE) for one this module never made.
DeviceList* Find(DeviceInfoSet set) {
  Lists& lists = OpenLists();
  std::lock_guard lock(lists.mutex);
  auto* list = static_cast<DeviceList*>(set);
  // The caller's value is only compared as an address here; it is not dereferenced until it is
  // known to be in the set.
  if (lists.open.count(list) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return list;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" of a GUID record.
std::u16string GuidText(const void* guid) {
  uint8_t b[16];
  std::memcpy(b, guid, sizeof(b));
  char text[40];
  // The first three GUID fields are stored little-endian, so their bytes are printed in reverse:
  // 78 56 34 12 becomes 12345678. The last eight bytes keep their order. The text takes 32 digits,
  // 4 dashes, 2 braces and the terminator, 39 of the 40 chars.
  std::snprintf(text, sizeof(text), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return Utf8ToUtf16(text);
}

DeviceInfoSet GetClassDevs(const void* class_guid, std::u16string_view enumerator, uint32_t flags) {
  // A class GUID is needed unless all classes are asked for; with that flag it is ignored, even
  // when given.
  if (!(flags & kDigcfAllClasses) && class_guid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Invalid();
  }
  // Only present devices are kept in the tree's listing; a list without DIGCF_PRESENT gives them too.
  auto list = std::make_unique<DeviceList>();
  const std::u16string wanted_class = (flags & kDigcfAllClasses) ? std::u16string() : GuidText(class_guid);
  for (const DeviceNode& node : ListPresentDevices(enumerator)) {
    std::u16string node_class;
    // With a class filter, a device whose ClassGUID cannot be read is left out just like one of
    // another class.
    if (!wanted_class.empty() && (GetDeviceProperty(node.instance_id, u"ClassGUID", &node_class) != 0 ||
                                  !EqualsNoCase(node_class, wanted_class)))
      continue;
    list->instance_ids.push_back(node.instance_id);
  }
  Lists& lists = OpenLists();
  std::lock_guard lock(lists.mutex);
  // The unique_ptr still owns the list during the insert, so a throwing insert frees it; ownership
  // passes to the handle only at release().
  lists.open.insert(list.get());
  return list.release();
}

DeviceInfoSet GetClassDevsA(const void* class_guid, const char* enumerator, uint64_t,
                            uint32_t flags) noexcept {
  // Exceptions are turned into an error code here because one that left a noexcept function would
  // end the program.
  try {
    return GetClassDevs(class_guid, enumerator ? AnsiToUtf16(enumerator, kCodePageAnsi) : std::u16string(),
                        flags);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Invalid();
  }
}

DeviceInfoSet GetClassDevsW(const void* class_guid, const char16_t* enumerator, uint64_t,
                            uint32_t flags) noexcept {
  try {
    return GetClassDevs(class_guid, enumerator ? std::u16string(enumerator) : std::u16string(), flags);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Invalid();
  }
}

int32_t EnumDeviceInfo(DeviceInfoSet set, uint32_t index, SpDevInfoData* data) noexcept {
  try {
    DeviceList* list = Find(set);
    if (list == nullptr)
      return 0;
    // The caller must set the record's size field before the call.
    if (data == nullptr || data->size != sizeof(SpDevInfoData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Callers count up from 0 until this error: with three devices, 0 to 2 succeed and 3 ends the
    // walk.
    if (index >= list->instance_ids.size()) {
      SetLastError(ERROR_NO_MORE_ITEMS);
      return 0;
    }
    data->dev_inst = DeviceNodeHandle(list->instance_ids[index]);
    // GetRegistryProperty uses this index to find the device again.
    data->reserved = index;
    return 1;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// The property's bytes for the caller: UTF-16 as stored (W), or each text in the ANSI code page (A).
std::vector<uint8_t> PropertyBytes(const RegValue& value, bool ansi) {
  // Binary and number values are the same for both variants; just the three text types are
  // converted.
  if (!ansi || (value.type != kRegSz && value.type != kRegMultiSz && value.type != kRegExpandSz))
    return value.data;
  std::u16string text(value.data.size() / 2, u'\0');
  std::memcpy(text.data(), value.data.data(), text.size() * 2);
  std::string converted;
  size_t start = 0;
  // Converts piece by piece so that the nulls between the strings survive. "a\0b\0\0" gives "a",
  // "b" and an empty piece, each followed by a null, so the double null at the end is kept. A text
  // stored without a terminator gains one.
  while (start < text.size()) {
    size_t end = text.find(u'\0', start);
    if (end == std::u16string::npos)
      end = text.size();
    converted += Utf16ToAnsi(std::u16string_view(text).substr(start, end - start), kCodePageAnsi);
    converted += '\0';
    start = end + 1;
  }
  return std::vector<uint8_t>(converted.begin(), converted.end());
}

int32_t GetRegistryProperty(DeviceInfoSet set, SpDevInfoData* data, uint32_t property, uint32_t* type,
                            uint8_t* buffer, uint32_t size, uint32_t* required, bool ansi) {
  DeviceList* list = Find(set);
  if (list == nullptr)
    return 0;
  if (data == nullptr || data->reserved >= list->instance_ids.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  RegValue value;
  if (const uint32_t error =
          GetDeviceRegistryProperty(list->instance_ids[data->reserved], property, &value)) {
    SetLastError(error);
    return 0;
  }
  const std::vector<uint8_t> bytes = PropertyBytes(value, ansi);
  if (type)
    *type = value.type;
  // The type and the needed size are written before the buffer check, so a first call with a null
  // buffer learns how much to allocate even though it returns 0.
  if (required)
    *required = static_cast<uint32_t>(bytes.size());
  if (buffer == nullptr || size < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  return 1;
}

int32_t GetRegistryPropertyA(DeviceInfoSet set, SpDevInfoData* data, uint32_t property, uint32_t* type,
                             uint8_t* buffer, uint32_t size, uint32_t* required) noexcept {
  try {
    return GetRegistryProperty(set, data, property, type, buffer, size, required, true);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

int32_t GetRegistryPropertyW(DeviceInfoSet set, SpDevInfoData* data, uint32_t property, uint32_t* type,
                             uint8_t* buffer, uint32_t size, uint32_t* required) noexcept {
  try {
    return GetRegistryProperty(set, data, property, type, buffer, size, required, false);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

int32_t DestroyDeviceInfoList(DeviceInfoSet set) noexcept {
  Lists& lists = OpenLists();
  std::lock_guard lock(lists.mutex);
  auto* list = static_cast<DeviceList*>(set);
  // Erasing first makes a second destroy of the same handle fail here instead of deleting the list
  // twice.
  if (lists.open.erase(list) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  delete list;
  return 1;
}

const SystemModuleRegistrar registrar(
    u"setupapi.dll",
    {
        {"SetupDiGetClassDevsA", reinterpret_cast<void*>(&GetClassDevsA)},
        {"SetupDiGetClassDevsW", reinterpret_cast<void*>(&GetClassDevsW)},
        {"SetupDiEnumDeviceInfo", reinterpret_cast<void*>(&EnumDeviceInfo)},
        {"SetupDiGetDeviceRegistryPropertyA", reinterpret_cast<void*>(&GetRegistryPropertyA)},
        {"SetupDiGetDeviceRegistryPropertyW", reinterpret_cast<void*>(&GetRegistryPropertyW)},
        {"SetupDiDestroyDeviceInfoList", reinterpret_cast<void*>(&DestroyDeviceInfoList)},
    });

}  // namespace

}  // namespace zr
