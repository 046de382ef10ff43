#include "platform/debug/debug_output.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"

namespace zr {
namespace {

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
  std::lock_guard lock(SinkMutex());
  if (Sink()) Sink()(utf8);
  if (const char* env = std::getenv("ZR_DEBUG_OUTPUT"); env && *env && std::string_view(env) != "0") {
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    if (utf8.empty() || utf8.back() != '\n') std::fputc('\n', stderr);
  }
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
