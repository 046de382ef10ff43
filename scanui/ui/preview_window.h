// The preview window: shows a preview image on a thread of its own, lets the user zoom, scroll,
// turn the image and draw a selection frame, and turns frame and rotation into the settings
// record when the user asks for the scan. The image file belongs to the window: it is rewritten
// as a bitmap file and deleted when the window ends.
//
// Each window reaches its own object through the data given when it was made; two previews never
// share an image, a file or a view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/resource/resource_bundle.h"
#include "platform/window/window_types.h"
#include "scanui/profiles/include/acqpanel_records.h"
#include "scanui/ui/preview_cursors.h"
#include "scanui/ui/preview_drawing.h"
#include "scanui/ui/preview_image.h"
#include "scanui/ui/preview_view.h"
#include "scanui/ui/window_thread.h"

namespace oramektwain {

inline constexpr uint32_t kPreviewTemplate = 129;

// Commands of the preview's pop-up menus.
inline constexpr uint32_t kRotate90 = 110001;
inline constexpr uint32_t kRotate270 = 110002;
inline constexpr uint32_t kRotate180 = 110003;
inline constexpr uint32_t kZoomIn = 110004;
inline constexpr uint32_t kZoomOut = 110005;

struct PreviewContext {
  zr::ResourceModule module = 0;
  zr::WindowHandle host = 0;  // gets the scan request when there is no main window
  zr::WindowHandle main = 0;  // the main window, 0 for a preview on its own
  ScanConfig* settings = nullptr;
  // Opens the message of `code` owned by `owner`, modal; the button chosen (IDYES ...).
  std::function<int64_t(zr::WindowHandle owner, int32_t code)> message_box;
  // Writes a debug line of the interface.
  std::function<void(std::u16string_view line)> log;
};

class DlgPreview {
 public:
  explicit DlgPreview(PreviewContext context);
  // Closes a window still open and waits for its thread.
  ~DlgPreview();
  DlgPreview(const DlgPreview&) = delete;
  DlgPreview& operator=(const DlgPreview&) = delete;

  // Shows an image (a Windows path) in a new window on a new thread; a window this object still
  // shows is closed first (its file deleted). False when the window could not be made.
  bool Show(std::u16string_view image_path);
  // Closes the window as its Close button does (file deleted) and waits for the thread. From the
  // preview's own thread it closes without waiting.
  void Close();
  // Waits for the thread to end (the window closed itself), handling messages sent meanwhile.
  void Wait();

  zr::WindowHandle window() const { return window_.load(); }
  bool open() const { return window_.load() != 0; }

  // The dialog procedure of the window.
  int64_t Handle(zr::WindowHandle window, uint32_t message, zr::WParam wparam, zr::LParam lparam);

  // For tests, read while the preview thread waits for messages.
  const PreviewView& view() const { return view_; }
  bool selection_tool() const { return tool_ == Tool::kSelect; }

 private:
  enum class Tool { kNone, kSelect, kMove, kZoom };

  void ThreadProc(std::u16string path);
  void OnInitDialog();
  void SetUpView();
  void DrawView();
  double Page(bool horizontal) const;
  void SetScrollBars();
  void SelectZoomItem();
  void OnCommand(uint32_t id, uint32_t notification);
  void OnScroll(bool horizontal, uint32_t code, int32_t track);
  void OnMouseMove(zr::Point point, bool button_down);
  void OnButtonDown(zr::Point point);
  void OnButtonUp();
  // The cursor of the tool on at a point of the view.
  zr::CursorHandle ToolCursor(zr::Point point) const;
  void Rotate(int degrees);
  void Reset();
  void Scan();
  void End();

  PreviewContext context_;
  std::atomic<zr::WindowHandle> window_{0};
  std::atomic<bool> quit_{false};
  std::mutex show_mutex_;

  PreviewImage image_;
  PreviewView view_;
  PreviewCanvas canvas_;
  PreviewCursors cursors_;
  PreviewToolIcons icons_;
  Tool tool_ = Tool::kNone;
  bool right_to_left_ = false;  // the user's locale reads from the right
  bool zoom_in_ = true;
  bool button_down_ = false;
  bool captured_ = false;
  zr::Point last_pointer_;
  WindowThread thread_;  // last: its end is waited for before the rest goes
};

}  // namespace oramektwain
