#include "testing/devicesim/fault_plan.h"

namespace zr::devicesim {

FaultPlan::FaultPlan(std::vector<FaultSpec> faults) {
  for (FaultSpec& spec : faults)
    entries_.push_back(Entry{std::move(spec), 0});
}

FaultEffects FaultPlan::Next(const std::string& service, const std::string& operation) {
  std::lock_guard lock(mutex_);
  FaultEffects effects;
  for (Entry& entry : entries_) {
    const FaultSpec& spec = entry.spec;
    if (spec.operation != "*" && spec.operation != operation)
      continue;
    if (!spec.service.empty() && spec.service != service)
      continue;
    int index = entry.seen++;
    if (index < spec.skip || (spec.times > 0 && index >= spec.skip + spec.times))
      continue;
    if (spec.result)
      effects.result = spec.result;
    if (spec.http_status != 0)
      effects.http_status = spec.http_status;
    if (!spec.redirect.empty()) {
      effects.redirect = spec.redirect;
      effects.redirect_status = spec.redirect_status;
    }
    if (spec.delay_ms != 0)
      effects.delay_ms = spec.delay_ms;
    effects.drop = effects.drop || spec.drop;
    if (spec.body != BodyFault::kNone)
      effects.body = spec.body;
  }
  return effects;
}

}  // namespace zr::devicesim
