// The one sink for debugger lines (what OutputDebugString would carry on Windows). No component
// writes to stderr itself. Lines go to stderr when ZR_DEBUG_OUTPUT is set, otherwise they are
// dropped, and a test may capture them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

ZR_VISIBLE void DebugOutput(std::string_view utf8);
ZR_VISIBLE void DebugOutput(std::u16string_view utf16);

using DebugSink = std::function<void(std::string_view)>;
// Replaces the capture sink; returns the previous one. An empty sink ends capturing.
ZR_VISIBLE DebugSink SetDebugSink(DebugSink sink);

// Collects debugger lines while it lives.
class ZR_VISIBLE DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::vector<std::string> Lines() const;
  bool Contains(std::string_view fragment) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  DebugSink previous_;
};

}  // namespace zr
