// The registry utilities of the installer programs. Each operation works on the local machine or,
// given a computer name, on that computer's registry; the "Local" forms take a root (a predefined
// root or one from ConnectRegistry) instead. On a 64-bit machine a 32-bit installer reaches the
// 64-bit view unless its access mask asks for kKeyWow64_32Key. Failures are logged and reported by
// the result; nothing is thrown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace zr::installer {

using zr::RegKey;
using zr::RegRoot;

inline constexpr size_t kRegNameSlot = 260;  // characters of one slot of a name list
using RegNameSlot = char16_t[kRegNameSlot];

// True when this 32-bit program runs on 64-bit Windows.
bool IsRunningOnWow64();
// Adds kKeyWow64_64Key under WOW64 unless the mask asks for the 32-bit view.
uint32_t ApplyViewRule(uint32_t access);

// The predefined `root` of the local machine (null or empty name); else the remote root, starting the
// computer's "RemoteRegistry" service and trying once more after 5 s when the first attempt gives
// ERROR_BAD_NETPATH. An invalid RegKey when the computer cannot be reached.
RegKey ConnectRegistry(const char16_t* machine, RegRoot root);

int SetRegValueLongLocal(const RegKey& root, const char16_t* subkey, const char16_t* name, uint32_t value,
                         uint32_t access);
uint32_t GetRegValueLongLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                              uint32_t fallback, uint32_t access);
// Bytes read (whatever the type); 0 on failure. With no buffer, the value's size.
uint32_t GetRegValueBinaryLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                                void* buffer, uint32_t size, uint32_t access);
// Writes the bytes with type REG_MULTI_SZ, as the installers always have.
int SetRegValueBinaryLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                           const void* bytes, uint32_t count, uint32_t access);
int SetRegValueLongWLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                          const char16_t* text, uint32_t access);
// The value's size in bytes and its text in `out` (260 characters); 0 and an empty `out` when it
// cannot be read or does not fit.
uint32_t GetRegValueStringLocal(const RegKey& root, const char16_t* subkey, const char16_t* name,
                                char16_t out[kRegNameSlot], uint32_t access);
uint32_t GetEnumRegValueCountLocal(const RegKey& root, const char16_t* subkey, uint32_t access);
uint32_t GetEnumRegValuesLocal(const RegKey& root, const char16_t* subkey, RegNameSlot* names, uint32_t count,
                               uint32_t access);
uint32_t GetEnumRegSubkeyCountLocal(const RegKey& root, const char16_t* subkey, uint32_t access);
uint32_t GetEnumRegSubkeysLocal(const RegKey& root, const char16_t* subkey, RegNameSlot* names,
                                uint32_t count, uint32_t access);
// Every subkey name of `subkey`, whole (no slot limits their length), in the registry's order; none
// when the key cannot be opened with `access`, which is logged under `operation` when one is given.
std::vector<std::u16string> SubkeyNamesOf(const RegKey& root, const char16_t* subkey, uint32_t access,
                                          const char16_t* operation = nullptr);
int RemoveRegValueLocal(const RegKey& root, const char16_t* subkey, const char16_t* name);
// Removes the key with everything below it; 1 when the key itself was deleted.
int RemoveRegKeyLocal(const RegKey& root, const char16_t* subkey, uint32_t access, uint32_t nested_access);
int RegKeyExistsLocal(const RegKey& root, const char16_t* subkey);

// The same operations on a computer by name (null or empty: this one).
int SetRegValueLong(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name,
                    uint32_t value, uint32_t access);
uint32_t GetRegValueLong(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name,
                         uint32_t fallback, uint32_t access);
uint32_t GetRegValueBinary(const char16_t* machine, RegRoot root, const char16_t* subkey,
                           const char16_t* name, void* buffer, uint32_t size, uint32_t access);
int SetRegValueBinary(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name,
                      const void* bytes, uint32_t count, uint32_t access);
int SetRegValueLongW(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name,
                     const char16_t* text, uint32_t access);
uint32_t GetRegValueString(const char16_t* machine, RegRoot root, const char16_t* subkey,
                           const char16_t* name, char16_t out[kRegNameSlot], uint32_t access);
uint32_t GetEnumRegValueCount(const char16_t* machine, RegRoot root, const char16_t* subkey, uint32_t access);
uint32_t GetEnumRegValues(const char16_t* machine, RegRoot root, const char16_t* subkey, RegNameSlot* names,
                          uint32_t count, uint32_t access);
uint32_t GetEnumRegSubkeyCount(const char16_t* machine, RegRoot root, const char16_t* subkey,
                               uint32_t access);
uint32_t GetEnumRegSubkeys(const char16_t* machine, RegRoot root, const char16_t* subkey, RegNameSlot* names,
                           uint32_t count, uint32_t access);
int RemoveRegValue(const char16_t* machine, RegRoot root, const char16_t* subkey, const char16_t* name);
int RemoveRegKey(const char16_t* machine, RegRoot root, const char16_t* subkey, uint32_t access,
                 uint32_t nested_access);
int RegKeyExists(const char16_t* machine, RegRoot root, const char16_t* subkey);

}  // namespace zr::installer
