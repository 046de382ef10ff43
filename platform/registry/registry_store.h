// The SQLite file that holds one machine's registry. Internal to the registry stand-in.
//
// Keys are rows with a parent (0 for the top keys HKEY_LOCAL_MACHINE, HKEY_USERS and
// HKEY_CURRENT_CONFIG) and a folded name for case-blind lookup; values belong to a key and keep
// the sequence number of their first write, which gives their enumeration order. Every write runs
// in its own transaction, so a process killed in the middle leaves the file as it was before.
// Failures of the database itself throw RegistryStoreError; the RegKey operations turn it into an
// error number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

struct sqlite3;

namespace zr {

class RegistryStoreError : public std::runtime_error {
 public:
  // `windows_error`: what a RegKey operation reports for it; 0 leaves the operation's own code.
  explicit RegistryStoreError(const std::string& message, uint32_t windows_error = 0)
      : std::runtime_error(message), windows_error_(windows_error) {}
  uint32_t windows_error() const { return windows_error_; }

 private:
  uint32_t windows_error_;
};

class RegistryStore {
 public:
  // The store of a machine root, shared by every open key of this process on that root while the
  // root's registry file is the one it opened. Only open stores are remembered.
  static std::shared_ptr<RegistryStore> ForRoot(const std::filesystem::path& root);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Whether the registry file at the root's path is still the one this store opened: a root made
  // anew at the same place has a new file, which an open store would never see.
  bool IsFileOfRoot() const;
  std::mutex& mutex() { return mutex_; }

  // All calls below expect mutex() held. Write calls expect a transaction.
  void Begin();
  void Commit();
  void Rollback();

  bool KeyExists(int64_t id);
  int64_t Child(int64_t parent, std::u16string_view name);  // 0 when missing
  int64_t CreateChild(int64_t parent, std::u16string_view name);
  std::u16string KeyName(int64_t id);
  int64_t Parent(int64_t id);
  bool ChildAt(int64_t id, uint32_t index, std::u16string* name);
  bool HasChildren(int64_t id);
  void DeleteKeyAndBelow(int64_t id, bool include_self);

  bool GetValue(int64_t key, std::u16string_view name, RegValue* out);
  void SetValue(int64_t key, std::u16string_view name, uint32_t type, const void* data, size_t size);
  bool DeleteValue(int64_t key, std::u16string_view name);
  bool ValueAt(int64_t key, uint32_t index, std::u16string* name, RegValue* value);
  RegKeyInfo Info(int64_t key);

  // Changes whenever the store's content may have changed since: a commit by another connection
  // (another process included) moves the database's data version, a change through this one its
  // count of changed rows. A write that changed nothing leaves it. Expects mutex() held.
  struct Stamp {
    int64_t data_version = -1;
    int64_t changes = -1;
    bool operator==(const Stamp&) const = default;
  };
  Stamp ChangeStamp();

  bool GetSecurity(int64_t key, std::u16string* sddl);
  void SetSecurity(int64_t key, std::u16string_view sddl);

 private:
  explicit RegistryStore(const std::filesystem::path& root);
  void Exec(const char* sql);

  std::filesystem::path root_;
  dev_t device_ = 0;  // of the file opened
  ino_t inode_ = 0;
  int folder_ = -1;  // the store's folder, held as it was judged, where SQLite opens every file
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

// Locks a store and runs a write transaction that rolls back unless committed.
class RegistryWrite {
 public:
  explicit RegistryWrite(RegistryStore& store);
  ~RegistryWrite();
  RegistryWrite(const RegistryWrite&) = delete;
  RegistryWrite& operator=(const RegistryWrite&) = delete;
  void Commit();

 private:
  std::lock_guard<std::mutex> lock_;
  RegistryStore& store_;
  bool done_ = false;
};

// The host file of a machine's registry.
std::filesystem::path RegistryFileOf(const std::filesystem::path& root);

}  // namespace zr
