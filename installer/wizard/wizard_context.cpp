/*
 * Keeps one process-wide context behind a mutex and hands out copies, so callers hold no lock
 * while using one.
 */
#include "installer/wizard/wizard_context.h"

#include <mutex>

namespace zr::wizard {
namespace {

std::mutex g_mutex;
WizardContext g_context;

}  // namespace

void SetWizardContext(const WizardContext& context) {
  std::lock_guard lock(g_mutex);
  g_context = context;
}

WizardContext GetWizardContext() {
  std::lock_guard lock(g_mutex);
  return g_context;
}

}  // namespace zr::wizard
