/*
 * Decides which configured faults strike a call and merges them into one set of effects. Each
 * entry counts its own matching calls, so overlapping faults run independently. Entries are
 * applied in scenario order, and a field that a fault leaves at its default doesn't overwrite an
 * earlier fault's value.
 */
#include "testing/devicesim/fault_plan.h"

namespace zr::devicesim {

FaultPlan::FaultPlan(std::vector<InjectedFault> faults) {
  for (InjectedFault& fault : faults)
    entries_.push_back(Entry{std::move(fault), 0});
}

FaultEffects FaultPlan::Next(const std::string& service, const std::string& operation) {
  std::lock_guard lock(mutex_);
  FaultEffects effects;
  for (Entry& entry : entries_) {
    const InjectedFault& fault = entry.fault;
    if (fault.operation != "*" && fault.operation != operation)
      continue;
    if (!fault.service.empty() && fault.service != service)
      continue;
    // Counted only after both names match. With skip 2 and times 1, calls 0 and 1 pass, call 2 is
    // hit and later ones pass; times 0 sets no upper end.
    int index = entry.seen++;
    if (index < fault.skip || (fault.times > 0 && index >= fault.skip + fault.times))
      continue;
    if (fault.result)
      effects.result = fault.result;
    if (fault.http_status != 0)
      effects.http_status = fault.http_status;
    if (!fault.redirect.empty()) {
      effects.redirect = fault.redirect;
      effects.redirect_status = fault.redirect_status;
    }
    if (fault.delay_ms != 0)
      effects.delay_ms = fault.delay_ms;
    // Flags are joined with or, so a later fault can't switch one off.
    effects.drop = effects.drop || fault.drop;
    if (!fault.content_encoding.empty())
      effects.content_encoding = fault.content_encoding;
    if (!fault.base64_line_break.empty())
      effects.base64_line_break = fault.base64_line_break;
    if (!fault.image_element.empty())
      effects.image_element = fault.image_element;
    if (!fault.envelope.empty())
      effects.envelope = fault.envelope;
    effects.chunked = effects.chunked || fault.chunked;
    effects.message_part_last = effects.message_part_last || fault.message_part_last;
    if (fault.body != BodyFault::kNone) {
      effects.body = fault.body;
      effects.replaced_body = fault.replaced_body;
    }
  }
  return effects;
}

}  // namespace zr::devicesim
