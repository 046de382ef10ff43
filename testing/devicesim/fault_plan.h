#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "testing/devicesim/scenario.h"

namespace zr::devicesim {

// What happens to one answer: the effects of every fault that applies to the call, later ones winning.
struct FaultEffects {
  std::optional<std::string> result;
  int http_status = 0;
  std::string redirect;
  int redirect_status = 302;
  int delay_ms = 0;
  bool drop = false;
  BodyFault body = BodyFault::kNone;
  std::string replaced_body;
  std::string content_encoding;
  std::string base64_line_break;
  std::string image_element;
  std::string envelope;
  bool chunked = false;
  bool message_part_last = false;

  bool any() const {
    return result || http_status != 0 || !redirect.empty() || delay_ms != 0 || drop ||
           body != BodyFault::kNone || !content_encoding.empty() || !base64_line_break.empty() ||
           !image_element.empty() || !envelope.empty() || chunked || message_part_last;
  }
};

// Counts the calls of each operation against the scenario's faults. Thread-safe.
class FaultPlan {
 public:
  explicit FaultPlan(std::vector<InjectedFault> faults);
  // Called once per answered call of `operation` of `service` (a service key, "scan_operation", ...).
  FaultEffects Next(const std::string& service, const std::string& operation);

 private:
  struct Entry {
    InjectedFault fault;
    int seen = 0;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace zr::devicesim
