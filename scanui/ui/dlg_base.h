// The base of every dialog class of the scan user interface. An object holds the resource module
// it takes its templates and texts from, its own window and the window that owns it. Window
// handles are atomics: a window is created on one thread and its handle read by others (CloseUI on
// the host's thread, popups on theirs).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/dialog/dialog_manager.h"
#include "platform/window/window_types.h"

namespace oramektwain {

using zr::LParam;
using zr::WindowHandle;
using zr::WParam;
using ResourceModule = uint64_t;

class DlgBase {
 public:
  explicit DlgBase(ResourceModule module = 0) : module_(module) {}
  virtual ~DlgBase() = default;
  DlgBase(const DlgBase&) = delete;
  DlgBase& operator=(const DlgBase&) = delete;

  // The window's set-up, called on WM_INITDIALOG once the window is stored (`zero` is the message
  // minus WM_INITDIALOG). Its result is the dialog procedure's result for WM_INITDIALOG.
  virtual int64_t OnInitDialog(uint32_t zero, WParam wparam, LParam lparam) = 0;
  // Sets the window's texts from the resource library.
  virtual void LoadTexts() = 0;

  ResourceModule module() const { return module_; }
  void set_module(ResourceModule module) { module_ = module; }
  WindowHandle window() const { return window_.load(); }
  void set_window(WindowHandle window) { window_.store(window); }
  WindowHandle owner() const { return owner_.load(); }
  void set_owner(WindowHandle owner) { owner_.store(owner); }

 protected:
  // A dialog procedure that runs `handler` on this object and lets no exception out.
  template <typename Derived>
  zr::DialogProcedure BoundProcedure(int64_t (Derived::*handler)(WindowHandle, uint32_t, WParam, LParam)) {
    Derived* self = static_cast<Derived*>(this);
    return [self, handler](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) -> int64_t {
      try {
        return (self->*handler)(window, message, wparam, lparam);
      } catch (...) {
        return 0;
      }
    };
  }
  // Makes and shows a modeless dialog from template `id`, owned by owner(); false when it failed.
  template <typename Derived>
  bool CreateShown(uint32_t id, int64_t (Derived::*handler)(WindowHandle, uint32_t, WParam, LParam)) {
    const WindowHandle made = zr::CreateDialogParam(module(), id, owner(), BoundProcedure(handler), 0);
    if (made == 0) {
      return false;
    }
    zr::ShowWindow(made, zr::SW_SHOW);
    return true;
  }

  ResourceModule module_ = 0;
  std::atomic<WindowHandle> window_{0};
  std::atomic<WindowHandle> owner_{0};
};

}  // namespace oramektwain
