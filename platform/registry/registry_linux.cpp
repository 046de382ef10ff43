// The registry stand-in on the SQLite store of registry_store.h.
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_internal.h"
#include "platform/registry/registry_protection.h"
#include "platform/registry/registry_store.h"
#include "platform/service/service_state.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/sysinfo/sysinfo_keys.h"
#include "platform/text/text.h"

namespace zr {

using KeyPath = std::vector<std::u16string>;

// An open key in one of two forms. With a store, the handle is fixed to that store and key id for
// good. Without one it names only a predefined root, and Bind looks the store and id up again on
// each call. Handles are shared as const, so copies of a RegKey cannot disturb each other.
struct RegKey::Handle {
  std::shared_ptr<RegistryStore> store;  // null for a predefined root bound at each call
  RegRoot root = RegRoot::kLocalMachine;
  // Read only when `store` is set. Key ids found by a lookup are never 0, because 0 is the answer
  // for a missing key.
  int64_t id = 0;
  // The path after redirection to a view. Resolve builds subkey paths on it, so keys opened from a
  // handle in the 32-bit view stay in that view.
  KeyPath path;
  // The default holds for predefined roots and for keys from MachineRegistryKey, since neither
  // sets it. Open and Create store what the caller asked for.
  uint32_t access = kKeyAllAccess;
};

namespace {

// Counted in UTF-16 units and applied to each name of a path, not to the path as a whole.
constexpr size_t kMaxKeyNameLength = 255;
// The deepest a key may lie below its hive's root (HKEY_LOCAL_MACHINE, HKEY_USERS ...).
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxValueNameLength = 16383;
// The one user of the machine: kCurrentUser is the subkey of HKEY_USERS with this name, so both
// routes reach the same keys.
constexpr char16_t kCurrentUserSid[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr char16_t kDefaultSecurity[] = u"O:BAG:SYD:(A;CI;KA;;;BA)(A;CI;KA;;;SY)(A;CI;KR;;;BU)";

// Two roots are only aliases of places in other hives. A key made under kClassesRoot therefore
// also appears in HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
KeyPath RootPath(RegRoot root) {
  switch (root) {
    case RegRoot::kLocalMachine:
      return {u"HKEY_LOCAL_MACHINE"};
    case RegRoot::kUsers:
      return {u"HKEY_USERS"};
    case RegRoot::kCurrentUser:
      return {u"HKEY_USERS", kCurrentUserSid};
    case RegRoot::kClassesRoot:
      return {u"HKEY_LOCAL_MACHINE", u"SOFTWARE", u"Classes"};
    case RegRoot::kCurrentConfig:
      return {u"HKEY_CURRENT_CONFIG"};
  }
  // A number cast to RegRoot that matches no case ends here; IsKnownRoot relies on the empty path
  // to tell it apart.
  return {};
}

bool IsKnownRoot(RegRoot root) {
  return !RootPath(root).empty();
}

// Splits "A\B\C" into its names. A leading backslash is refused as Windows refuses it; empty names
// from doubled or trailing backslashes are dropped.
uint32_t SplitSubkey(std::u16string_view subkey, KeyPath* out) {
  // Names are appended to `out`, so a caller may pass a path that already holds its first names,
  // as MachineIs64Bit does. An empty subkey succeeds and adds nothing.
  if (!subkey.empty() && subkey.front() == u'\\')
    return ERROR_BAD_PATHNAME;
  size_t start = 0;
  // The last name ends at size(), which sets start to size() + 1 and stops the loop. For "A\\B"
  // with a doubled backslash (4 characters), start goes 0, 2, 3, 5: "A" is added, the empty name
  // at 2 is dropped, then "B" is added.
  while (start <= subkey.size()) {
    size_t end = subkey.find(u'\\', start);
    if (end == std::u16string_view::npos)
      end = subkey.size();
    if (end > start) {
      if (end - start > kMaxKeyNameLength)
        return ERROR_INVALID_PARAMETER;
      out->emplace_back(subkey.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

std::u16string JoinPath(const KeyPath& path) {
  std::u16string text;
  for (const auto& name : path) {
    if (!text.empty())
      text += u'\\';
    text += name;
  }
  return text;
}

// Follows path[first...] down from the key `from` and gives the last key's id, or 0 when a name is
// missing. The store's top level has parent id 0, which here already means "missing", so callers
// pass -1 to start at the top. With no names left to follow, `from` comes back unchanged.
int64_t Walk(RegistryStore& store, int64_t from, const KeyPath& path, size_t first) {
  int64_t id = from;
  // The test for 0 must come before each step: Child(0, ...) searches the top level, so going on
  // after a missing name could find an unrelated key.
  for (size_t i = first; i < path.size() && id != 0; ++i)
    id = store.Child(id == -1 ? 0 : id, path[i]);
  return id;
}

// Decodes little-endian pairs up to the first zero character; 41 00 00 00 gives "A". A missing
// terminator is accepted and an odd last byte is ignored.
std::u16string BytesText(const std::vector<uint8_t>& data) {
  std::u16string text;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0)
      break;
    text.push_back(c);
  }
  return text;
}

// Called from Redirect while Resolve holds the store's mutex or a RegistryWrite. It reads the
// store directly because RegKey operations take the mutex themselves.
bool MachineIs64Bit(RegistryStore& store) {
  KeyPath path = {u"HKEY_LOCAL_MACHINE"};
  SplitSubkey(sysinfo_keys::kEnvironmentKey, &path);
  const int64_t key = Walk(store, -1, path, 0);
  RegValue value;
  // A machine whose registry does not state its architecture counts as 64-bit; only the text
  // "x86", in any case, makes it 32-bit.
  if (key == 0 || !store.GetValue(key, sysinfo_keys::kArchitectureValue, &value))
    return true;
  return !EqualsNoCase(BytesText(value.data), u"x86");
}

// The 32-bit view of HKLM\SOFTWARE lives in its WOW6432Node subkey; Classes stays shared.
void Redirect(KeyPath* path, uint32_t access, RegistryStore& store) {
  // Names compare without case because the path holds the caller's spelling, not the stored one.
  if (path->size() < 2 || !EqualsNoCase((*path)[0], u"HKEY_LOCAL_MACHINE") ||
      !EqualsNoCase((*path)[1], u"SOFTWARE"))
    return;
  // A path already in the 32-bit view must stay as it is, or opening a subkey of such a key would
  // insert WOW6432Node a second time.
  if (path->size() > 2 && (EqualsNoCase((*path)[2], u"WOW6432Node") || EqualsNoCase((*path)[2], u"Classes")))
    return;
  bool view32 = false;
  // With both view flags given, the 32-bit view wins. The process's own view counts only when
  // neither is given.
  if (access & kKeyWow64_32Key) {
    view32 = true;
  } else if (!(access & kKeyWow64_64Key)) {
    view32 = ProcessIs32Bit();
  }
  if (!view32 || !MachineIs64Bit(store))
    return;
  // {HKEY_LOCAL_MACHINE, SOFTWARE, X} becomes {HKEY_LOCAL_MACHINE, SOFTWARE, WOW6432Node, X}.
  // SOFTWARE itself, with nothing below it, becomes WOW6432Node.
  path->insert(path->begin() + 2, u"WOW6432Node");
}

// A handle made concrete for one call: its store, key id and path.
struct Bound {
  std::shared_ptr<RegistryStore> store;
  int64_t id = 0;
  KeyPath path;
  uint32_t access = 0;
};

// Finds or creates each name in turn from the top level and gives the last id. Callers hold a
// RegistryWrite and must commit it. Existing keys are reused, so repeating the call adds nothing.
int64_t EnsurePath(RegistryStore& store, const KeyPath& path) {
  int64_t id = 0;
  for (const auto& name : path) {
    int64_t child = store.Child(id, name);
    id = child != 0 ? child : store.CreateChild(id, name);
  }
  return id;
}

// First step of the operations on an open key: turns the handle into a store and a key id. The
// mutex is released on return, so the key may vanish afterwards; operations that write check
// KeyExists again inside their RegistryWrite where they must tell.
uint32_t Bind(const RegKey::Handle* handle, Bound* out) {
  if (!handle)
    return ERROR_INVALID_HANDLE;
  out->access = handle->access;
  if (handle->store) {
    out->store = handle->store;
    out->id = handle->id;
    out->path = handle->path;
    std::lock_guard lock(out->store->mutex());
    return out->store->KeyExists(out->id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }
  // Asked on each call, so a predefined root follows a change of the current machine root, while a
  // handle with a store does not.
  const std::filesystem::path root = MachineRoot();
  if (root.empty())
    return ERROR_PATH_NOT_FOUND;
  out->store = RegistryStore::ForRoot(root);
  out->path = RootPath(handle->root);
  {
    // The common case needs only a read. The lock ends with this block, before the write below
    // begins.
    std::lock_guard lock(out->store->mutex());
    out->id = Walk(*out->store, -1, out->path, 0);
  }
  // A new store may lack the root key, so it is made on first use. If another process made it
  // since the lookup, EnsurePath finds that key and creates no second one.
  if (out->id == 0) {
    RegistryWrite write(*out->store);
    out->id = EnsurePath(*out->store, out->path);
    write.Commit();
  }
  return ERROR_SUCCESS;
}

// Finds (or with `create`, makes) `subkey` below a bound key in the view of `access`.
uint32_t Resolve(const Bound& bound, std::u16string_view subkey, uint32_t access, bool create, Bound* out,
                 bool* created) {
  // Works in two stages: a lookup under the mutex, then, only if the key is missing and `create`
  // is set, a write that repeats the checks.
  KeyPath tail;
  if (uint32_t error = SplitSubkey(subkey, &tail))
    return error;
  KeyPath full = bound.path;
  full.insert(full.end(), tail.begin(), tail.end());
  RegistryStore& store = *bound.store;
  out->store = bound.store;
  out->access = access;
  if (created)
    *created = false;

  // Gives -1 when the bound key itself is gone, 0 when only the subkey is missing, otherwise its
  // id. It also leaves the redirected path in `full`.
  auto lookup = [&]() -> int64_t {
    if (!store.KeyExists(bound.id))
      return -1;
    Redirect(&full, access, store);
    // Redirection may have moved the path out of the bound key. For a key bound at SOFTWARE\Foo,
    // "Bar" in the 32-bit view is SOFTWARE\WOW6432Node\Foo\Bar, which must be walked from the top.
    // Redirect only ever inserts names, so `full` is never shorter than bound.path and the
    // comparison stays in range.
    const bool same_prefix = std::equal(bound.path.begin(), bound.path.end(), full.begin(),
                                        [](const auto& a, const auto& b) { return EqualsNoCase(a, b); });
    return same_prefix ? Walk(store, bound.id, full, bound.path.size()) : Walk(store, -1, full, 0);
  };
  {
    std::lock_guard lock(store.mutex());
    const int64_t id = lookup();
    if (id == -1)
      return ERROR_KEY_DELETED;
    // Create on an existing key ends here too, so it needs no kKeyCreateSubKey on the parent.
    if (id != 0 || !create) {
      if (id == 0)
        return ERROR_FILE_NOT_FOUND;
      // A protected key can still be opened, but not with a right from kKeyChangeRights.
      if ((access & kKeyChangeRights) && IsProtectedKey(store, id))
        return ERROR_ACCESS_DENIED;
      out->id = id;
      out->path = full;
      return ERROR_SUCCESS;
    }
  }
  if (!(bound.access & kKeyCreateSubKey))
    return ERROR_ACCESS_DENIED;
  // The mutex was free for a moment, so another writer may have deleted the parent or made the
  // subkey. Everything found above is worked out again inside the write.
  RegistryWrite write(store);
  if (!store.KeyExists(bound.id))
    return ERROR_KEY_DELETED;
  // The lookup may have redirected `full`, so it is rebuilt from its parts before Redirect runs
  // again.
  full = bound.path;
  full.insert(full.end(), tail.begin(), tail.end());
  Redirect(&full, access, store);
  if (full.size() > kMaxKeyDepth + 1)
    return ERROR_INVALID_PARAMETER;  // the hive's root is the path's first name
  // Checked inside the write, so when two callers create the same key, only the one that really
  // made it gets `created` as true.
  const bool existed = Walk(store, -1, full, 0) != 0;
  out->id = EnsurePath(store, full);
  out->path = full;
  write.Commit();
  if (created)
    *created = !existed;
  return ERROR_SUCCESS;
}

// Runs an operation and turns a failure of the store into an error number.
template <typename Fn>
uint32_t Guarded(uint32_t store_error, Fn&& fn) {
  try {
    return fn();
  } catch (const RegistryStoreError& error) {
    // The store's own Windows error number is preferred; `store_error`, chosen by the operation,
    // stands in when it has none.
    return error.windows_error() != 0 ? error.windows_error() : store_error;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    // No exception leaves an operation run through Guarded. This includes one thrown by the
    // callback of ChangeValue.
    return store_error;
  }
}

}  // namespace

std::vector<uint8_t> TextBytes(std::u16string_view text) {
  // The vector starts zeroed and one character longer than the text, which supplies the
  // terminator: "A" gives 41 00 00 00.
  std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[i * 2] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[i * 2 + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return bytes;
}

std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& texts) {
  std::vector<uint8_t> bytes;
  for (const auto& text : texts) {
    const std::vector<uint8_t> one = TextBytes(text);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  // {"A", "B"} gives 41 00 00 00 42 00 00 00 00 00. An empty list gives just these two zero bytes.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::vector<std::u16string> SubkeyNames(const RegKey& key) {
  std::vector<std::u16string> names;
  std::u16string name;
  // Any error ends the list in the same way as the end of the enumeration, so a closed key gives
  // an empty list.
  for (uint32_t index = 0; key.EnumKey(index, &name) == ERROR_SUCCESS; ++index)
    names.push_back(name);
  return names;
}

std::vector<std::u16string> ParseMultiString(const uint8_t* data, size_t size) {
  std::vector<std::u16string> texts;
  std::u16string current;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c != 0) {
      current.push_back(c);
      continue;
    }
    // A terminator with no characters before it is the final one; what follows it is not read.
    if (current.empty())
      return texts;
    texts.push_back(std::move(current));
    // A moved-from string has no guaranteed content, so it is cleared before the next text.
    current.clear();
  }
  if (!current.empty())
    texts.push_back(std::move(current));
  return texts;
}

// Ties the key to the store of `root`, whatever MachineRoot says later, and makes the root key if
// it is missing. Store errors are thrown to the caller; Connect turns them into error numbers by
// calling this inside Guarded.
RegKey MachineRegistryKey(const std::filesystem::path& root, RegRoot root_key) {
  auto handle = std::make_shared<RegKey::Handle>();
  handle->store = RegistryStore::ForRoot(root);
  handle->path = RootPath(root_key);
  RegistryWrite write(*handle->store);
  handle->id = EnsurePath(*handle->store, handle->path);
  write.Commit();
  return RegKey(std::move(handle));
}

RegKey::RegKey() = default;
RegKey::RegKey(RegRoot root) {
  // An unknown root leaves handle_ null, so the key is closed and its operations give
  // ERROR_INVALID_HANDLE. For a known one the store is first touched in Bind.
  if (!IsKnownRoot(root))
    return;
  auto handle = std::make_shared<Handle>();
  handle->root = root;
  handle_ = std::move(handle);
}
RegKey::RegKey(std::shared_ptr<const Handle> handle) : handle_(std::move(handle)) {}
RegKey::~RegKey() = default;
RegKey::RegKey(const RegKey&) = default;
RegKey& RegKey::operator=(const RegKey&) = default;

uint32_t RegKey::Connect(std::u16string_view computer, RegRoot root, RegKey* out) {
  return Guarded(ERROR_CANTOPEN, [&]() -> uint32_t {
    if (!out)
      return ERROR_INVALID_PARAMETER;
    *out = RegKey();
    // `out` has been closed by now, so every failure from here on leaves the caller a closed key,
    // not its old one.
    if (!IsKnownRoot(root))
      return ERROR_INVALID_HANDLE;
    const std::optional<std::filesystem::path> machine = MachineRootOf(computer);
    if (!machine)
      return ERROR_BAD_NETPATH;
    const bool local = *machine == MachineRoot();
    // The limits on roots and the service check apply only to other computers; this computer's
    // registry opens without them.
    if (!local) {
      if (root != RegRoot::kLocalMachine && root != RegRoot::kUsers)
        return ERROR_INVALID_HANDLE;
      // A computer answers registry calls only while its remote-registry service runs.
      if (!IsServiceRunningOn(*machine, u"RemoteRegistry"))
        return ERROR_BAD_NETPATH;
    }
    *out = MachineRegistryKey(*machine, root);
    return ERROR_SUCCESS;
  });
}

namespace {

// Open and Create: finds or makes the subkey and hands back a handle with the given access.
uint32_t OpenOrCreate(const RegKey::Handle* parent, std::u16string_view subkey, uint32_t access, bool create,
                      bool* created, std::shared_ptr<RegKey::Handle>* out) {
  Bound bound, found;
  if (uint32_t error = Bind(parent, &bound))
    return error;
  if (uint32_t error = Resolve(bound, subkey, access, create, &found, created))
    return error;
  auto handle = std::make_shared<RegKey::Handle>();
  handle->store = found.store;
  handle->id = found.id;
  handle->path = found.path;
  // Kept exactly as asked, view flags included. The rights come from this call, not from the
  // parent handle, and DeleteTree later picks its view from them.
  handle->access = access;
  *out = std::move(handle);
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t RegKey::Open(std::u16string_view subkey, uint32_t access, RegKey* out) const {
  return Guarded(ERROR_CANTOPEN, [&]() -> uint32_t {
    if (!out)
      return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Handle> handle;
    // `out` is assigned only on success, after the parent handle was last used. So key.Open(name,
    // access, &key) works, and a failure leaves `out` as it was.
    if (uint32_t error = OpenOrCreate(handle_.get(), subkey, access, false, nullptr, &handle))
      return error;
    *out = RegKey(std::move(handle));
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::Create(std::u16string_view subkey, uint32_t access, RegKey* out, bool* created) const {
  return Guarded(ERROR_CANTWRITE, [&]() -> uint32_t {
    if (!out)
      return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Handle> handle;
    if (uint32_t error = OpenOrCreate(handle_.get(), subkey, access, true, created, &handle))
      return error;
    *out = RegKey(std::move(handle));
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::QueryValue(std::u16string_view name, RegValue* out) const {
  return Guarded(ERROR_CANTREAD, [&]() -> uint32_t {
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    // Rights are tested before the value is looked up, so a caller without them does not learn
    // whether the value exists.
    if (!(bound.access & kKeyQueryValue))
      return ERROR_ACCESS_DENIED;
    std::lock_guard lock(bound.store->mutex());
    return bound.store->GetValue(bound.id, name, out) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

uint32_t RegKey::QueryValue(std::u16string_view name, uint32_t* type, void* data, uint32_t* size) const {
  RegValue value;
  if (uint32_t error = QueryValue(name, &value))
    return error;
  if (type)
    *type = value.type;
  // With both pointers null the call only tests that the value exists and reports its type.
  if (!size)
    return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const uint32_t needed = static_cast<uint32_t>(value.data.size());
  // The caller's room must be saved before `size` is overwritten. For a 4-byte value and room for
  // 2, `size` becomes 4, ERROR_MORE_DATA is returned and the buffer is not touched.
  const uint32_t room = *size;
  *size = needed;
  if (!data)
    return ERROR_SUCCESS;
  if (room < needed)
    return ERROR_MORE_DATA;
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (needed)
    std::memcpy(data, value.data.data(), needed);
  return ERROR_SUCCESS;
}

uint32_t RegKey::SetValue(std::u16string_view name, uint32_t type, const void* data, uint32_t size) const {
  return Guarded(ERROR_CANTWRITE, [&]() -> uint32_t {
    // Null data is fine when size is 0 and stores an empty value.
    if (name.size() > kMaxValueNameLength || (size && !data))
      return ERROR_INVALID_PARAMETER;
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if (!(bound.access & kKeySetValue))
      return ERROR_ACCESS_DENIED;
    RegistryWrite write(*bound.store);
    // The key may have been deleted since Bind looked. Returning without Commit leaves the store
    // unchanged.
    if (!bound.store->KeyExists(bound.id))
      return ERROR_KEY_DELETED;
    bound.store->SetValue(bound.id, name, type, data, size);
    write.Commit();
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::ChangeValue(std::u16string_view name,
                             const std::function<uint32_t(RegValue* value)>& change) const {
  return Guarded(ERROR_CANTWRITE, [&]() -> uint32_t {
    if (name.size() > kMaxValueNameLength || !change)
      return ERROR_INVALID_PARAMETER;
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if ((bound.access & (kKeyQueryValue | kKeySetValue)) != (kKeyQueryValue | kKeySetValue))
      return ERROR_ACCESS_DENIED;
    // The write must begin before the value is read. If two processes each add 1 to a stored 4,
    // the second then reads 5 and writes 6; reading first would let both write 5.
    RegistryWrite write(*bound.store);
    if (!bound.store->KeyExists(bound.id))
      return ERROR_KEY_DELETED;
    RegValue value;
    // Makes sure the callback sees kRegNone and no bytes, whatever the failed read left behind.
    if (!bound.store->GetValue(bound.id, name, &value))
      value = RegValue{};
    if (const uint32_t answer = change(&value); answer != ERROR_SUCCESS)
      return answer;
    // Writes the type and bytes just as the callback left them, without checking that they fit
    // together.
    bound.store->SetValue(bound.id, name, value.type, value.data.data(), value.data.size());
    write.Commit();
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::DeleteValue(std::u16string_view name) const {
  return Guarded(ERROR_CANTWRITE, [&]() -> uint32_t {
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if (!(bound.access & kKeySetValue))
      return ERROR_ACCESS_DENIED;
    RegistryWrite write(*bound.store);
    if (!bound.store->DeleteValue(bound.id, name))
      return ERROR_FILE_NOT_FOUND;
    write.Commit();
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::SetString(std::u16string_view name, std::u16string_view text, uint32_t type) const {
  const std::vector<uint8_t> bytes = TextBytes(text);
  return SetValue(name, type, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t RegKey::SetDword(std::u16string_view name, uint32_t number) const {
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12, whatever the byte order of the host.
  const uint8_t bytes[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
  return SetValue(name, kRegDword, bytes, sizeof(bytes));
}

uint32_t RegKey::SetQword(std::u16string_view name, uint64_t number) const {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<uint8_t>(number >> (8 * i));
  return SetValue(name, kRegQword, bytes, sizeof(bytes));
}

uint32_t RegKey::SetMultiString(std::u16string_view name, const std::vector<std::u16string>& texts) const {
  const std::vector<uint8_t> bytes = MultiStringBytes(texts);
  return SetValue(name, kRegMultiSz, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

uint32_t RegKey::GetString(std::u16string_view name, std::u16string* out) const {
  RegValue value;
  if (uint32_t error = QueryValue(name, &value))
    return error;
  // The type is checked before `out` is written, so a value of another type leaves the caller's
  // text alone.
  if (value.type != kRegSz && value.type != kRegExpandSz)
    return ERROR_INVALID_DATA;
  *out = BytesText(value.data);
  return ERROR_SUCCESS;
}

uint32_t RegKey::GetDword(std::u16string_view name, uint32_t* out) const {
  RegValue value;
  if (uint32_t error = QueryValue(name, &value))
    return error;
  // The length is checked along with the type because SetValue accepts any size for any type;
  // without it the reads below could run past the data.
  if (value.type != kRegDword || value.data.size() != 4)
    return ERROR_INVALID_DATA;
  *out = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
         (static_cast<uint32_t>(value.data[3]) << 24);
  return ERROR_SUCCESS;
}

uint32_t RegKey::GetQword(std::u16string_view name, uint64_t* out) const {
  RegValue value;
  if (uint32_t error = QueryValue(name, &value))
    return error;
  if (value.type != kRegQword || value.data.size() != 8)
    return ERROR_INVALID_DATA;
  uint64_t number = 0;
  // Starts at the highest byte, stored last, and shifts it up as the lower ones follow: the
  // reverse of SetQword.
  for (int i = 7; i >= 0; --i)
    number = (number << 8) | value.data[i];
  *out = number;
  return ERROR_SUCCESS;
}

uint32_t RegKey::GetMultiString(std::u16string_view name, std::vector<std::u16string>* out) const {
  RegValue value;
  if (uint32_t error = QueryValue(name, &value))
    return error;
  if (value.type != kRegMultiSz)
    return ERROR_INVALID_DATA;
  *out = ParseMultiString(value.data.data(), value.data.size());
  return ERROR_SUCCESS;
}

uint32_t RegKey::EnumKey(uint32_t index, std::u16string* name) const {
  return Guarded(ERROR_CANTREAD, [&]() -> uint32_t {
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if (!(bound.access & kKeyEnumerateSubKeys))
      return ERROR_ACCESS_DENIED;
    std::lock_guard lock(bound.store->mutex());
    return bound.store->ChildAt(bound.id, index, name) ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
  });
}

uint32_t RegKey::EnumValue(uint32_t index, std::u16string* name, RegValue* value) const {
  return Guarded(ERROR_CANTREAD, [&]() -> uint32_t {
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if (!(bound.access & kKeyQueryValue))
      return ERROR_ACCESS_DENIED;
    std::lock_guard lock(bound.store->mutex());
    return bound.store->ValueAt(bound.id, index, name, value) ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
  });
}

uint32_t RegKey::QueryInfo(RegKeyInfo* info) const {
  return Guarded(ERROR_CANTREAD, [&]() -> uint32_t {
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if (!(bound.access & kKeyQueryValue))
      return ERROR_ACCESS_DENIED;
    std::lock_guard lock(bound.store->mutex());
    *info = bound.store->Info(bound.id);
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::DeleteKey(std::u16string_view subkey, uint32_t view_flags) const {
  return Guarded(ERROR_CANTWRITE, [&]() -> uint32_t {
    // An empty name would resolve to this key itself, which DeleteKey does not delete.
    if (subkey.empty())
      return ERROR_ACCESS_DENIED;
    Bound bound, found;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    // Only the view flags are taken from the caller. kKeyDelete is added as the wanted right, and
    // Resolve tests it against kKeyChangeRights when the key is protected.
    const uint32_t view = view_flags & (kKeyWow64_32Key | kKeyWow64_64Key);
    if (uint32_t error = Resolve(bound, subkey, view | kKeyDelete, false, &found, nullptr))
      return error;
    RegistryWrite write(*bound.store);
    if (!bound.store->KeyExists(found.id))
      return ERROR_FILE_NOT_FOUND;
    // Tested inside the write, so a subkey added after Resolve still prevents the deletion.
    if (bound.store->HasChildren(found.id))
      return ERROR_ACCESS_DENIED;
    bound.store->DeleteKeyAndBelow(found.id, true);
    write.Commit();
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::DeleteTree(std::u16string_view subkey) const {
  return Guarded(ERROR_CANTWRITE, [&]() -> uint32_t {
    Bound bound, found;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if (uint32_t error = Resolve(bound, subkey, bound.access, false, &found, nullptr))
      return error;
    // False when the subkey resolved to this very key, as "" does. Then only what lies below is
    // deleted and this handle stays usable.
    const bool self = found.id != bound.id;
    RegistryWrite write(*bound.store);
    if (!bound.store->KeyExists(found.id))
      return ERROR_FILE_NOT_FOUND;
    // Resolve looked at the top key alone; this searches the whole tree, inside the same write
    // that deletes it.
    if (HoldsProtectedKey(*bound.store, found.id))
      return ERROR_ACCESS_DENIED;  // nothing goes: the tree is deleted whole or not at all
    bound.store->DeleteKeyAndBelow(found.id, self);
    write.Commit();
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::GetSecurity(std::u16string* sddl) const {
  return Guarded(ERROR_CANTREAD, [&]() -> uint32_t {
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if (!(bound.access & kKeyReadControl))
      return ERROR_ACCESS_DENIED;
    std::lock_guard lock(bound.store->mutex());
    // Climbs from the key towards the top, where Parent gives 0, and stops at the first descriptor
    // found. A change on an ancestor therefore shows at once in keys without their own.
    for (int64_t id = bound.id; id != 0; id = bound.store->Parent(id)) {
      if (bound.store->GetSecurity(id, sddl))
        return ERROR_SUCCESS;
    }
    *sddl = kDefaultSecurity;
    return ERROR_SUCCESS;
  });
}

uint32_t RegKey::SetSecurity(std::u16string_view sddl) const {
  return Guarded(ERROR_CANTWRITE, [&]() -> uint32_t {
    Bound bound;
    if (uint32_t error = Bind(handle_.get(), &bound))
      return error;
    if (!(bound.access & kKeyWriteDac))
      return ERROR_ACCESS_DENIED;
    if (sddl.empty())
      return ERROR_INVALID_PARAMETER;
    RegistryWrite write(*bound.store);
    if (!bound.store->KeyExists(bound.id))
      return ERROR_KEY_DELETED;
    bound.store->SetSecurity(bound.id, sddl);
    write.Commit();
    return ERROR_SUCCESS;
  });
}

std::u16string RegKey::path() const {
  if (!handle_)
    return std::u16string();
  // Built without asking the store, so it still answers for a deleted key. Aliases show their real
  // place: kClassesRoot gives "HKEY_LOCAL_MACHINE\SOFTWARE\Classes".
  return JoinPath(handle_->store ? handle_->path : RootPath(handle_->root));
}

}  // namespace zr
