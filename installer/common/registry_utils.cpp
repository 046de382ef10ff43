/*
 * Reads, writes, lists and removes registry values and keys on this or another computer. The
 * functions taking a machine name get a root from ConnectRegistry and hand it to their Local
 * counterpart, which opens or creates the subkey, does its work and turns errors into trace lines
 * and a plain result such as 0 or the fallback. A failed connection travels on as an invalid root,
 * which the Local functions refuse. Access masks pass through ApplyViewRule, so that a WOW64
 * process works in the 64-bit view unless it asks for the 32-bit one; removing a value uses a
 * fixed mask instead.
 */
#include "installer/common/registry_utils.h"

#include <cstring>
#include <memory>
#include <new>

#include "installer/common/debug_log.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/service/service.h"
#include "platform/sysinfo/sysinfo.h"

namespace zr::installer {
namespace {

// Time given to the remote service between its start request and the second connection attempt.
constexpr uint32_t kRemoteRegistryWaitMs = 5000;
// Names the 64-bit view outright, so value removal does not depend on what kind of process is
// running.
constexpr uint32_t kRemoveValueAccess = kKeyRead | kKeyCreateSubKey | kKeySetValue | kKeyWow64_64Key;

// Null stands for the empty text; as a value name, that is the key's default value.
const char16_t* Text(const char16_t* text) {
  return text ? text : u"";
}

uint32_t OpenKey(const RegKey& root, const char16_t* subkey, uint32_t access, RegKey* out) {
  // Catches the invalid root that a failed ConnectRegistry returns, before it is used.
  if (!root.valid())
    return ERROR_INVALID_HANDLE;
  return root.Open(Text(subkey), ApplyViewRule(access), out);
}

// Used by the setters: a missing subkey is made, where OpenKey would report an error.
uint32_t CreateKey(const RegKey& root, const char16_t* subkey, uint32_t access, RegKey* out) {
  if (!root.valid())
    return ERROR_INVALID_HANDLE;
  return root.Create(Text(subkey), ApplyViewRule(access), out);
}

void LogOpenError(const char16_t* operation, uint32_t error, const char16_t* subkey) {
  DebugLogW(u"%s - Open registry error - %ld for %s\n", operation, static_cast<long>(error), Text(subkey));
}

// Starts "RemoteRegistry" on the computer, as the registry connection does before its retry.
void StartRemoteRegistry(const char16_t* machine) {
  // Failures are just logged; ConnectRegistry waits and tries again whatever happens here.
  ServiceManager manager;
  if (uint32_t error = ServiceManager::Open(machine, kScManagerAllAccess, &manager)) {
    DebugLogW(u"StartService - OpenSCManager error = %d\n", static_cast<int>(error));
    return;
  }
  Service service;
  if (uint32_t error = manager.OpenService(u"RemoteRegistry", kServiceAllAccess, &service)) {
    DebugLogW(u"StartService - OpenService error = %d\n", static_cast<int>(error));
    return;
  }
  if (service.Start() == ERROR_SUCCESS)
    DebugLogW(u"StartService - Control service success\n");
}

// Lists value names or, with `subkeys`, subkey names into fixed slots. The two kinds differ in how
// slots are filled and in what the result counts.
uint32_t EnumNames(const char16_t* operation, const RegKey& root, const char16_t* subkey, RegNameSlot* names,
                   uint32_t count, uint32_t access, bool subkeys) {
  RegKey key;
  if (uint32_t error = OpenKey(root, subkey, access, &key)) {
    LogOpenError(operation, error, subkey);
    return 0;
  }
  uint32_t listed = 0;
  // Null `names` skips the loop, and the result is 0.
  for (uint32_t i = 0; i < count && names; ++i) {
    std::u16string name;
    const uint32_t error = subkeys ? key.EnumKey(i, &name) : key.EnumValue(i, &name);
    if (subkeys) {
      // The subkey of index i goes to slot i; a failed index leaves its slot as it was.
      if (error == ERROR_SUCCESS && name.size() < kRegNameSlot) {
        std::memcpy(names[i], name.c_str(), (name.size() + 1) * sizeof(char16_t));
      }
      // For subkeys the result is the requested count, not the number of slots filled. Asked for 5
      // names of a key with 3 subkeys, it returns 5 and leaves slots 3 and 4 alone, so the caller
      // should clear the slots beforehand.
      listed = count;
      continue;
    }
    // Value names are packed: one that fails or does not fit with its terminator is passed over
    // without a gap, and the result is the number stored.
    if (error != ERROR_SUCCESS || name.size() >= kRegNameSlot)
      continue;
    std::memcpy(names[listed++], name.c_str(), (name.size() + 1) * sizeof(char16_t));
  }
  return listed;
}

// `info` may be used when this returns true; the callers answer 0 otherwise.
bool QueryInfoLogged(const char16_t* operation, const RegKey& root, const char16_t* subkey, uint32_t access,
                     RegKeyInfo* info) {
  RegKey key;
  if (uint32_t error = OpenKey(root, subkey, access, &key)) {
    LogOpenError(operation, error, subkey);
    return false;
  }
  if (uint32_t error = key.QueryInfo(info)) {
    DebugLogW(u"%s - RegQueryInfoKey error - %ld for %s\n", operation, static_cast<long>(error),
              Text(subkey));
    return false;
  }
  return true;
}

}  // namespace

bool IsRunningOnWow64() {
  return IsWow64Process();
}

uint32_t ApplyViewRule(uint32_t access) {
  // An explicit request for the 32-bit view wins. Applying the rule to a mask twice changes
  // nothing more.
  if (IsRunningOnWow64() && !(access & kKeyWow64_32Key))
    access |= kKeyWow64_64Key;
  return access;
}

RegKey ConnectRegistry(const char16_t* machine, RegRoot root) {
  // No name means this computer: the predefined root is used without connecting.
  if (!machine || !*machine)
    return RegKey(root);
  RegKey remote;
  uint32_t error = RegKey::Connect(machine, root, &remote);
  if (error == ERROR_SUCCESS)
    return remote;
  DebugLogW(u"RegConnectRegistry failed - [%s][%ld]\n", machine, static_cast<long>(error));
  // Just this error leads to the service start and a second attempt; others end with an invalid
  // key at once.
  if (error != ERROR_BAD_NETPATH)
    return RegKey();
  DebugLogW(u"  Try to start Remote Registry service\n");
  StartRemoteRegistry(machine);
  // A start request returns before the service is ready for connections. The caller is blocked for
  // these five seconds even if the start failed.
  Sleep(kRemoteRegistryWaitMs);
  error = RegKey::Connect(machine, root, &remote);
  if (error == ERROR_SUCCESS)
    return remote;
  DebugLogW(u"RegConnectRegistry failed - [%s][%ld]\n", machine, static_cast<long>(error));
  return RegKey();
}

// Returns 1 when the value is stored and 0 otherwise; the reason for a failure goes to the trace.
int SetRegValueLongLocal(const RegKey& root, const char16_t* subkey, const char16_t* name, uint32_t value,
                         uint32_t access) {
  RegKey key;
  if (uint32_t error = CreateKey(root, subkey, access, &key)) {
    LogOpenError(u"SetRegValueLong", error, subkey);
    return 0;
  }
  if (uint32_t error = key.SetDword(Text(name), value)) {
    DebugLogW(u"SetRegValueLong - Set value error - %ld for %s\n", static_cast<long>(error), Text(name));
    return 0;
  }
  return 1;
}

uint32_t GetRegValueLongLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                              uint32_t fallback, uint32_t access) {
  RegKey key;
  if (uint32_t error = OpenKey(root, subkey, access, &key)) {
    LogOpenError(u"GetRegValueLong", error, subkey);
    return fallback;
  }
  // Starting from zero keeps the bytes at zero that a value shorter than four bytes does not fill.
  // The type that comes back is not examined.
  uint32_t value = 0, size = sizeof(value), type = 0;
  if (uint32_t error = key.QueryValue(Text(name), &type, &value, &size)) {
    DebugLogW(u"GetRegValueLong - Get value error - %ld for %s\n", static_cast<long>(error), Text(name));
    return fallback;
  }
  return value;
}

uint32_t GetRegValueBinaryLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                                void* buffer, uint32_t size, uint32_t access) {
  RegKey key;
  if (uint32_t error = OpenKey(root, subkey, access, &key)) {
    LogOpenError(u"GetRegValueBinary", error, subkey);
    return 0;
  }
  // A null buffer is paired with size 0, so no room is claimed that does not exist.
  uint32_t type = 0, bytes = buffer ? size : 0;
  if (uint32_t error = key.QueryValue(Text(name), &type, buffer, &bytes)) {
    DebugLogW(u"GetRegValueBinary - Get value error - %ld for %s\n", static_cast<long>(error), Text(name));
    return 0;
  }
  // The number of bytes read. An empty value gives 0 just as a failure does.
  return bytes;
}

int SetRegValueBinaryLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                           const void* bytes, uint32_t count, uint32_t access) {
  RegKey key;
  if (uint32_t error = CreateKey(root, subkey, access, &key)) {
    LogOpenError(u"SetRegValueBinary", error, subkey);
    return 0;
  }
  // The bytes are stored under the multi-string type, and `count` is in bytes, terminators
  // included.
  if (uint32_t error = key.SetValue(Text(name), kRegMultiSz, bytes, count)) {
    DebugLogW(u"SetRegValueBinary - Set value error - %ld for %s\n", static_cast<long>(error), Text(name));
    return 0;
  }
  return 1;
}

// Stores a text, not a number; null `text` is stored as an empty string.
int SetRegValueLongWLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                          const char16_t* text, uint32_t access) {
  RegKey key;
  if (uint32_t error = CreateKey(root, subkey, access, &key)) {
    LogOpenError(u"SetRegValueLongW", error, subkey);
    return 0;
  }
  if (uint32_t error = key.SetString(Text(name), Text(text))) {
    DebugLogW(u"SetRegValueLongW - Set value error - %ld for %s\n", static_cast<long>(error), Text(name));
    return 0;
  }
  return 1;
}

uint32_t GetRegValueStringLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                                char16_t out[kRegNameSlot], uint32_t access) {
  if (out)
    out[0] = 0;
  RegKey key;
  if (uint32_t error = OpenKey(root, subkey, access, &key)) {
    LogOpenError(u"GetRegValueString", error, subkey);
    return 0;
  }
  char16_t buffer[kRegNameSlot] = {};
  uint32_t type = 0, size = sizeof(buffer);
  if (uint32_t error = key.QueryValue(Text(name), &type, buffer, &size)) {
    DebugLogW(u"GetRegValueString - Get value error - %ld for %s\n", static_cast<long>(error), Text(name));
    return 0;
  }
  // A value without its terminator still ends inside the slot.
  buffer[kRegNameSlot - 1] = 0;
  // `size` is in bytes and a character takes two: "ab" stored without a terminator has size 4, so
  // the end goes to index 2.
  if (size / 2 < kRegNameSlot)
    buffer[size / 2] = 0;
  // Copies the whole slot, so `out` must have room for kRegNameSlot characters however short the
  // text is.
  if (out)
    std::memcpy(out, buffer, sizeof(buffer));
  // In bytes, not characters, and as stored: "ab" with its terminator gives 6.
  return size;
}

uint32_t GetEnumRegValueCountLocal(const RegKey& root, const char16_t* subkey, uint32_t access) {
  RegKeyInfo info;
  return QueryInfoLogged(u"GetEnumRegValueCount", root, subkey, access, &info) ? info.value_count : 0;
}

uint32_t GetEnumRegValuesLocal(const RegKey& root, const char16_t* subkey, RegNameSlot* names, uint32_t count,
                               uint32_t access) {
  return EnumNames(u"GetEnumRegValueCount", root, subkey, names, count, access, false);
}

uint32_t GetEnumRegSubkeyCountLocal(const RegKey& root, const char16_t* subkey, uint32_t access) {
  RegKeyInfo info;
  return QueryInfoLogged(u"GetEnumRegSubkeyCount", root, subkey, access, &info) ? info.subkey_count : 0;
}

uint32_t GetEnumRegSubkeysLocal(const RegKey& root, const char16_t* subkey, RegNameSlot* names,
                                uint32_t count, uint32_t access) {
  return EnumNames(u"GetEnumRegSubkeys", root, subkey, names, count, access, true);
}

// A null `operation` keeps a failed open out of the trace. The empty list then looks the same as a
// key without subkeys.
std::vector<std::u16string> SubkeyNamesOf(const RegKey& root, const char16_t* subkey, uint32_t access,
                                          const char16_t* operation) {
  RegKey key;
  if (uint32_t error = OpenKey(root, subkey, access, &key)) {
    if (operation)
      LogOpenError(operation, error, subkey);
    return {};
  }
  return SubkeyNames(key);
}

int RemoveRegValueLocal(const RegKey& root, const char16_t* subkey, const char16_t* name) {
  RegKey key;
  // Checked here because this function opens the key directly; OpenKey would run the mask through
  // ApplyViewRule.
  if (!root.valid())
    return 0;
  if (uint32_t error = root.Open(Text(subkey), kRemoveValueAccess, &key)) {
    LogOpenError(u"RemoveRegValue", error, subkey);
    return 0;
  }
  if (uint32_t error = key.DeleteValue(Text(name))) {
    DebugLogW(u"RemoveRegValue - remove registry error - %ld for %s\n", static_cast<long>(error), Text(name));
    return 0;
  }
  return 1;
}

namespace {

// Deepest nesting a removal follows: the registry makes no key more than 512 levels below its
// hive's root, so every key it holds lies within 512 levels below the removed one.
constexpr size_t kMaxRemovalDepth = 512;

void RemoveValuesOf(const RegKey& opened) {
  RegKey key;
  RegKeyInfo info;
  // Opens the same key again through an empty subkey, since the handle passed in may have been
  // opened without the right to list values.
  if (OpenKey(opened, u"", kKeyRead, &key) != ERROR_SUCCESS || key.QueryInfo(&info) != ERROR_SUCCESS)
    return;
  std::vector<std::u16string> names;
  // All names are gathered before the first deletion. Deleting while listing would shift the
  // indexes: with value 0 gone, the old value 1 becomes 0 and would be missed.
  for (uint32_t i = 0; i < info.value_count; ++i) {
    std::u16string name;
    if (key.EnumValue(i, &name) == ERROR_SUCCESS)
      names.push_back(std::move(name));
  }
  // A value that cannot be removed is logged and does not stop the others.
  for (const auto& name : names)
    RemoveRegValueLocal(opened, u"", name.c_str());
}

// Removes everything below `top`, depth first, without recursion: a stored name, however long or
// deeply nested, costs a list entry, never a stack frame.
void RemoveSubkeysOf(const RegKey& top, uint32_t nested_access) {
  // One open key on the way down from `top`. Its child names are read up front, so deleting
  // children does not disturb the listing.
  struct Level {
    RegKey key;
    std::vector<std::u16string> children;
    // Index of the child to enter next; while a child is being worked on, it is the one at next -
    // 1.
    size_t next = 0;
  };
  // The low eight bits of `nested_access` are kept and the view is decided afresh. The open below
  // uses the same expression, so a child is deleted in the view it was opened in.
  const uint32_t view = ApplyViewRule(nested_access & 0xFF) & (kKeyWow64_32Key | kKeyWow64_64Key);
  std::vector<Level> path;
  path.push_back({top, SubkeyNamesOf(top, u"", kKeyRead)});
  while (!path.empty()) {
    Level& level = path.back();
    // The last entry of `path` is the key being worked on. With A below `top` and B and C below A,
    // the removal order is B, C, A.
    if (level.next < level.children.size() && path.size() <= kMaxRemovalDepth) {
      // The index moves on before the open, so a child that cannot be opened is skipped and not
      // tried forever.
      const std::u16string& name = level.children[level.next++];
      DebugLogW(u"RemoveRegKey - [%s]\n", name.c_str());
      RegKey child;
      if (uint32_t error = level.key.Open(name, ApplyViewRule(nested_access & 0xFF), &child)) {
        LogOpenError(u"RemoveRegKey", error, name.c_str());
        continue;
      }
      std::vector<std::u16string> grandchildren = SubkeyNamesOf(child, u"", kKeyRead);
      // Growing the vector may move its levels, so `level` and `name` must not be used after this;
      // the loop starts over and fetches the new last level.
      path.push_back({std::move(child), std::move(grandchildren)});
      continue;
    }
    RemoveValuesOf(level.key);
    const size_t depth = path.size();
    // The level is dropped before its key is deleted by name through the parent. `depth` was taken
    // beforehand, as it tells whether there is a parent.
    path.pop_back();
    // At depth 1 the level was `top` itself, which RemoveRegKeyLocal deletes.
    if (depth > 1) {
      Level& parent = path.back();
      // The result is not looked at: the registry refuses to delete a key that still has subkeys,
      // so a leftover shows when the keys above it are deleted.
      parent.key.DeleteKey(parent.children[parent.next - 1], view);
    }
  }
}

}  // namespace

int RemoveRegKeyLocal(const RegKey& root, const char16_t* subkey, uint32_t access, uint32_t nested_access) {
  DebugLogW(u"RemoveRegKey - [%s]\n", Text(subkey));
  RegKey key;
  if (uint32_t error = OpenKey(root, subkey, access, &key)) {
    LogOpenError(u"RemoveRegKey", error, subkey);
    return 0;
  }
  // Depth first: the subkeys, then the values, then the key itself.
  RemoveSubkeysOf(key, nested_access);
  // The key goes in the view it was opened in, never in the other view's key of the same name.
  const uint32_t view = ApplyViewRule(access) & (kKeyWow64_32Key | kKeyWow64_64Key);
  // Success is judged by this last deletion alone. A subkey left below makes it fail and the
  // result 0, though much may already be gone.
  return root.DeleteKey(Text(subkey), view) == ERROR_SUCCESS ? 1 : 0;
}

// Means "can be opened for reading": a key that exists but denies access gives 0 as well.
int RegKeyExistsLocal(const RegKey& root, const char16_t* subkey) {
  RegKey key;
  return OpenKey(root, subkey, kKeyRead, &key) == ERROR_SUCCESS ? 1 : 0;
}

int SetRegValueLong(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name,
                    uint32_t value, uint32_t access) {
  // The connected root is a temporary that lives until the Local call has returned. The other
  // forwarding functions rely on this too.
  return SetRegValueLongLocal(ConnectRegistry(machine, root), subkey, name, value, access);
}

uint32_t GetRegValueLong(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name,
                         uint32_t fallback, uint32_t access) {
  const RegKey connected = ConnectRegistry(machine, root);
  // Testing here returns the fallback without a second trace line about the open, as the failed
  // connection is already logged.
  return connected.valid() ? GetRegValueLongLocal(connected, subkey, name, fallback, access) : fallback;
}

uint32_t GetRegValueBinary(const char16_t* machine, RegRoot root, const char16_t* subkey,
                           const char16_t* name, void* buffer, uint32_t size, uint32_t access) {
  return GetRegValueBinaryLocal(ConnectRegistry(machine, root), subkey, name, buffer, size, access);
}

int SetRegValueBinary(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name,
                      const void* bytes, uint32_t count, uint32_t access) {
  return SetRegValueBinaryLocal(ConnectRegistry(machine, root), subkey, name, bytes, count, access);
}

int SetRegValueLongW(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name,
                     const char16_t* text, uint32_t access) {
  return SetRegValueLongWLocal(ConnectRegistry(machine, root), subkey, name, text, access);
}

uint32_t GetRegValueString(const char16_t* machine, RegRoot root, const char16_t* subkey,
                           const char16_t* name, char16_t out[kRegNameSlot], uint32_t access) {
  // The Local function empties `out` before it opens anything, so a failed connection leaves an
  // empty string too.
  return GetRegValueStringLocal(ConnectRegistry(machine, root), subkey, name, out, access);
}

uint32_t GetEnumRegValueCount(const char16_t* machine, RegRoot root, const char16_t* subkey,
                              uint32_t access) {
  // A failed connection gives 0, the same as a key without values.
  return GetEnumRegValueCountLocal(ConnectRegistry(machine, root), subkey, access);
}

uint32_t GetEnumRegValues(const char16_t* machine, RegRoot root, const char16_t* subkey, RegNameSlot* names,
                          uint32_t count, uint32_t access) {
  return GetEnumRegValuesLocal(ConnectRegistry(machine, root), subkey, names, count, access);
}

uint32_t GetEnumRegSubkeyCount(const char16_t* machine, RegRoot root, const char16_t* subkey,
                               uint32_t access) {
  return GetEnumRegSubkeyCountLocal(ConnectRegistry(machine, root), subkey, access);
}

uint32_t GetEnumRegSubkeys(const char16_t* machine, RegRoot root, const char16_t* subkey, RegNameSlot* names,
                           uint32_t count, uint32_t access) {
  return GetEnumRegSubkeysLocal(ConnectRegistry(machine, root), subkey, names, count, access);
}

int RemoveRegValue(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name) {
  return RemoveRegValueLocal(ConnectRegistry(machine, root), subkey, name);
}

int RemoveRegKey(const char16_t* machine, RegRoot root, const char16_t* subkey, uint32_t access,
                 uint32_t nested_access) {
  // `access` applies to the named key and `nested_access` to the keys below it.
  return RemoveRegKeyLocal(ConnectRegistry(machine, root), subkey, access, nested_access);
}

int RegKeyExists(const char16_t* machine, RegRoot root, const char16_t* subkey) {
  // An unreachable computer gives 0 just like a missing key, possibly after the wait in
  // ConnectRegistry.
  return RegKeyExistsLocal(ConnectRegistry(machine, root), subkey);
}

}  // namespace zr::installer
