/*
 * Announced steps go either to a hook or to one hold read from the environment, and a set hook
 * wins. Both live in one process-wide state under a mutex, which is released before any waiting
 * starts.
 */
#include "platform/file/guard_steps.h"

#if !defined(ZR_GUARD_STEPS)

namespace zr {

void GuardStep(std::string_view, std::string_view) {}

}  // namespace zr

#else

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/base/environment.h"
#include "platform/debug/test_hold.h"
#include "platform/text/text.h"

namespace zr {
namespace {

struct Holds {
  std::mutex lock;
  GuardStepHook hook;
  bool environment_read = false;
  bool held = false;  // the environment's hold is taken once per process
  std::string step, name, folder;
};

Holds& TheHolds() {
  static Holds* holds = new Holds;  // steps may come from threads still running at exit
  return *holds;
}

// Whether `path` ends in the parts `tail` names, without regard to case ("Target/sub" ends
// ".../Roads/Target/sub", not ".../Roads/Target/subway").
bool EndsWithPart(std::string_view path, std::string_view tail) {
  if (tail.empty() || path.size() < tail.size())
    return false;
  const std::string_view end = path.substr(path.size() - tail.size());
  if (!EqualsNoCase(end, tail))
    return false;
  // The character before the tail must be a slash: for "/r/xsub" and "sub" it is "x", so there is
  // no match.
  return path.size() == tail.size() || path[path.size() - tail.size() - 1] == '/';
}

void ReadEnvironment(Holds& holds) {
  if (holds.environment_read)
    return;
  // Set before parsing, so a missing or malformed value is not looked up again.
  holds.environment_read = true;
  const std::optional<std::string> value = EnvironmentValue("ZR_GUARD_HOLD");
  if (!value)
    return;
  const std::string& text = *value;
  const size_t first = text.find('|');
  const size_t second = first == std::string::npos ? std::string::npos : text.find('|', first + 1);
  if (second == std::string::npos)
    return;
  holds.step = text.substr(0, first);
  holds.name = text.substr(first + 1, second - first - 1);
  // "placed|a/b|/tmp/h" has bars at 6 and 10, giving "placed", "a/b" and "/tmp/h"; any further bar
  // stays in the folder.
  holds.folder = text.substr(second + 1);
}

}  // namespace

void GuardStep(std::string_view step, std::string_view name) {
  Holds& holds = TheHolds();
  std::string folder;
  GuardStepHook hook;
  {
    std::lock_guard<std::mutex> guard(holds.lock);
    if (holds.hook) {
      // Copied so it can run unlocked: a hook that announces a step or replaces itself would
      // otherwise deadlock.
      hook = holds.hook;
    } else {
      ReadEnvironment(holds);
      if (holds.held || holds.folder.empty() || step != holds.step || !EndsWithPart(name, holds.name))
        return;
      // Claimed under the lock, so of two threads at a matching step only one waits.
      holds.held = true;
      folder = holds.folder;
    }
  }
  if (hook)
    hook(step, name);
  else
    HoldForTest(folder, std::string(step) + "|" + std::string(name));
}

void SetGuardStepHook(GuardStepHook hook) {
  Holds& holds = TheHolds();
  std::lock_guard<std::mutex> guard(holds.lock);
  // An environment hold already taken is not rearmed by clearing the hook.
  holds.hook = std::move(hook);
}

}  // namespace zr

#endif
