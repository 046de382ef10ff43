#include "platform/debug/debug_output.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/environment.h"
#include "platform/debug/test_hold.h"
#include "platform/text/text.h"

namespace zr {
namespace {

#if defined(ZR_DEBUG_HOLDS)
// A test build stops the program at the first debugger line that holds the text named in
// ZR_DEBUG_HOLD="<text>|<folder>" (see test_hold.h), after the line went out: a test that kills a
// run at a logged step kills it exactly there. Once per process; a release build has no such point.
struct LineHold {
  std::mutex lock;
  bool taken = false;
  std::string text, folder;
};

LineHold& TheLineHold() {
  static LineHold* hold = [] {
    auto* made = new LineHold;  // lines may come from threads still running at exit
    if (const std::optional<std::string> value = EnvironmentValue("ZR_DEBUG_HOLD")) {
      const std::string_view setting(*value);
      const size_t bar = setting.rfind('|');
      if (bar != std::string_view::npos && bar > 0) {
        made->text = setting.substr(0, bar);
        made->folder = setting.substr(bar + 1);
      }
    }
    return made;
  }();
  return *hold;
}

void HoldAtLine(std::string_view line) {
  LineHold& hold = TheLineHold();
  {
    std::lock_guard guard(hold.lock);
    if (hold.taken || hold.folder.empty() || line.find(hold.text) == std::string_view::npos)
      return;
    hold.taken = true;
  }
  HoldForTest(hold.folder, hold.text);
}
#endif

std::mutex& SinkMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

DebugSink& Sink() {
  static DebugSink* sink = new DebugSink;
  return *sink;
}

}  // namespace

void DebugOutput(std::string_view utf8) {
  {
    std::lock_guard lock(SinkMutex());
    if (Sink()) Sink()(utf8);
    if (const std::optional<std::string> env = EnvironmentValue("ZR_DEBUG_OUTPUT"); env && !env->empty() && *env != "0") {
      std::fwrite(utf8.data(), 1, utf8.size(), stderr);
      if (utf8.empty() || utf8.back() != '\n') std::fputc('\n', stderr);
      std::fflush(stderr);
    }
  }
#if defined(ZR_DEBUG_HOLDS)
  HoldAtLine(utf8);
#endif
}

void DebugOutput(std::u16string_view utf16) { DebugOutput(Utf16ToUtf8(utf16)); }

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard lock(SinkMutex());
  DebugSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

DebugCapture::DebugCapture() {
  previous_ = SetDebugSink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

DebugCapture::~DebugCapture() { SetDebugSink(std::move(previous_)); }

std::vector<std::string> DebugCapture::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool DebugCapture::Contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace zr
