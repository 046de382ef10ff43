// pkghelper: a program for the package engine's tests to start, stop and wait for. It does what
// its options say, in this order, then ends with the given 32-bit exit code:
//
//   --record FILE          append one line to the Windows path FILE: the arguments, tab-separated
//   --started FILE         create the Windows path FILE (the test learns that it runs)
//   --delete-arp NAME      remove the Add/Remove Programs entry NAME (an uninstaller's work)
//   --start PROGRAM WORDS  start the program at the host path PROGRAM with the command-line tail
//                          WORDS, without waiting for it (a starter that may end before its child)
//   --wait FILE            wait until the Windows path FILE exists (two minutes at most: exit 2)
//   --window CLASS TITLE   show a top-level window and append WM_CLOSE and every WM_USER-range
//                          message it gets to "C:\PkgHelper\<TITLE>.messages" ("message wparam
//                          lparam"); WM_CLOSE ends the window
//   --exit CODE            the exit code, decimal or 0x hexadecimal (default 0)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/machine/windows_path.h"
#include "platform/process/exit_code.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "testing/wait/wait.h"

namespace {

constexpr char kUsage[] =
    "usage: pkghelper [--record FILE] [--started FILE] [--delete-arp NAME] [--start PROGRAM WORDS]\n"
    "                 [--wait FILE] [--window CLASS TITLE] [--exit CODE]\n";
constexpr char16_t kUninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmUser = 0x0400;

struct Options {
  std::string record, started, delete_arp, start_program, start_words, wait, window_class, window_title;
  uint32_t exit_code = 0;
};

bool ParseCode(const char* text, uint32_t* out) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (end == text || *end != '\0' || value > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool has1 = i + 1 < argc, has2 = i + 2 < argc;
    if (word == "--record" && has1) o->record = argv[++i];
    else if (word == "--started" && has1) o->started = argv[++i];
    else if (word == "--delete-arp" && has1) o->delete_arp = argv[++i];
    else if (word == "--wait" && has1) o->wait = argv[++i];
    else if (word == "--start" && has2) {
      o->start_program = argv[++i];
      o->start_words = argv[++i];
    }
    else if (word == "--window" && has2) {
      o->window_class = argv[++i];
      o->window_title = argv[++i];
    } else if (word == "--exit" && has1) {
      if (!ParseCode(argv[++i], &o->exit_code)) return false;
    } else {
      return false;
    }
  }
  return true;
}

void AppendLine(const std::string& windows_path, const std::string& line) {
  const std::filesystem::path host = zr::MapWindowsPath(windows_path);
  std::error_code ec;
  std::filesystem::create_directories(host.parent_path(), ec);
  std::ofstream(host, std::ios::app) << line << '\n';
}

int ShowWindowUntilClosed(const Options& o) {
  const std::string log = "C:\\PkgHelper\\" + o.window_title + ".messages";
  zr::WindowClassInfo info;
  info.name = zr::Utf8ToUtf16(o.window_class);
  info.procedure = [log](zr::WindowHandle window, uint32_t message, zr::WParam wparam,
                         zr::LParam lparam) -> zr::LResult {
    if (message == kWmClose || message >= kWmUser) {  // what others post, not the window's set-up
      AppendLine(log, std::to_string(message) + " " + std::to_string(wparam) + " " + std::to_string(lparam));
    }
    if (message == kWmClose) {
      zr::PostQuitMessage(0);
      return 0;
    }
    return zr::DefWindowProc(window, message, wparam, lparam);
  };
  if (zr::RegisterClass(info) == 0) return 2;
  zr::CreateWindowArgs args;
  args.class_name = info.name;
  args.title = zr::Utf8ToUtf16(o.window_title);
  const zr::WindowHandle window = zr::CreateWindowEx(args);
  if (window == 0) return 2;
  zr::Message message{};
  while (zr::GetMessage(&message, 0, 0, 0) > 0) zr::DispatchMessage(message);
  zr::DestroyWindow(window);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options o;
  if (!Parse(argc, argv, &o)) {
    std::fprintf(stderr, "pkghelper: unknown or incomplete option\n%s", kUsage);
    return 2;
  }
  if (!o.record.empty()) {
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? "\t" : "") + std::string(argv[i]);
    AppendLine(o.record, line);
  }
  if (!o.started.empty()) AppendLine(o.started, "started");
  if (!o.delete_arp.empty()) {
    zr::RegKey uninstall;
    if (zr::RegKey(zr::RegRoot::kLocalMachine).Open(kUninstallKey, zr::kKeyAllAccess | zr::kKeyWow64_64Key,
                                                     &uninstall) == 0) {
      uninstall.DeleteTree(zr::Utf8ToUtf16(o.delete_arp));
    }
  }
  if (!o.start_program.empty()) {
    zr::ProcessOptions start;
    start.host_program = o.start_program;
    start.command_line = u"\"" + zr::Utf8ToUtf16(o.start_program) + u"\" " + zr::Utf8ToUtf16(o.start_words);
    zr::Process child;
    if (zr::Process::Start(start, &child) != 0) return 2;
  }
  // Bounded, so that a helper whose test failed before writing the file does not outlive it.
  if (!o.wait.empty() && !zr::testing::WaitForFile(zr::MapWindowsPath(o.wait), std::chrono::seconds(120))) {
    std::fprintf(stderr, "pkghelper: %s did not come\n", o.wait.c_str());
    return 2;
  }
  if (!o.window_class.empty()) {
    const int shown = ShowWindowUntilClosed(o);
    if (shown != 0) return shown;
  }
  zr::ExitProcess(o.exit_code);
}
