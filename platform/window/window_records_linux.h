// The record files behind Window: one per live window in a folder under the machine root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/message_window.h"

namespace zr::window_records {

struct Record {
  WindowHandle handle = 0;
  uint64_t created = 0;  // machine-wide monotonic time; with the handle it orders creation
  uint32_t pid = 0;
  uint64_t process_start = 0;  // tells a reused process id from the owner
  WindowHandle parent = 0;
  uint32_t control_id = 0;
  uint32_t ex_style = 0;
  int32_t client_left = 0;  // the client area on the screen
  int32_t client_top = 0;
  int32_t client_width = 0;
  int32_t client_height = 0;
  std::u16string class_name;
  std::u16string title;
};

// This process's id and start time, for new records.
uint32_t OwnPid();
uint64_t OwnStartTime();

bool Write(const Record& record);
void Remove(WindowHandle handle);
// A live window's record.
std::optional<Record> Read(WindowHandle handle);
// Every live window's record in creation order; records of ended processes are removed.
std::vector<Record> ReadAll();

}  // namespace zr::window_records
