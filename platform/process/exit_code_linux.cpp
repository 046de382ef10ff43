#include "platform/process/exit_code.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/file/socket_folder.h"

namespace zr {
namespace {

namespace fs = std::filesystem;

// The user's owner-only "zr-exit-<uid>" runtime folder, which no other user can make first; empty
// when it cannot be had.
fs::path RecordFolder() {
  return RuntimeSocketFolder("zr-exit");
}

}  // namespace

uint64_t ProcessStartTicks(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; the fields after its last ')' are plain.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 1));
  std::string field;
  // Field 3 (state) is the first after the name; start time is field 22.
  for (int number = 3; number <= 22 && rest >> field; ++number) {
    if (number == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

void ExitProcess(uint32_t exit_code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const fs::path folder = RecordFolder();
  if (!folder.empty()) {
    const std::string record =
        std::to_string(exit_code) + " " + std::to_string(ProcessStartTicks(getpid())) + "\n";
    // The parent reads the record only after this process has ended, so a plain write is whole
    // for it; no sync, as the record matters only until the parent has reaped us.
    const int fd = open((folder / std::to_string(getpid())).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t written = write(fd, record.data(), record.size());
      close(fd);
    }
  }
  std::exit(static_cast<int>(exit_code & 0xFF));
}

std::optional<uint32_t> TakeWideExitCode(pid_t pid, uint64_t start_ticks, uint32_t status) {
  const fs::path folder = RecordFolder();
  if (folder.empty()) return std::nullopt;
  const fs::path record = folder / std::to_string(pid);
  std::ifstream in(record);
  if (!in) return std::nullopt;
  unsigned long long code = 0, ticks = 0;
  const bool parsed = static_cast<bool>(in >> code >> ticks);
  in.close();
  std::error_code ec;
  fs::remove(record, ec);
  if (!parsed || code > 0xFFFFFFFFull || (code & 0xFF) != status) return std::nullopt;
  // A record of an earlier process that had the same id is not this child's.
  if (start_ticks != 0 && ticks != start_ticks) return std::nullopt;
  return static_cast<uint32_t>(code);
}

}  // namespace zr
