#include "installer/common/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include <atomic>
#include <string>

#include "installer/common/registry_utils.h"
#include "installer/common/wide_format.h"
#include "platform/clock/clock.h"
#include "platform/debug/debug_output.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

constexpr size_t kWideLineLimit = 1024;
constexpr size_t kNarrowMessageLimit = 4096;
constexpr char kDevprobeLogFile[] = "QvAdmSvc.log";

std::atomic<bool> g_debug{false};
std::atomic<bool> g_dbg2log{false};
std::atomic<DebugLogFlavor> g_flavor{DebugLogFlavor::kStandard};

// "MM/DD/YYYY hh:mm:ss:mmm " in local time from the platform clock.
std::string Stamp() {
  const auto now = Now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[96];
  std::snprintf(text, sizeof(text), "%02i/%02i/%02i %02i:%02i:%02i:%03i ", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
  return text;
}

// The line with every CR and LF inside it written as "\r" and "\n", for devprobe's file, which is
// read back line by line: a logged value (a device's answer) cannot end the line and start one of
// its own there. The line ends that close it stay. The debugger takes each call as one message, so
// its lines keep their texts as written.
std::string EscapeLineBreaks(const std::string& line) {
  const auto is_break = [](char c) { return c == '\r' || c == '\n'; };
  size_t body = line.size();
  while (body > 0 && is_break(line[body - 1]))
    --body;
  std::string escaped;
  escaped.reserve(line.size() + 8);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (i < body && is_break(c)) {
      escaped += '\\';
      escaped += c == '\r' ? 'r' : 'n';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Appends to the devprobe's log in the current folder, which another user may write. What bears
// the name is looked at before it is opened: a pipe or a device is never opened (the open alone
// would let a reader waiting on the pipe go on), a link never followed, and a file with a second
// name (a hard link to somebody's file) or another user's file is left alone: the line is
// dropped, as when the file cannot be opened. The log is the writer's own and private: an older
// one readable by others is closed to them before anything more goes into it.
void AppendToDevprobeLog(const std::string& line) {
  int fd = OpenPlainFile(AT_FDCWD, kDevprobeLogFile, O_WRONLY | O_APPEND);
  if (fd < 0 && IsMissingFileError(errno)) {
    fd = open(kDevprobeLogFile, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Another writer made it first (two managers log their first lines at once): its file is
    // looked at and taken as any existing log is.
    if (fd < 0 && errno == EEXIST)
      fd = OpenPlainFile(AT_FDCWD, kDevprobeLogFile, O_WRONLY | O_APPEND);
  }
  if (fd < 0)
    return;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == geteuid() &&
      ((info.st_mode & 07777) == 0600 || fchmod(fd, 0600) == 0))
    WriteAllTo(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

uint32_t InitDebugLog(const char16_t* module, int initial_debug, DebugLogFlavor flavor) {
  g_flavor = flavor;
  const std::u16string key = module ? u"Software\\Oramek Sulve\\" + std::u16string(module)
                                    : std::u16string(u"Software\\Oramek Sulve\\Debug");
  const uint32_t debug = GetRegValueLongLocal(RegRoot::kLocalMachine, key.c_str(), u"Debug", 0, kKeyRead);
  const uint32_t dbg2log = GetRegValueLongLocal(RegRoot::kLocalMachine, key.c_str(), u"Dbg2Log", 0, kKeyRead);
  // Each call sets both switches afresh: a value turned off since the last call turns output off.
  g_debug = initial_debug != 0 || debug != 0;
  g_dbg2log = dbg2log != 0;
  return dbg2log;
}

namespace {

void WriteWideLine(const char16_t* format, va_list args) {
  if (!g_debug)
    return;
  const std::u16string message = FormatWideV(format, args, kWideLineLimit);
  std::u16string line = Utf8ToUtf16(Stamp()) + message;
  if (line.size() > kWideLineLimit)
    line.resize(kWideLineLimit);
  DebugOutput(line);
}

}  // namespace

void DebugLogW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteWideLine(format, args);
  va_end(args);
}

void DebugLogA(const char* format, ...) {
  if (!g_debug && !g_dbg2log)
    return;
  va_list args;
  va_start(args, format);
  const std::string message = FormatNarrowV(format, args, kNarrowMessageLimit);
  va_end(args);
  const std::string line = Stamp() + message;
  if (g_debug)
    DebugOutput(std::string_view(line));
  if (g_dbg2log && g_flavor == DebugLogFlavor::kDevprobe)
    AppendToDevprobeLog(EscapeLineBreaks(line));
}

// Its copy into a file is never switched on in these programs: the line goes where DebugLogW's go.
void DebugLogToFile(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  WriteWideLine(format, args);
  va_end(args);
}

bool DebugLogEnabled() {
  return g_debug;
}
bool Dbg2LogEnabled() {
  return g_dbg2log;
}

void ResetDebugLog() {
  g_debug = false;
  g_dbg2log = false;
  g_flavor = DebugLogFlavor::kStandard;
}

}  // namespace zr::installer
