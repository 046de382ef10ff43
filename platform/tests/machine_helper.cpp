// A second program for the machine stand-in tests: runs as a service, writes the registry in a
// loop, reports its arguments, or ends with a given code.
//
//   machine_helper service           serve control codes (see below) until stopped
//   machine_helper write-loop        rewrite a large value and a key tree until killed
//   machine_helper write-values P N  write N values named P0..P(N-1) under HKLM\SOFTWARE\Shared
//   machine_helper record-restart P N  put off N deletions of C:\P0..C:\P(N-1) to the restart
//   machine_helper add-jobs P T N    add N print jobs T0..T(N-1) to printer P
//   machine_helper add-printers P N PORT DRIVER  add printers P0..P(N-1); ends with how many it
//                                    added (the others already existed), 255 on another answer
//   machine_helper register-devices C T N  register N root devices of class name C, their
//                                    instance numbers picked, described T0..T(N-1)
//   machine_helper update-devices H N INF  register N root devices of hardware id H, then, once
//                                    HKLM\SOFTWARE\Go exists (a minute at most), install the INF's
//                                    driver onto them
//   machine_helper args ...          store the arguments under HKLM\SOFTWARE\Args
//   machine_helper full-path P       store the full Windows form of the path P as HKLM\SOFTWARE\Args
//                                    would hold it for the argument
//   machine_helper exit N            end with exit code N
//   machine_helper sleep MS          sleep MS real milliseconds
//   machine_helper time-scale        end with 100 times its clock's scale, or 200 when it was
//                                    given a scale for its own children
//   machine_helper window            record the messages sent to a window until WM_CLOSE
//   machine_helper top-window C T    show top-level windows (see TopWindows) until WM_CLOSE
//   machine_helper window-peer H     a window answering the window message tests (window_peer.h)
//   machine_helper held-window-peer H TELL GO  window-peer H whose window listener is held between
//                                    its bind and its listen: it writes a byte to descriptor TELL
//                                    once there, and goes on once descriptor GO gives a byte or ends
//   machine_helper left-window C T   make a top-level window of class C and title T, then end
//                                    without destroying it
//   machine_helper ask-windows H...  send WM_NULL to each window H (decimal), each given 10 s; ends
//                                    with the number of windows that did not answer, each named on
//                                    stderr with its error
//   machine_helper list-windows H    list the top-level windows; 0 when window H (decimal) is
//                                    among them, 1 when not
//   machine_helper write-profile F S P N  write N keys named P0..P(N-1) into section S of the
//                                    profile file F (a Windows path), one call each; ends with 3
//                                    and names the key and error on stderr on a failure
//   machine_helper rewrite-file H S  write the bytes of the file S over the file H (host paths) in
//                                    place, as a program that keeps the file's inode does
//   machine_helper signals           store the signals it started with ignored, blocked and caught
//                                    (the masks of /proc/self/status, in hex) under
//                                    HKLM\SOFTWARE\Signals "SigIgn", "SigBlk" and "SigCgt"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/devices/device_setup.h"
#include "platform/devices/driver_update.h"
#include "platform/file/file_ops.h"
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/spooler/printers.h"
#include "platform/sync/sync.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/tests/window_peer.h"
#include "testing/machine_root/held_registry.h"
#include "platform/text/text.h"
#include "platform/window/listening_step.h"
#include "platform/window/message_window.h"
#include "platform/window/top_window.h"
#include "platform/window/window_manager.h"
#include "testing/wait/wait.h"

namespace {

constexpr char16_t kServiceKey[] = u"SOFTWARE\\Oramek Sulve\\TestService";
constexpr uint32_t kAnswerControl = 129;

// 129 answers the request value with "done: <request>"; every code is counted.
uint32_t HandleControl(uint32_t control) {
  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(kServiceKey, zr::kKeyAllAccess, &key))
    return 1;
  uint32_t count = 0;
  key.GetDword(u"Controls", &count);
  key.SetDword(u"Controls", count + 1);
  key.SetDword(u"LastControl", control);
  if (control == kAnswerControl) {
    std::u16string request;
    key.GetString(u"Request", &request);
    key.SetString(u"Answer", u"done: " + request);
  }
  return 0;
}

int WriteLoop() {
  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(u"SOFTWARE\\Loop", zr::kKeyAllAccess, &key))
    return 1;
  std::vector<uint8_t> blob(256 * 1024);
  for (uint32_t round = 0;; ++round) {
    std::memset(blob.data(), static_cast<int>(round & 0xFF), blob.size());
    key.SetValue(u"Blob", zr::kRegBinary, blob.data(), static_cast<uint32_t>(blob.size()));
    key.DeleteTree(u"Tree");
    zr::RegKey tree;
    if (key.Create(u"Tree\\A\\B", zr::kKeyAllAccess, &tree) == 0)
      tree.SetDword(u"Round", round);
  }
}

int WriteValues(const char* prefix, int count) {
  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(u"SOFTWARE\\Shared", zr::kKeyAllAccess, &key))
    return 1;
  for (int i = 0; i < count; ++i) {
    if (key.SetDword(zr::Utf8ToUtf16(prefix + std::to_string(i)), static_cast<uint32_t>(i)))
      return 2;
  }
  return 0;
}

// The machine's store stays open over a loop of calls, as the test keeps its own.
zr::RegKey HoldStore() {
  zr::RegKey held;
  zr::testing::HoldMachineRegistry(&held);
  return held;
}

int RecordRestart(const char* prefix, int count) {
  const zr::RegKey held = HoldStore();
  for (int i = 0; i < count; ++i) {
    if (zr::MoveFileAtRestart(zr::Utf8ToUtf16(std::string("C:\\") + prefix + std::to_string(i)), u""))
      return 2;
  }
  return 0;
}

int WriteProfileKeys(const char* file, const char* section, const char* prefix, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string key = prefix + std::to_string(i);
    if (!zr::WriteProfileString(zr::Utf8ToUtf16(file), zr::Utf8ToUtf16(section), zr::Utf8ToUtf16(key),
                                zr::Utf8ToUtf16(std::to_string(i)))) {
      std::fprintf(stderr, "writing %s failed: error %u\n", key.c_str(), zr::GetLastError());
      return 3;
    }
  }
  return 0;
}

int AddJobs(const char* printer, const char* tag, int count) {
  const zr::RegKey held = HoldStore();
  for (int i = 0; i < count; ++i) {
    if (zr::AddPrintJob(zr::Utf8ToUtf16(printer), zr::Utf8ToUtf16(tag + std::to_string(i))))
      return 2;
  }
  return 0;
}

int RewriteInPlace(const char* path, const char* source) {
  char bytes[4096];
  const int from = open(source, O_RDONLY | O_CLOEXEC);
  const ssize_t size = from < 0 ? -1 : read(from, bytes, sizeof(bytes));
  if (from >= 0)
    close(from);
  const int fd = size < 0 ? -1 : open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return 1;
  const bool written = write(fd, bytes, static_cast<size_t>(size)) == size;
  close(fd);
  return written ? 0 : 2;
}

int AddPrinters(const char* prefix, int count, const char* port, const char* driver) {
  const zr::RegKey held = HoldStore();
  int added = 0;
  for (int i = 0; i < count; ++i) {
    zr::PrinterInfo2 info;
    info.printer_name = zr::Utf8ToUtf16(prefix + std::to_string(i));
    info.port_name = zr::Utf8ToUtf16(port);
    info.driver_name = zr::Utf8ToUtf16(driver);
    const uint32_t error = zr::AddPrinterRecord(u"", info);
    if (error == 0)
      ++added;
    else if (error != zr::kErrorPrinterAlreadyExists)
      return 255;
  }
  return added;
}

// The device class both device modes register under (imaging devices).
constexpr char16_t kImageClass[] = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

int RegisterDevices(const char* class_name, const char* tag, int count) {
  const zr::RegKey held = HoldStore();
  std::unique_ptr<zr::DeviceInfoList> list;
  if (zr::DeviceInfoList::CreateEmpty(kImageClass, u"", &list) != zr::ERROR_SUCCESS)
    return 1;
  for (int i = 0; i < count; ++i) {
    size_t index = 0;
    if (list->CreateDevice(zr::Utf8ToUtf16(class_name), kImageClass, zr::Utf8ToUtf16(tag + std::to_string(i)),
                           zr::DICD_GENERATE_ID, &index) != zr::ERROR_SUCCESS ||
        list->CallClassInstaller(zr::DIF_REGISTERDEVICE, index) != zr::ERROR_SUCCESS)
      return 2;
  }
  return 0;
}

int UpdateDevices(const char* hardware_id, int count, const char* inf) {
  const zr::RegKey held = HoldStore();
  constexpr uint32_t kHardwareIdProperty = 0x01;
  const std::u16string id = zr::Utf8ToUtf16(hardware_id);
  std::unique_ptr<zr::DeviceInfoList> list;
  if (zr::DeviceInfoList::CreateEmpty(kImageClass, u"", &list) != zr::ERROR_SUCCESS)
    return 1;
  for (int i = 0; i < count; ++i) {
    size_t index = 0;
    if (list->CreateDevice(id.substr(id.find(u'\\') + 1), kImageClass, u"", zr::DICD_GENERATE_ID, &index) !=
            zr::ERROR_SUCCESS ||
        list->SetRegistryProperty(index, kHardwareIdProperty, zr::DeviceTextValue(id, zr::kRegMultiSz)) !=
            zr::ERROR_SUCCESS ||
        list->CallClassInstaller(zr::DIF_REGISTERDEVICE, index) != zr::ERROR_SUCCESS)
      return 2;
  }
  // Started by the test's word, so that both programs install at the same moment.
  zr::RegKey go;
  if (!zr::testing::WaitUntil(
          [&] { return zr::RegKey(zr::RegRoot::kLocalMachine).Open(u"SOFTWARE\\Go", zr::kKeyRead, &go) == 0; },
          std::chrono::seconds(60)))
    return 4;
  bool reboot = false;
  return zr::UpdateDriverForPlugAndPlayDevices(0, id, zr::Utf8ToUtf16(inf), 0, &reboot) == zr::ERROR_SUCCESS
             ? 0
             : 3;
}

int StoreWords(const std::vector<std::u16string>& words) {
  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(u"SOFTWARE\\Args", zr::kKeyAllAccess, &key))
    return 1;
  // REG_MULTI_SZ cannot hold empty words; keep each word as its own value.
  key.DeleteTree(u"");
  key.SetDword(u"Count", static_cast<uint32_t>(words.size()));
  for (size_t i = 0; i < words.size(); ++i)
    key.SetString(zr::Utf8ToUtf16(std::to_string(i)), words[i]);
  return 0;
}

int StoreArguments(int argc, char** argv) {
  std::vector<std::u16string> words;
  for (int i = 2; i < argc; ++i)
    words.push_back(zr::Utf8ToUtf16(argv[i]));
  return StoreWords(words);
}

// The window's handle goes to HKLM\SOFTWARE\Reports "Handle"; message n to value "n" as
// "message wparam lparam".
int RecordMessages() {
  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(u"SOFTWARE\\Reports", zr::kKeyAllAccess, &key))
    return 1;
  zr::Event closed = zr::Event::Create(true, false);
  uint32_t received = 0;
  zr::MessageWindow window([&](uint32_t message, uint64_t wparam, int64_t lparam) -> int64_t {
    if (message == 0x0010) {  // WM_CLOSE
      closed.Set();
      return 0;
    }
    const std::string text =
        std::to_string(message) + " " + std::to_string(wparam) + " " + std::to_string(lparam);
    key.SetString(zr::Utf8ToUtf16(std::to_string(received++)), zr::Utf8ToUtf16(text));
    return 1;
  });
  if (!window.valid())
    return 2;
  key.SetQword(u"Handle", window.handle());
  zr::WaitForObject(closed, zr::kInfinite);
  return 0;
}

// An untitled window of class "HelperHidden", then a window of class C titled T with two child
// controls: "Button" "OK" with id 1 and, below a "Panel" with id 2, "Edit" with id 1001. The handles go
// to HKLM\SOFTWARE\Reports "Hidden", "Window", "Child", and the closing window's to "Handle".
int TopWindows(const char* class_name, const char* title) {
  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(u"SOFTWARE\\Reports", zr::kKeyAllAccess, &key))
    return 1;
  zr::Window hidden(u"HelperHidden", u"");
  zr::Window window(zr::Utf8ToUtf16(class_name), zr::Utf8ToUtf16(title));
  zr::Window button(window.handle(), 1, u"Button", u"OK");
  zr::Window panel(window.handle(), 2, u"Panel", u"");
  zr::Window edit(panel.handle(), 1001, u"Edit", u"");
  zr::Event closed = zr::Event::Create(true, false);
  zr::MessageWindow closer([&](uint32_t message, uint64_t, int64_t) -> int64_t {
    if (message == 0x0010)  // WM_CLOSE
      closed.Set();
    return 0;
  });
  if (!hidden.valid() || !window.valid() || !edit.valid() || !closer.valid())
    return 2;
  key.SetQword(u"Hidden", hidden.handle());
  key.SetQword(u"Window", window.handle());
  key.SetQword(u"Child", edit.handle());
  key.SetQword(u"Handle", closer.handle());
  zr::WaitForObject(closed, zr::kInfinite);
  return 0;
}

int LeaveWindow(const char* class_name, const char* title) {
  zr::Window window(zr::Utf8ToUtf16(class_name), zr::Utf8ToUtf16(title));
  _exit(window.valid() ? 0 : 2);  // ends without the destructor, as a crash would
}

int HeldWindowPeer(const char* handle, const char* tell, const char* go) {
  static int tell_fd = -1;
  static int go_fd = -1;
  tell_fd = std::atoi(tell);
  go_fd = std::atoi(go);
  zr::window_transport::SetListeningStepHook([] {
    char byte = 'b';
    (void)!write(tell_fd, &byte, 1);
    (void)!read(go_fd, &byte, 1);
  });
  return zr::testing::RunWindowPeer(handle);
}

int AskWindows(int count, char** handles) {
  int unanswered = 0;
  for (int i = 0; i < count; ++i) {
    const auto window = static_cast<zr::WindowHandle>(std::strtoull(handles[i], nullptr, 10));
    zr::LResult result = 0;
    if (zr::SendMessageTimeout(window, zr::WM_NULL, 0, 0, zr::SMTO_NORMAL, 10000, &result) == 0) {
      std::fprintf(stderr, "ask-windows: window %s did not answer: error %u\n", handles[i],
                   zr::GetLastError());
      ++unanswered;
    }
  }
  return unanswered;
}

int ListWindows(const char* handle) {
  const auto wanted = static_cast<zr::WindowHandle>(std::strtoull(handle, nullptr, 10));
  bool found = false;
  zr::EnumWindows([&](zr::WindowHandle window) {
    found = found || window == wanted;
    return true;
  });
  return found ? 0 : 1;
}

// The masks are read before anything of this program's own could change them.
int StoreSignals() {
  std::string status;
  if (FILE* file = std::fopen("/proc/self/status", "re")) {
    char line[512];
    while (std::fgets(line, sizeof(line), file) != nullptr)
      status += line;
    std::fclose(file);
  }
  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(u"SOFTWARE\\Signals", zr::kKeyAllAccess, &key))
    return 1;
  for (const char* name : {"SigIgn", "SigBlk", "SigCgt"}) {
    const size_t at = status.find(std::string("\n") + name + ":");
    if (at == std::string::npos)
      return 3;
    const size_t begin = status.find_first_not_of(" \t", at + std::strlen(name) + 2);
    const size_t end = status.find('\n', begin);
    if (begin == std::string::npos || end == std::string::npos ||
        key.SetString(zr::Utf8ToUtf16(name), zr::Utf8ToUtf16(status.substr(begin, end - begin))) != 0)
      return 4;
  }
  return 0;
}

}  // namespace

// The modes, from the comment at the top of this file.
void Usage(FILE* to) {
  std::fputs(
      "usage: machine_helper MODE [ARGUMENTS]\n"
      "  service | write-loop | write-values P N | record-restart P N | args ... | full-path P |\n"
      "  exit N | sleep MS | time-scale | window | top-window C T | window-peer H | left-window C T |\n"
      "  held-window-peer H TELL GO | ask-windows H... | list-windows H |\n"
      "  write-profile F S P N | rewrite-file H S | write-geo N | add-jobs P T N | add-printers P N O D |\n"
      "  register-devices C T N | update-devices H N I | signals\n"
      "A second program for the machine stand-in tests; see machine_helper.cpp for each mode.\n",
      to);
}

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs("machine_helper: no mode given\n", stderr);
    Usage(stderr);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "service")
    return static_cast<int>(zr::RunService(HandleControl));
  if (mode == "write-loop")
    return WriteLoop();
  if (mode == "write-values" && argc == 4)
    return WriteValues(argv[2], std::atoi(argv[3]));
  if (mode == "record-restart" && argc == 4)
    return RecordRestart(argv[2], std::atoi(argv[3]));
  if (mode == "add-jobs" && argc == 5)
    return AddJobs(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "add-printers" && argc == 6)
    return AddPrinters(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
  if (mode == "register-devices" && argc == 5)
    return RegisterDevices(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "update-devices" && argc == 5)
    return UpdateDevices(argv[2], std::atoi(argv[3]), argv[4]);
  if (mode == "args")
    return StoreArguments(argc, argv);
  if (mode == "write-geo" && argc == 3) {
    // The machine's system information with another region, written as a setup program would.
    zr::SystemInfo info = zr::ReadSystemInfo();
    info.geo_id = static_cast<uint32_t>(std::atoi(argv[2]));
    return static_cast<int>(zr::WriteSystemInfo(info));
  }
  if (mode == "full-path" && argc == 3)
    return StoreWords({zr::FullWindowsPath(zr::Utf8ToUtf16(argv[2]))});
  if (mode == "window")
    return RecordMessages();
  if (mode == "top-window" && argc == 4)
    return TopWindows(argv[2], argv[3]);
  if (mode == "window-peer" && argc == 3)
    return zr::testing::RunWindowPeer(argv[2]);
  if (mode == "held-window-peer" && argc == 5)
    return HeldWindowPeer(argv[2], argv[3], argv[4]);
  if (mode == "ask-windows" && argc >= 3)
    return AskWindows(argc - 2, argv + 2);
  if (mode == "list-windows" && argc == 3)
    return ListWindows(argv[2]);
  if (mode == "left-window" && argc == 4)
    return LeaveWindow(argv[2], argv[3]);
  if (mode == "write-profile" && argc == 6)
    return WriteProfileKeys(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (mode == "rewrite-file" && argc == 4)
    return RewriteInPlace(argv[2], argv[3]);
  if (mode == "signals" && argc == 2)
    return StoreSignals();
  if (mode == "exit" && argc == 3)
    return std::atoi(argv[2]);
  if (mode == "time-scale")
    return std::getenv("ZR_CHILD_TIME_SCALE") ? 200 : static_cast<int>(zr::TimeScale() * 100 + 0.5);
  if (mode == "sleep" && argc == 3) {
    usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  std::fprintf(stderr, "machine_helper: unknown mode or wrong number of arguments: %s\n", mode.c_str());
  Usage(stderr);
  return 2;
}
