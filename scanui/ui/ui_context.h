// UiContext: the one object behind the user-interface exports. InitializeUI makes a new one and
// makes it current; a replaced context is kept (never freed before the module goes) in a list the
// module owns, as every window object is.
//
// Fields that two threads share are atomics: the window objects (written by the host's thread,
// read by the interface's threads), the host window and the resource module.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "scanui/profiles/include/acqpanel_records.h"
#include "scanui/ui/dlg_base.h"

namespace oramektwain {

class DlgMain;
class DlgProgress;
class DlgMessages;

struct UiContext {
  std::atomic<ResourceModule> resource_module{0};
  std::atomic<WindowHandle> host_window{0};
  ScanConfig* settings = nullptr;                // the host's, edited in place
  const DeviceCapability* capability = nullptr;  // the host's, never changed
  int32_t* option = nullptr;                     // the host's option value; may be null
  std::atomic<DlgMain*> main_window{nullptr};
  std::atomic<DlgProgress*> progress{nullptr};   // stand-alone progress window
  std::atomic<DlgBase*> preview{nullptr};        // stand-alone preview object
  std::atomic<DlgMessages*> message_box{nullptr};
  uint64_t font = 0;                             // the private font added from the library

  // The box of the host's codes (ShowErrorMessage, ShowScanInterruptionUI).
  void ShowMessageByCode(int32_t code);
};

// The current context, or null before InitializeUI.
UiContext* CurrentUiContext();
void MakeCurrentUiContext(UiContext* context);

}  // namespace oramektwain
