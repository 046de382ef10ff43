/*
 * Turns a registry setting into a log mode and writes stamped diagnostic lines according to it.
 * InitUsbLog stores the mode and opens the file. Until it runs, the mode is 0 and WriteUsbLog
 * returns without formatting anything. CloseUsbLog drops only the file and leaves the mode, so job
 * lines can still reach the debugger output. UsbTrace doesn't consult the mode. One mutex guards
 * the mode and the descriptor and also serialises the output of both writers.
 */
#include "usbscan/usb_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace oramektwain {
namespace {

constexpr char16_t kServiceParametersKey[] = u"System\\CurrentControlSet\\Services\\USBACQUIRE\\Parameters";
constexpr char16_t kImageClassKey[] = u"System\\CurrentControlSet\\Services\\Class\\Image";
constexpr const char16_t* kMatchingDeviceIds[] = {
    u"USB\\VID_F5A1&PID_032A&MI_02",
    u"USB\\VID_F5A1&PID_032B&MI_02",
    u"USB\\VID_F5A1&PID_032C&MI_02",
};
constexpr size_t kMatchingIdLimit = 260;  // bytes of "MatchingDeviceId" looked at
constexpr int kMessageLimit = 1021;

std::mutex log_mutex;
uint32_t log_mode = 0;
// -1 means no file is open; WriteUsbLog then skips the file even if the mode asks for it.
int log_file = -1;

struct LocalStamp {
  int year, month, day, hour, minute, second, millisecond;
};

LocalStamp StampNow() {
  const auto now = zr::Now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // The reentrant form matters because UsbTrace takes its stamp before it locks log_mutex.
  localtime_r(&seconds, &local);
  const auto since = now.time_since_epoch();
  const int millisecond =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
          millisecond};
}

// A missing or unreadable value counts as 0, which turns the job log off.
uint32_t DwordAt(const zr::RegKey& key) {
  uint32_t mode = 0;
  return key.GetDword(u"DebugMode", &mode) == zr::ERROR_SUCCESS ? mode : 0;
}

}  // namespace

uint32_t ProbeSystemCode(const zr::SystemInfo& system) {
  if (system.platform_id == zr::kPlatformWin9x) {
    if (system.major != 4)
      return 0;
    // Tested before the minor versions, so an upper build word of 0x045A gives 3 even when minor
    // is 0 or 10.
    if (system.minor == 90 || (system.build >> 16) == 0x045A)
      return 3;
    if (system.minor == 0)
      return 1;
    if (system.minor == 10)
      return 2;
    return 0;
  }
  if (system.platform_id != zr::kPlatformNt)
    return 0;
  if (system.major <= 4)
    return 0x11;
  // Minor 0, 1 and 2 map to 0x12, 0x13 and 0x14.
  if (system.major == 5 && system.minor <= 2)
    return 0x12 + system.minor;
  return 0;
}

uint32_t ReadUsbLogMode() {
  const zr::RegKey machine(zr::RegRoot::kLocalMachine);
  // Only the codes 0x11 to 0x14 carry bit 0x10. Code 0, which NT 6 and later get, takes the class
  // key path below along with 1, 2 and 3.
  if ((ProbeSystemCode(zr::ReadSystemInfo()) & 0x10) != 0) {
    zr::RegKey parameters;
    if (machine.Create(kServiceParametersKey, zr::kKeyRead, &parameters) != zr::ERROR_SUCCESS)
      return 0;
    return DwordAt(parameters);
  }
  zr::RegKey image;
  if (machine.Open(kImageClassKey, zr::kKeyRead, &image) != zr::ERROR_SUCCESS)
    return 0;
  uint32_t mode = 0;
  std::u16string name;
  for (uint32_t index = 0; image.EnumKey(index, &name) == zr::ERROR_SUCCESS; ++index) {
    zr::RegKey subkey;
    std::u16string matching;
    if (image.Open(name, zr::kKeyRead, &subkey) != zr::ERROR_SUCCESS ||
        subkey.GetString(u"MatchingDeviceId", &matching) != zr::ERROR_SUCCESS)
      continue;
    // The limit is in bytes and a char16_t takes two, so at most 130 units are kept.
    if (matching.size() * 2 > kMatchingIdLimit)
      matching.resize(kMatchingIdLimit / 2);
    for (const char16_t* id : kMatchingDeviceIds) {
      zr::RegKey parameters;
      // A later match whose Parameters key lacks DebugMode sets the mode back to 0; one without a
      // Parameters key leaves it unchanged.
      if (zr::EqualsNoCase(matching, id) && subkey.Open(u"Parameters", zr::kKeyRead, &parameters) == zr::ERROR_SUCCESS)
        mode = DwordAt(parameters);  // the last match wins
    }
  }
  return mode;
}

void InitUsbLog() {
  const uint32_t mode = ReadUsbLogMode();
  std::lock_guard lock(log_mutex);
  log_mode = mode;
  // A repeated call updates the mode but keeps the descriptor already open instead of leaking it.
  if ((mode & kUsbLogToFile) == 0 || log_file >= 0)
    return;
  const std::u16string path = zr::KnownFolderPath(zr::KnownFolder::kWindows) + u"\\TWAIN_32\\ZDQTWAIN\\usbacquire.log";
  const std::filesystem::path host = zr::MapWindowsPath(path);
  if (host.empty())
    return;
  log_file = open(host.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_file >= 0) {
    [[maybe_unused]] ssize_t written = write(log_file, "\n", 1);
  }
}

void CloseUsbLog() {
  std::lock_guard lock(log_mutex);
  if (log_file >= 0)
    close(log_file);
  // Resetting keeps later lines from going to a descriptor number the system may have reused, and
  // lets InitUsbLog open the file again.
  log_file = -1;
}

uint32_t UsbLogMode() {
  std::lock_guard lock(log_mutex);
  return log_mode;
}

void WriteUsbLog(const char* format, ...) {
  std::lock_guard lock(log_mutex);
  if ((log_mode & (kUsbLogToFile | kUsbLogToDebugger)) == 0)
    return;
  const LocalStamp stamp = StampNow();
  char line[64 + 1024];
  int used = std::snprintf(line, 64, "%4.4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d:%3.3d  ", stamp.year, stamp.month,
                           stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.millisecond);
  // snprintf returns the length it wanted, not what it stored, so the offset is capped at the 63
  // characters that fit.
  used = std::min(used, 63);
  va_list arguments;
  va_start(arguments, format);
  const int message = std::vsnprintf(line + used, kMessageLimit + 1, format, arguments);
  va_end(arguments);
  // An overlong message of 5000 counts as 1021 and an error of -1 as 0. At worst 63 + 1021 + 2 =
  // 1086 bytes are used, within the 1088 of the buffer.
  used += std::clamp(message, 0, kMessageLimit);
  // Overwrites the terminating null, so from here on the text is delimited by its length alone.
  line[used++] = '\r';
  line[used++] = '\n';
  const std::string_view text(line, static_cast<size_t>(used));
  if ((log_mode & kUsbLogToDebugger) != 0)
    zr::DebugOutput(text);
  if ((log_mode & kUsbLogToFile) != 0 && log_file >= 0) {
    [[maybe_unused]] ssize_t written = write(log_file, text.data(), text.size());
  }
}

void UsbTrace(const char* format, ...) {
  char message[4096];
  va_list arguments;
  va_start(arguments, format);
  // Cuts the message to 4095 characters; no line ending is added, so the caller supplies its own.
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  const LocalStamp stamp = StampNow();
  char line[4096 + 64];
  std::snprintf(line, sizeof line, "%02i/%02i/%02i %02i:%02i:%02i:%03i %s", stamp.month, stamp.day, stamp.year,
                stamp.hour, stamp.minute, stamp.second, stamp.millisecond, message);
  std::lock_guard lock(log_mutex);
  zr::DebugOutput(std::string_view(line));
}

}  // namespace oramektwain
