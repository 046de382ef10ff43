#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/base/win_error.h"
#include "platform/debug/debug_output.h"
#include "platform/file/guard_steps.h"
#include "platform/file/whole_file.h"
#include "platform/text/text.h"
#include "platform/trust/trust_rule.h"

namespace zr {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,"
    "  fold TEXT NOT NULL, security TEXT, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL,"
    "  data BLOB, seq INTEGER NOT NULL, PRIMARY KEY(key, fold));"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, seq);";

// The comparison form of a name: upper case, as UTF-8. A lone surrogate keeps its own three bytes
// (the generalised UTF-8 form) rather than becoming U+FFFD, so that names differing only there
// stay apart. Names without one fold exactly as before.
std::string Fold(std::u16string_view name) {
  const std::u16string upper = ToUpper(name);
  std::string folded;
  size_t plain_from = 0;
  for (size_t i = 0; i < upper.size(); ++i) {
    const char16_t c = upper[i];
    if (c < 0xD800 || c > 0xDFFF)
      continue;
    const bool paired = c <= 0xDBFF && i + 1 < upper.size() && upper[i + 1] >= 0xDC00 && upper[i + 1] <= 0xDFFF;
    if (paired) {
      ++i;
      continue;
    }
    folded += Utf16ToUtf8(std::u16string_view(upper).substr(plain_from, i - plain_from));
    folded.push_back(static_cast<char>(0xE0 | (c >> 12)));
    folded.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    folded.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    plain_from = i + 1;
  }
  folded += Utf16ToUtf8(std::u16string_view(upper).substr(plain_from));
  return folded;
}

// The Windows error for a failure of the database file itself.
uint32_t ErrorOfDatabase(int sqlite_code) {
  switch (sqlite_code & 0xFF) {
    case SQLITE_CORRUPT:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    default:
      return 0;
  }
}

// One prepared statement, finalised on scope exit.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      Fail();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t number) {
    Check(sqlite3_bind_int64(stmt_, index, number));
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(int index, const void* data, size_t size) {
    Check(sqlite3_bind_blob64(stmt_, index, data ? data : "", size, SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
      return true;
    if (rc != SQLITE_DONE)
      Fail();
    return false;
  }
  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::u16string Text(int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? Utf8ToUtf16(std::string_view(text, sqlite3_column_bytes(stmt_, column))) : std::u16string();
  }
  bool IsNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::vector<uint8_t> Blob(int column) {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK)
      Fail();
  }
  [[noreturn]] void Fail() {
    throw RegistryStoreError(sqlite3_errmsg(db_), ErrorOfDatabase(sqlite3_extended_errcode(db_)));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The stores open in this process, so that every key of a machine shares one connection. A store
// lives as long as a key (or another holder) uses it.
struct StoreCache {
  std::mutex mutex;
  std::map<std::filesystem::path, std::weak_ptr<RegistryStore>> stores;
};

StoreCache& Cache() {
  static StoreCache* cache = new StoreCache;  // never destroyed: keys may close at exit
  return *cache;
}

}  // namespace

std::filesystem::path RegistryFileOf(const std::filesystem::path& root) {
  return root / "Windows" / "System32" / "config" / "zrregistry.sqlite";
}

std::shared_ptr<RegistryStore> RegistryStore::ForRoot(const std::filesystem::path& root) {
  StoreCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  // Entries of stores no longer open go, so that the map holds the open stores and the one asked
  // for, not every root this process ever opened.
  std::erase_if(cache.stores, [&](const auto& entry) { return entry.first != root && entry.second.expired(); });
  std::weak_ptr<RegistryStore>& slot = cache.stores[root];
  if (auto store = slot.lock(); store && store->IsFileOfRoot())
    return store;
  std::shared_ptr<RegistryStore> store(new RegistryStore(root));
  slot = store;
  return store;
}

namespace {

// The name SQLite is given for `name` in the held folder `folder`: the kernel leads it through the
// descriptor to that very folder, whatever the folder's own path names by now; and so does every
// name SQLite makes from it for the files beside the store (its -wal, -shm and -journal).
std::string NameInHeldFolder(int folder, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

// SQLite's own file system, but for one step: the unix one makes every name it is given whole by
// reading the links on it, which would turn a held folder's name back into the folder's path. This
// one takes an absolute name as it stands.
int NameAsGiven(sqlite3_vfs*, const char* name, int room, char* whole) {
  const size_t length = std::strlen(name);
  if (name[0] != '/' || length >= static_cast<size_t>(room))
    return SQLITE_CANTOPEN;
  std::memcpy(whole, name, length + 1);
  return SQLITE_OK;
}

// The name of the file system that opens the names of held folders as given; null when it cannot
// be had.
const char* HeldFolderFileSystem() {
  static const char* const name = []() -> const char* {
    sqlite3_vfs* const unix_vfs = sqlite3_vfs_find("unix");
    if (unix_vfs == nullptr)
      return nullptr;
    static sqlite3_vfs held = *unix_vfs;  // registered for the process's life
    held.zName = "zr-held-folder";
    held.xFullPathname = NameAsGiven;
    return sqlite3_vfs_register(&held, 0) == SQLITE_OK ? held.zName : nullptr;
  }();
  return name;
}

// Opens `name` in the held folder `folder` with SQLite into *db (which the caller closes, whatever
// the answer); SQLite's answer.
int OpenInHeldFolder(int folder, const std::string& name, sqlite3** db) {
  *db = nullptr;
  const char* const file_system = HeldFolderFileSystem();
  if (file_system == nullptr)
    return SQLITE_CANTOPEN;
  return sqlite3_open_v2(NameInHeldFolder(folder, name).c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                         file_system);
}

sqlite3* OpenDatabase(int folder, const std::string& name) {
  sqlite3* db = nullptr;
  if (OpenInHeldFolder(folder, name, &db) != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "cannot open the registry";
    const uint32_t error = db ? ErrorOfDatabase(sqlite3_extended_errcode(db)) : 0;
    sqlite3_close(db);
    throw RegistryStoreError(message, error);
  }
  return db;
}

// Makes a new, empty store at `name` in the held folder `folder` unless one is there already. The
// store is made whole under a name of its own beside the file and then linked to the file's name,
// which never replaces an existing file: so the registry file, once there, is never empty or half
// made, and an empty or foreign file in its place is damage rather than a new machine.
void CreateStoreUnlessPresent(int folder, const std::string& name) {
  std::string temporary = NameInHeldFolder(folder, name + ".new-XXXXXX");
  const int fd = mkstemp(temporary.data());  // 0600: the file holds every user's settings
  if (fd < 0)
    throw RegistryStoreError("cannot make the registry", 0);
  close(fd);
  const std::string made_name = std::filesystem::path(temporary).filename().string();
  sqlite3* db = nullptr;
  const bool made = OpenInHeldFolder(folder, made_name, &db) == SQLITE_OK &&
                    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  // Closing the only connection writes everything into the file and removes its journal.
  const bool closed = sqlite3_close(db) == SQLITE_OK;
  const bool linked = made && closed &&
                      (linkat(folder, made_name.c_str(), folder, name.c_str(), 0) == 0 || errno == EEXIST);
  unlinkat(folder, made_name.c_str(), 0);
  if (!linked)
    throw RegistryStoreError("cannot make the registry", 0);
}

// Whether an existing registry file starts as a store does; a shorter or foreign one is damaged.
bool LooksLikeAStore(int fd) {
  static constexpr char kHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  char header[sizeof(kHeader)] = {};
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 512 &&
         pread(fd, header, sizeof(header), 0) == static_cast<ssize_t>(sizeof(header)) &&
         std::memcmp(header, kHeader, sizeof(header)) == 0;
}

// Why another user could change the open store file `fd` (named `name` in the reason): it is not
// a trusted user's, or others may write it; empty when nobody else can.
std::string ProblemWithStoreFile(int fd, const std::string& name) {
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return name + " cannot be had: " + std::strerror(errno);
  if (!RunTrustsUser(info.st_uid))
    return name + " belongs to " + UserText(info.st_uid);
  const std::string problem = ProblemForOthersWith(fd);
  return problem.empty() ? problem : name + " " + problem;
}

// The same for the file `name` beside the store in the held folder `folder`, when it is there; one
// of the run's own loses every right of others first, as the store file does.
std::string ProblemWithCompanion(int folder, const std::string& name, const std::string& shown) {
  struct stat info {};
  if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::string() : shown + " cannot be had: " + std::strerror(errno);
  if (!S_ISREG(info.st_mode))
    return shown + " is no plain file";
  if (info.st_uid == geteuid() && (info.st_mode & 077) != 0)
    fchmodat(folder, name.c_str(), 0600, 0);
  const int fd = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)  // the last connection of another process removes its journal as it closes
    return errno == ENOENT ? std::string() : shown + " cannot be had: " + std::strerror(errno);
  std::string problem = ProblemWithStoreFile(fd, shown);
  close(fd);
  return problem;
}

}  // namespace

RegistryStore::RegistryStore(const std::filesystem::path& root) : root_(root) {
  const std::filesystem::path file = RegistryFileOf(root);
  const std::filesystem::path folder = file.parent_path();
  // The store holds HKLM, which root's runs trust: it is opened only from a folder no other user
  // can change, and only as a file of a user the run trusts. What is the run's own it closes.
  std::vector<std::filesystem::path> closed;
  std::string problem;
  MakeFoldersClosed(root, folder, &closed, &problem);
  for (const std::filesystem::path& opened : closed)
    DebugOutput("Registry folder " + opened.string() +
                " was open to other users; it is its owner's alone now");
  // A folder the walk would not make is no folder missing: the way to it is another user's.
  const int held = problem.empty() ? OpenFolderNoOtherCanChange(folder, &problem) : -1;
  if (held < 0) {
    if (problem.empty())
      throw RegistryStoreError("cannot open the registry", 0);
    DebugOutput("Registry store not opened: " + problem);
    throw RegistryStoreError("the registry folder is open to other users", ERROR_ACCESS_DENIED);
  }
  const std::string name = file.filename().string();
  int fd = openat(held, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    try {
      CreateStoreUnlessPresent(held, name);
    } catch (...) {
      close(held);
      throw;
    }
    fd = openat(held, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    close(held);
    throw RegistryStoreError("cannot open the registry", 0);
  }
  const bool store = LooksLikeAStore(fd);
  struct stat opened {};
  if (fstat(fd, &opened) == 0) {
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
  }
  // The file holds every user's settings (HKCU too): its owner's alone, whoever made it first.
  struct stat info {};
  if (store && fstat(fd, &info) == 0 && (info.st_mode & 077) != 0 && info.st_uid == geteuid())
    fchmod(fd, 0600);
  problem = ProblemWithStoreFile(fd, file.string());
  close(fd);
  // SQLite reads its journal and shared index beside the file as part of it.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (!problem.empty())
      break;
    problem = ProblemWithCompanion(held, name + suffix, file.string() + suffix);
  }
  if (!problem.empty()) {
    close(held);
    DebugOutput("Registry store not opened: " + problem);
    throw RegistryStoreError("the registry file is another user's to change", ERROR_ACCESS_DENIED);
  }
  if (!store) {
    close(held);
    throw RegistryStoreError("the registry file is not a registry store", ERROR_REGISTRY_CORRUPT);
  }
  // The store and the files beside it are opened in the folder judged, held while the store is open:
  // its path may lead elsewhere by now.
  folder_ = held;
  try {
    db_ = OpenDatabase(folder_, name);
  } catch (...) {
    close(folder_);
    throw;
  }
  // Where a test swaps the folder's path once more: SQLite opens the journal and shared index only
  // as it first reads the store.
  GuardStep(kStepOpened, file.native());
  // Another process may hold the write lock for a moment; wait for it rather than fail.
  sqlite3_busy_timeout(db_, 30000);
  try {
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec(kSchema);
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    close(folder_);
    throw;
  }
}

bool RegistryStore::IsFileOfRoot() const {
  struct stat info {};
  return stat(RegistryFileOf(root_).c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

RegistryStore::~RegistryStore() {
  sqlite3_close(db_);
  close(folder_);
}

void RegistryStore::Exec(const char* sql) {
  char* error = nullptr;
  if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error); rc != SQLITE_OK) {
    std::string message = error ? error : "registry statement failed";
    sqlite3_free(error);
    const int code = sqlite3_extended_errcode(db_);
    throw RegistryStoreError(message, ErrorOfDatabase(code != SQLITE_OK ? code : rc));
  }
}

RegistryStore::Stamp RegistryStore::ChangeStamp() {
  Statement s(db_, "PRAGMA data_version");
  Stamp stamp;
  stamp.data_version = s.Step() ? s.Int(0) : -1;
  stamp.changes = sqlite3_total_changes64(db_);
  return stamp;
}

void RegistryStore::Begin() {
  Exec("BEGIN IMMEDIATE");
}
void RegistryStore::Commit() {
  Exec("COMMIT");
}
void RegistryStore::Rollback() {
  if (!sqlite3_get_autocommit(db_))
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool RegistryStore::KeyExists(int64_t id) {
  Statement s(db_, "SELECT 1 FROM keys WHERE id=?1");
  return s.Bind(1, id).Step();
}

int64_t RegistryStore::Child(int64_t parent, std::u16string_view name) {
  Statement s(db_, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
  return s.Bind(1, parent).Bind(2, Fold(name)).Step() ? s.Int(0) : 0;
}

int64_t RegistryStore::CreateChild(int64_t parent, std::u16string_view name) {
  Statement s(db_, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
  s.Bind(1, parent).Bind(2, Utf16ToUtf8(name)).Bind(3, Fold(name)).Step();
  return sqlite3_last_insert_rowid(db_);
}

std::u16string RegistryStore::KeyName(int64_t id) {
  Statement s(db_, "SELECT name FROM keys WHERE id=?1");
  return s.Bind(1, id).Step() ? s.Text(0) : std::u16string();
}

int64_t RegistryStore::Parent(int64_t id) {
  Statement s(db_, "SELECT parent FROM keys WHERE id=?1");
  return s.Bind(1, id).Step() ? s.Int(0) : 0;
}

bool RegistryStore::ChildAt(int64_t id, uint32_t index, std::u16string* name) {
  Statement s(db_, "SELECT name FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2");
  if (!s.Bind(1, id).Bind(2, index).Step())
    return false;
  if (name)
    *name = s.Text(0);
  return true;
}

bool RegistryStore::HasChildren(int64_t id) {
  Statement s(db_, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
  return s.Bind(1, id).Step();
}

void RegistryStore::DeleteKeyAndBelow(int64_t id, bool include_self) {
  static constexpr const char* kBelow =
      "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent=?1"
      " UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent=sub.id) ";
  const std::string self = include_self ? " OR key=?1" : "";
  const std::string self_key = include_self ? " OR id=?1" : "";
  Statement values(db_, (std::string(kBelow) + "DELETE FROM vals WHERE key IN sub" + self).c_str());
  values.Bind(1, id).Step();
  Statement keys(db_, (std::string(kBelow) + "DELETE FROM keys WHERE id IN sub" + self_key).c_str());
  keys.Bind(1, id).Step();
}

bool RegistryStore::GetValue(int64_t key, std::u16string_view name, RegValue* out) {
  Statement s(db_, "SELECT type, data FROM vals WHERE key=?1 AND fold=?2");
  if (!s.Bind(1, key).Bind(2, Fold(name)).Step())
    return false;
  if (out) {
    out->type = static_cast<uint32_t>(s.Int(0));
    out->data = s.Blob(1);
  }
  return true;
}

void RegistryStore::SetValue(int64_t key, std::u16string_view name, uint32_t type, const void* data,
                             size_t size) {
  // An existing value keeps its place in the enumeration, as Windows keeps it.
  Statement s(db_,
              "INSERT INTO vals(key, name, fold, type, data, seq) VALUES(?1, ?2, ?3, ?4, ?5,"
              " (SELECT IFNULL(MAX(seq), 0) + 1 FROM vals WHERE key=?1))"
              " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
  s.Bind(1, key).Bind(2, Utf16ToUtf8(name)).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, data, size).Step();
}

bool RegistryStore::DeleteValue(int64_t key, std::u16string_view name) {
  Statement s(db_, "DELETE FROM vals WHERE key=?1 AND fold=?2");
  s.Bind(1, key).Bind(2, Fold(name)).Step();
  return sqlite3_changes(db_) > 0;
}

bool RegistryStore::ValueAt(int64_t key, uint32_t index, std::u16string* name, RegValue* value) {
  Statement s(db_, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY seq LIMIT 1 OFFSET ?2");
  if (!s.Bind(1, key).Bind(2, index).Step())
    return false;
  if (name)
    *name = s.Text(0);
  if (value) {
    value->type = static_cast<uint32_t>(s.Int(1));
    value->data = s.Blob(2);
  }
  return true;
}

RegKeyInfo RegistryStore::Info(int64_t key) {
  RegKeyInfo info;
  Statement keys(db_, "SELECT name FROM keys WHERE parent=?1");
  keys.Bind(1, key);
  while (keys.Step()) {
    ++info.subkey_count;
    info.max_subkey_length = std::max<uint32_t>(info.max_subkey_length, keys.Text(0).size());
  }
  Statement values(db_, "SELECT name, length(data) FROM vals WHERE key=?1");
  values.Bind(1, key);
  while (values.Step()) {
    ++info.value_count;
    info.max_value_name_length = std::max<uint32_t>(info.max_value_name_length, values.Text(0).size());
    info.max_value_bytes = std::max<uint32_t>(info.max_value_bytes, static_cast<uint32_t>(values.Int(1)));
  }
  return info;
}

bool RegistryStore::GetSecurity(int64_t key, std::u16string* sddl) {
  Statement s(db_, "SELECT security FROM keys WHERE id=?1");
  if (!s.Bind(1, key).Step() || s.IsNull(0))
    return false;
  *sddl = s.Text(0);
  return true;
}

void RegistryStore::SetSecurity(int64_t key, std::u16string_view sddl) {
  Statement s(db_, "UPDATE keys SET security=?2 WHERE id=?1");
  s.Bind(1, key).Bind(2, Utf16ToUtf8(sddl)).Step();
}

RegistryWrite::RegistryWrite(RegistryStore& store) : lock_(store.mutex()), store_(store) {
  store_.Begin();
}

RegistryWrite::~RegistryWrite() {
  if (!done_)
    store_.Rollback();
}

void RegistryWrite::Commit() {
  store_.Commit();
  done_ = true;
}

}  // namespace zr
