// What the user-interface exports do, kept in the static library so that the exporting file
// holds nothing but the nine exported names.
#include "scanui/ui/ui_calls.h"

#include <string>

#include "scanui/ui/dlg_main.h"
#include "scanui/ui/dlg_messages.h"
#include "scanui/ui/dlg_progress.h"
#include "scanui/ui/host_messages.h"
#include "scanui/ui/second_half.h"
#include "scanui/ui/ui_context.h"
#include "scanui/ui/ui_language.h"
#include "scanui/ui/ui_log.h"
#include "scanui/ui/ui_messages.h"
#include "scanui/ui/ui_objects.h"

namespace oramektwain {

namespace {

// The main window while it is open (the user has not closed it).
DlgMain* OpenMainWindow(UiContext* context) {
  // A stored window that the user has closed counts as absent here, though its pointer stays in
  // the context until CloseUI or the next successful open replaces it.
  DlgMain* main = context != nullptr ? context->main_window.load() : nullptr;
  return main != nullptr && main->IsOpen() ? main : nullptr;
}

// Looks first at the progress window held by the main window and stops there if it finds one; the
// stand-alone slot is tried only when the main window holds none. With neither present it does
// nothing, so callers need not check.
void CloseProgress(UiContext* context) {
  if (context == nullptr) {
    return;
  }
  // Read straight from the context, not through OpenMainWindow, so a progress window held by an
  // already closed main window is still found and closed.
  DlgMain* main = context->main_window.load();
  if (main != nullptr) {
    if (DlgProgress* owned = main->progress(); owned != nullptr) {
      owned->Close();
      main->set_progress(nullptr);
      return;
    }
  }
  // The exchange takes the pointer and empties the slot in one step, so of two threads closing at
  // once only one gets the window.
  if (DlgProgress* standalone = context->progress.exchange(nullptr); standalone != nullptr) {
    standalone->Close();
  }
}

void OpenUiNow() {
  UiContext* context = CurrentUiContext();
  if (context == nullptr) {
    return;
  }
  // Only a window that is still open blocks a new one; after the user closed the last one, its
  // stale pointer is overwritten below.
  if (OpenMainWindow(context) != nullptr) {
    return;  // one main window at a time
  }
  const ResourceModule module = context->resource_module.load();
  const WindowHandle host = context->host_window.load();
  if (module == 0) {
    // Without any resource library there is no window: the host hears at once that it closed.
    SendToHost(host, WM_UI_CLOSED);
    return;
  }
  MainScanParameter* binder = NewMainScanParameter(context->capability, context->settings, context->option);
  std::u16string title;
  if (context->capability != nullptr) {
    const char16_t* model = context->capability->model;
    title.assign(model, std::char_traits<char16_t>::length(model) < DEVICECAPABILITY_MODEL_SIZE
                            ? std::char_traits<char16_t>::length(model)
                            : DEVICECAPABILITY_MODEL_SIZE);
  }
  DlgMain* main = MakeKept<DlgMain>(module, host, binder, context->settings, std::move(title), context->option, kTabBasic);
  main->CreateChildDialogs();
  // Stored before Start, so that code running as soon as the window starts can already find it
  // through the context. A failed start empties the slot again and tells the host, as in the case
  // without a library.
  context->main_window.store(main);
  if (!main->Start()) {
    context->main_window.store(nullptr);
    SendToHost(host, WM_UI_CLOSED);
    return;
  }
  LogUi(u"Open UI");
}

}  // namespace

// The three pointers are stored as given, not copied, so the host must keep what they point to
// alive while the interface is in use. A second call builds another context and leaves the old one
// in the kept list.
void DoInitializeUI(uint64_t host_window, ScanConfig* settings, const DeviceCapability* capability,
                               int32_t* option) {
  LogUi(u"InitializeUI()");
  UiContext* context = MakeKept<UiContext>();
  const ResourceModule module = LoadUiResourceLibrary(SelectUiLanguage());
  context->resource_module.store(module);
  context->font = AddUiFont(module);
  context->host_window.store(host_window);
  context->settings = settings;
  context->capability = capability;
  context->option = option;
  // Made current last, so another thread that reads the current context finds every field above
  // already set.
  MakeCurrentUiContext(context);
}

void DoOpenUI() {
  LogUi(u"OpenUI()");
  OpenUiNow();
}

void DoCloseUI() {
  LogUi(u"CloseUI()");
  UiContext* context = CurrentUiContext();
  DlgMain* main = context != nullptr ? context->main_window.load() : nullptr;
  if (main != nullptr) {
    // A box of the host's codes owned by the window ends first: it cannot outlive its owner.
    DlgMessages* box = context->message_box.load();
    // Only a visible box whose parent is this main window is closed; one with another parent is
    // left alone. The message is posted, so this thread does not wait for the box to handle it.
    if (box != nullptr && box->window() != 0 && zr::IsWindowVisible(box->window()) &&
        zr::GetParent(box->window()) == main->window()) {
      zr::PostMessage(box->window(), zr::WM_CLOSE, 0, 0);
    }
    main->Close();
    context->main_window.store(nullptr);
  }
}

void DoShowScanProgress() {
  LogUi(u"ShowScanProgress()");
  UiContext* context = CurrentUiContext();
  if (context == nullptr) {
    return;
  }
  // A progress window still open goes first: there is one at a time.
  CloseProgress(context);
  // Decides who holds the new window: the open main window, or the context's stand-alone slot with
  // owner 0. CloseProgress looks in both places, so either choice is found again.
  DlgMain* main = OpenMainWindow(context);
  DlgProgress* progress = MakeKept<DlgProgress>(context->resource_module.load(), context->host_window.load(),
                                                main != nullptr ? main->window() : WindowHandle{0});
  if (main != nullptr) {
    main->set_progress(progress);
  } else {
    context->progress.store(progress);
  }
  progress->Create();
}

void DoCloseScanProgress() {
  LogUi(u"CloseScanProgress()");
  CloseProgress(CurrentUiContext());
}

void DoCancelScanUI() {
  LogUi(u"CancelScanUI()");
  CloseProgress(CurrentUiContext());
}

void DoShowScanInterruptionUI(int32_t code) {
  LogUi(u"ShowScanInterruptionUI() error_code == %d", {code});
  if (UiContext* context = CurrentUiContext(); context != nullptr) {
    context->ShowMessageByCode(code);
  }
}

void DoShowErrorMessage(int32_t code) {
  LogUi(u"ShowErrorMessage() error_code == %d", {code});
  if (UiContext* context = CurrentUiContext(); context != nullptr) {
    context->ShowMessageByCode(code);
  }
}

// A null path is treated as an empty one, and an empty path or a missing context shows nothing but
// is still logged.
void DoShowPreviewImage(const char16_t* path) {
  const std::u16string image_path = path != nullptr ? std::u16string(path) : std::u16string();
  UiContext* context = CurrentUiContext();
  if (context != nullptr && !image_path.empty()) {
    DlgMain* main = OpenMainWindow(context);
    DlgBase* preview = nullptr;
    if (main != nullptr) {
      preview = main->preview();
    } else {
      // Without an open main window each call makes a new preview object, which takes the place of
      // the previous one in the context.
      preview = NewPreview(context->resource_module.load(), 0);
      context->preview.store(preview);
    }
    ShowPreview(preview, image_path, context->host_window.load(), context->settings);
  }
  LogUi(u"ShowPreviewImage() : %s", {image_path});
}

}  // namespace oramektwain
