/*
 * Runs a window on its own thread. Its procedure stores each scan request, and each message from
 * WM_UI_ENABLE to WM_UI_ACTIVE_POPUP, with a copy of the settings, under the mutex that readers on
 * other threads take too. The constructor waits until the window handle is published. The
 * destructor posts WM_QUIT to end the loop and joins the thread, so the settings must outlive the
 * object.
 */
#include "scanui/ui/tests/main_stand_in.h"

#include <gtest/gtest.h>

#include "platform/window/window_manager.h"
#include "scanui/ui/ui_messages.h"
#include "testing/wait/wait.h"

namespace oramektwain::testing {

MainStandIn::MainStandIn(const ScanConfig* settings) : settings_(settings) {
  thread_ = std::thread([this] {
    static const uint16_t registered = [] {
      zr::WindowClassInfo info;
      info.name = u"MainStandIn";
      info.procedure = [](zr::WindowHandle w, uint32_t m, zr::WParam wp, zr::LParam lp) -> zr::LResult {
        auto* self = reinterpret_cast<MainStandIn*>(zr::GetWindowLongPtr(w, zr::GWLP_USERDATA));
        if (self != nullptr && (m == WM_UI_SCAN_REQUEST || (m >= WM_UI_ENABLE && m <= WM_UI_ACTIVE_POPUP))) {
          std::lock_guard lock(self->mutex_);
          self->received_.push_back({m, wp, lp, *self->settings_});
          return 0;
        }
        return zr::DefWindowProc(w, m, wp, lp);
      };
      return zr::RegisterClass(info);
    }();
    (void)registered;
    zr::CreateWindowArgs args;
    args.class_name = u"MainStandIn";
    const zr::WindowHandle window = zr::CreateWindowEx(args);
    // Messages sent during creation come before this; the procedure then finds a null pointer and
    // uses the default handling.
    zr::SetWindowLongPtr(window, zr::GWLP_USERDATA, reinterpret_cast<int64_t>(this));
    // Stored before `window_`, which lets the constructor go on, so the destructor has a thread to
    // post to.
    thread_id_ = zr::GetCurrentThreadId();
    window_ = window;
    zr::Message message;
    while (zr::GetMessage(&message, 0, 0, 0) > 0) {
      zr::DispatchMessage(message);
    }
    zr::DestroyWindow(window);
  });
  EXPECT_TRUE(zr::testing::WaitUntil([this] { return window_.load() != 0; }))
      << "the main window did not come up";
}

MainStandIn::~MainStandIn() {
  zr::PostThreadMessage(thread_id_, zr::WM_QUIT, 0, 0);
  thread_.join();
}

std::vector<ReceivedMessage> MainStandIn::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<uint32_t> MainStandIn::Messages() const {
  std::vector<uint32_t> all;
  for (const ReceivedMessage& r : Received()) all.push_back(r.message);
  return all;
}

}  // namespace oramektwain::testing
