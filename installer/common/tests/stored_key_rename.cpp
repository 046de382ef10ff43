/*
 * Renames registry keys by updating the machine's SQLite store directly, writing the new name and
 * its upper-cased form in a single statement so that the two cannot drift apart.
 */
#include "installer/common/tests/stored_key_rename.h"

#include <sqlite3.h>

#include <cctype>

namespace zr::installer {

bool RenameStoredKey(const std::filesystem::path& machine_root, const std::string& from, const std::string& to) {
  const std::filesystem::path file = machine_root / "Windows" / "System32" / "config" / "zrregistry.sqlite";
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails, so it is closed here too;
    // closing null does nothing.
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  std::string fold = to;
  for (char& c : fold)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  sqlite3_stmt* statement = nullptr;
  // A `from` that matches no row also gives false, because the update must have changed something.
  bool done = sqlite3_prepare_v2(db, "UPDATE keys SET name = ?1, fold = ?2 WHERE name = ?3", -1, &statement,
                                 nullptr) == SQLITE_OK &&
              sqlite3_bind_text(statement, 1, to.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_bind_text(statement, 2, fold.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_bind_text(statement, 3, from.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) > 0;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return done;
}

}  // namespace zr::installer
