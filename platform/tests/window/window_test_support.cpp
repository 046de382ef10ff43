#include "platform/tests/window/window_test_support.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock/clock.h"
#include "testing/wait/wait.h"

namespace zr::testing {

TestClass::TestClass(std::u16string name, WindowProcedure procedure) : name_(std::move(name)) {
  WindowClassInfo info;
  info.name = name_;
  info.procedure = std::move(procedure);
  RegisterClass(info);
}

TestClass::~TestClass() {
  UnregisterClass(name_);
}

uint64_t StatField(uint32_t pid, int field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name in parentheses may hold blanks; the fields after it, from the third, are plain.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string text;
  for (int i = 3; i <= field && (fields >> text); ++i) {
  }
  return std::strtoull(text.c_str(), nullptr, 10);
}

uint64_t StartTime(uint32_t pid) {
  return StatField(pid, 22);
}

WindowHandle MakeWindow(const std::u16string& class_name, std::u16string_view title, WindowHandle parent,
                        uint32_t style) {
  CreateWindowArgs args;
  args.class_name = class_name;
  args.title = std::u16string(title);
  args.parent = parent;
  args.style = style;
  args.width = 100;
  args.height = 50;
  return CreateWindowEx(args);
}

WindowThread::WindowThread(WindowProcedure procedure, bool pump) : pump_(pump) {
  std::atomic<bool> ready{false};
  thread_ = std::thread([&, procedure = std::move(procedure)] {
    CreateWindowArgs args;
    args.class_name = u"TestThreadWindowClass";
    WindowClassInfo info;
    info.name = args.class_name;
    RegisterClass(info);  // once per process; later calls fail harmlessly
    const WindowHandle window = CreateWindowEx(args);
    SetWindowProcedure(window, procedure);
    thread_id_ = GetCurrentThreadId();
    window_ = window;
    ready = true;
    while (!stop_) {
      if (!pump_) {
        Sleep(1);
        continue;
      }
      Message message;
      const int got = GetMessageTimeout(&message, 20);
      if (got > 0)
        DispatchMessage(message);
      if (got == 0)
        break;
    }
  });
  WaitUntil([&] { return ready.load(); });
}

void WindowThread::StartPumping() {
  pump_ = true;
}

void WindowThread::End() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
}

WindowThread::~WindowThread() {
  End();
}

}  // namespace zr::testing
