// The registry stand-in: a tree of keys with typed values, kept in SQLite under the machine root,
// so that every process working on one root sees one registry and a write is whole or absent.
//
// Win32 semantics hold where callers depend on them: operations return a Windows error number
// (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_ACCESS_DENIED for a key
// opened without the right, ERROR_MORE_DATA when a buffer is short, ERROR_NO_MORE_ITEMS at the end
// of an enumeration, ERROR_BAD_NETPATH for an unreachable computer, ERROR_KEY_DELETED for a handle
// whose key is gone); names compare without regard to case; subkeys enumerate in name order and
// values in the order they were first written.
//
// Views: on a 64-bit machine HKLM\SOFTWARE has a 32-bit view in HKLM\SOFTWARE\WOW6432Node. A call
// reaches the 32-bit view with kKeyWow64_32Key, the 64-bit one with kKeyWow64_64Key, and without
// either the view of the calling process (32-bit only for a process that declared itself 32-bit,
// see sysinfo.h). A 32-bit machine has one view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// The predefined roots, numbered as Windows numbers them so that stored root codes stay meaningful.
enum class RegRoot : uint32_t {
  kClassesRoot = 0x80000000,
  kCurrentUser = 0x80000001,
  kLocalMachine = 0x80000002,
  kUsers = 0x80000003,
  kCurrentConfig = 0x80000005,
};

// Value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// Access rights and view flags of an opened key.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyNotify = 0x0010;
inline constexpr uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr uint32_t kKeyWow64_32Key = 0x0200;
inline constexpr uint32_t kKeyDelete = 0x00010000;
inline constexpr uint32_t kKeyReadControl = 0x00020000;
inline constexpr uint32_t kKeyWriteDac = 0x00040000;
inline constexpr uint32_t kKeyRead = 0x00020019;
inline constexpr uint32_t kKeyWrite = 0x00020006;
inline constexpr uint32_t kKeyAllAccess = 0x000F003F;

// One value: its type and its bytes as stored (texts are UTF-16LE with their terminator).
struct RegValue {
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

// What RegKey::QueryInfo reports; lengths in characters, without terminators.
struct RegKeyInfo {
  uint32_t subkey_count = 0;
  uint32_t max_subkey_length = 0;
  uint32_t value_count = 0;
  uint32_t max_value_name_length = 0;
  uint32_t max_value_bytes = 0;
};

// An open key. Copies refer to the same open key; the key closes with its last copy.
// A default-constructed RegKey is closed; every operation on it gives ERROR_INVALID_HANDLE.
class ZR_VISIBLE RegKey {
 public:
  RegKey();
  // A predefined root of this computer, bound to the machine root current at each call.
  RegKey(RegRoot root);  // NOLINT: converts like a predefined handle
  ~RegKey();
  RegKey(const RegKey&);
  RegKey& operator=(const RegKey&);

  // The root of another computer's registry (or this one's when the name is empty or names this
  // computer). ERROR_BAD_NETPATH when the computer is unknown or its "RemoteRegistry" service is
  // not running; ERROR_INVALID_HANDLE for roots other than HKLM and HKU on another computer.
  static uint32_t Connect(std::u16string_view computer, RegRoot root, RegKey* out);

  // Opens an existing subkey ("" opens this key again with the new access).
  uint32_t Open(std::u16string_view subkey, uint32_t access, RegKey* out) const;
  // Opens or creates a subkey with every missing key on its path; `created` tells which.
  uint32_t Create(std::u16string_view subkey, uint32_t access, RegKey* out, bool* created = nullptr) const;

  // The value's type and bytes; "" is the key's default value.
  uint32_t QueryValue(std::u16string_view name, RegValue* out) const;
  // The Win32 buffer form: with `data` null only the size is reported; a short buffer gives
  // ERROR_MORE_DATA with `size` set to the bytes needed.
  uint32_t QueryValue(std::u16string_view name, uint32_t* type, void* data, uint32_t* size) const;
  uint32_t SetValue(std::u16string_view name, uint32_t type, const void* data, uint32_t size) const;
  uint32_t DeleteValue(std::u16string_view name) const;
  // Reads the value and writes back what `change` made of it as one step: the store's own write
  // transaction is held across both, so no writer of this or another process comes between (one
  // that holds it is waited for a bounded time). `change` gets the value as stored (type kRegNone
  // and no bytes when there is none) and answers ERROR_SUCCESS to have it written, or any other
  // code, which leaves the value as it was and is answered. It must not call the registry.
  // Needs kKeyQueryValue and kKeySetValue.
  uint32_t ChangeValue(std::u16string_view name,
                       const std::function<uint32_t(RegValue* value)>& change) const;

  // Typed helpers over QueryValue/SetValue. GetString accepts REG_SZ and REG_EXPAND_SZ (without
  // expanding), GetDword REG_DWORD; a value of another type gives ERROR_INVALID_DATA.
  uint32_t SetString(std::u16string_view name, std::u16string_view text, uint32_t type = kRegSz) const;
  uint32_t SetDword(std::u16string_view name, uint32_t number) const;
  uint32_t SetQword(std::u16string_view name, uint64_t number) const;
  uint32_t SetMultiString(std::u16string_view name, const std::vector<std::u16string>& texts) const;
  uint32_t GetString(std::u16string_view name, std::u16string* out) const;
  uint32_t GetDword(std::u16string_view name, uint32_t* out) const;
  uint32_t GetQword(std::u16string_view name, uint64_t* out) const;
  uint32_t GetMultiString(std::u16string_view name, std::vector<std::u16string>* out) const;

  // The subkey or value at `index`; ERROR_NO_MORE_ITEMS past the end.
  uint32_t EnumKey(uint32_t index, std::u16string* name) const;
  uint32_t EnumValue(uint32_t index, std::u16string* name, RegValue* value = nullptr) const;
  uint32_t QueryInfo(RegKeyInfo* info) const;

  // Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED otherwise), in the view
  // named by `view_flags` (kKeyWow64_32Key, kKeyWow64_64Key or 0).
  uint32_t DeleteKey(std::u16string_view subkey, uint32_t view_flags = 0) const;
  // Deletes a subkey with everything below it, in one step; "" deletes what is below this key.
  uint32_t DeleteTree(std::u16string_view subkey) const;

  // The key's security descriptor, kept as text (SDDL) and handed back as written. A key that
  // never got one reports its nearest ancestor's, or the machine default.
  uint32_t GetSecurity(std::u16string* sddl) const;
  uint32_t SetSecurity(std::u16string_view sddl) const;

  bool valid() const { return handle_ != nullptr; }
  // The key's full path as the registry stores it ("HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\X").
  std::u16string path() const;

  struct Handle;

 private:
  friend RegKey MachineRegistryKey(const std::filesystem::path& root, RegRoot root_key);
  explicit RegKey(std::shared_ptr<const Handle> handle);
  std::shared_ptr<const Handle> handle_;
};

// The names of a key's subkeys, in the registry's order; none when the key cannot list them.
ZR_VISIBLE std::vector<std::u16string> SubkeyNames(const RegKey& key);

// REG_SZ bytes of a text: UTF-16LE with its terminator.
ZR_VISIBLE std::vector<uint8_t> TextBytes(std::u16string_view text);
// REG_MULTI_SZ bytes from texts (each terminated, plus a final terminator) and back. Parsing
// stops at the first empty text, as Windows readers do, and tolerates a missing final terminator.
ZR_VISIBLE std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& texts);
ZR_VISIBLE std::vector<std::u16string> ParseMultiString(const uint8_t* data, size_t size);

}  // namespace zr
