// The record files behind the windows: one per live window in a folder under the machine root (or,
// without a root, in an owner-only folder of the user), so every process of the root finds every
// window. Records of processes that have ended are ignored and cleared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

namespace zr::window_records {

struct Record {
  WindowHandle handle = 0;
  uint64_t created = 0;  // machine-wide monotonic time; with the handle it orders creation
  uint32_t pid = 0;
  uint64_t process_start = 0;  // tells a reused process id from the owner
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

// This process's id and start time, for new records.
uint32_t OwnPid();
uint64_t OwnStartTime();
// The start time of a live process; nothing when it has ended.
std::optional<uint64_t> StartTimeOfLiveProcess(uint32_t pid);

// The folder of the records and the shared handle counter; empty when it cannot be made.
std::filesystem::path Folder();

bool Write(const Record& record);
void Remove(WindowHandle handle);
// A live window's record.
std::optional<Record> Read(WindowHandle handle);
// Every live window's record in creation order; records of ended processes are removed.
std::vector<Record> ReadAll();

}  // namespace zr::window_records
