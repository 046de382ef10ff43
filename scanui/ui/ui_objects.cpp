/*
 * Builds the lock and the list on first use, which the language does once even when threads arrive
 * together.
 */
#include "scanui/ui/ui_objects.h"

namespace oramektwain {

std::mutex& KeptObjects::mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<std::shared_ptr<void>>& KeptObjects::list() {
  static auto* list = new std::vector<std::shared_ptr<void>>;
  return *list;
}

}  // namespace oramektwain
