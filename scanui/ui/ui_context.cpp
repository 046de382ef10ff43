/*
 * Holds the module's current context pointer in an atomic, so threads can read it while another
 * replaces it.
 */
#include "scanui/ui/ui_context.h"

namespace oramektwain {

namespace {
std::atomic<UiContext*> g_current{nullptr};
}  // namespace

UiContext* CurrentUiContext() { return g_current.load(); }

void MakeCurrentUiContext(UiContext* context) { g_current.store(context); }

}  // namespace oramektwain
