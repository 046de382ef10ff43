// The record files behind the windows: one per live window in a folder under the machine root (or,
// without a root, in an owner-only folder of the user), so every process of the root finds every
// window. Each names its process as process_identity_linux.h does, with the folder it holds its lock
// in, which tells whether the process lives: records of processes that have ended are ignored and
// cleared. Records another user wrote, and those of a process that locks in another folder, are
// neither: whether their process lives cannot be told from here, and it cannot be reached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/process_identity_linux.h"
#include "platform/window/window_types.h"

namespace zr::window_records {

struct Record {
  WindowHandle handle = 0;
  uint64_t created = 0;  // machine-wide monotonic time; with the handle it orders creation
  // The process that owns the window (see process_identity_linux.h).
  uint32_t pid = 0;
  uint64_t process_start = 0;
  uint64_t process_token = 0;
  process_identity::LockFolder lock_folder;  // where it holds the lock that tells it lives
  uint32_t thread_id = 0;
  WindowHandle parent = 0;  // kHwndMessage for a message-only window
  WindowHandle owner = 0;
  uint64_t control_id = 0;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  Rect window;  // on the screen
  Rect client;  // the client area on the screen
  std::u16string class_name;
  bool application_class = false;  // its messages from WM_USER up are the application's
  std::u16string title;
};

// The process a record names.
inline process_identity::ProcessIdentity OwnerOf(const Record& record) {
  return {record.pid, record.process_start, record.process_token};
}

// The folder of the records and the shared handle counter; empty when it cannot be made.
std::filesystem::path Folder();

bool Write(const Record& record);
void Remove(WindowHandle handle);
// A live window's record.
std::optional<Record> Read(WindowHandle handle);
// Every live window's record in creation order; records of ended processes are removed.
std::vector<Record> ReadAll();

}  // namespace zr::window_records
