// A window record as another process of the user may leave it in the records folder: every reader
// of records (lookups of one window, listings, searches) must take or refuse it cleanly. "$PID" and
// "$START" in the input stand for this process's id and its start time with its random part and the
// folder of its lock (the rest of what names a process), so that a record can belong to a live
// process; "$FOLDER" for the folder this process asks locks in, so that a record of another
// process can be told to have ended.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/driver/scratch_root.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/window_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch;
  static const zr::process_identity::ProcessIdentity own = zr::process_identity::Own();
  static const std::string pid = std::to_string(own.pid);
  static const std::string folder_text = [] {
    const zr::process_identity::LockFolder folder = zr::process_identity::CurrentLockFolder();
    return std::to_string(folder.device) + ' ' + std::to_string(folder.inode);
  }();
  static const std::string start =
      std::to_string(own.start) + ' ' + std::to_string(own.token) + ' ' + folder_text;
  std::string text(reinterpret_cast<const char*>(data), size);
  text = zr::fuzz::ReplaceAll(std::move(text), "$PID", pid);
  text = zr::fuzz::ReplaceAll(std::move(text), "$START", start);
  text = zr::fuzz::ReplaceAll(std::move(text), "$FOLDER", folder_text);
  const std::filesystem::path folder = scratch.root() / "Windows" / "System32" / "config" / "zrwindows";
  std::filesystem::create_directories(folder);
  constexpr zr::WindowHandle kHandle = 0x10000;
  {
    std::ofstream out(folder / "0000000000010000", std::ios::binary | std::ios::trunc);
    out << text;
  }
  zr::IsWindow(kHandle);
  zr::IsWindowVisible(kHandle);
  zr::GetWindowText(kHandle);
  zr::GetClassName(kHandle);
  zr::GetParent(kHandle);
  uint32_t owner_pid = 0;
  zr::GetWindowThreadProcessId(kHandle, &owner_pid);
  zr::Rect rect;
  zr::GetWindowRect(kHandle, &rect);
  zr::EnumWindows([](zr::WindowHandle window) {
    zr::GetWindowText(window);
    return true;
  });
  zr::EnumChildWindows(kHandle, [](zr::WindowHandle) { return true; });
  zr::FindWindowEx(0, 0, u"Fuzz", u"Record", true, false);
  std::error_code ignored;
  std::filesystem::remove(folder / "0000000000010000", ignored);
  return 0;
}
