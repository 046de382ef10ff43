// QV_PROCESSBAR: the wizards' progress indicator. A child window that shows a framed bar filled to
// a percentage with the percentage (or a caption) centred on it, or an animation drawn by a thread
// of its own while a page waits for work of open length: a light band sweeping along the bar
// (mode 0) or a ring of green segments turning in a square window (mode 1).
//
// The animation thread sleeps on the platform clock and draws on the window directly; it never
// waits for the window's thread, so the window's thread can always stop and join it. The stop flag
// is atomic and read once per frame; the thread is joined before the window goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gdi/gdi_types.h"
#include "platform/window/window_manager.h"

namespace zr::wizard {

inline constexpr char16_t kProgressBarClass[] = u"QV_PROCESSBAR";

class QV_PROCESSBAR {
 public:
  static constexpr int kModeBar = 0;
  static constexpr int kModeSpinner = 1;

  QV_PROCESSBAR();
  ~QV_PROCESSBAR();
  QV_PROCESSBAR(const QV_PROCESSBAR&) = delete;
  QV_PROCESSBAR& operator=(const QV_PROCESSBAR&) = delete;

  // Back to the initial values (the animation is stopped and joined first).
  void Reset();
  // Registers the class (an existing one is accepted), makes the child window at the place given,
  // shows and paints it. Returns 0 in every case; window() is 0 when it could not be made.
  int Create(WindowHandle parent, int x, int y, int width, int height, GdiObject fill_brush,
             GdiObject background_brush, ColorRef text_color);
  void SetRange(int minimum, int maximum);
  // Stores the position and repaints now.
  void SetPos(int position);
  // A caption shown instead of the percentage (empty: the percentage), with its font.
  void SetText(const std::u16string& caption, GdiObject font);
  void SetHidePercentage(bool hide) { hide_percentage_ = hide; }
  void StartAnimation(int mode);
  // Asks the animation to stop without waiting.
  void RequestStop();
  // Asks the animation to stop and waits for its thread.
  void WaitAnimationEnd();
  void EndAnimation() { WaitAnimationEnd(); }
  void Hide();

  WindowHandle window() const { return window_; }
  int position() const { return position_.load(); }
  bool animating() const { return !stop_.load(); }
  // The percentage a position shows: 0 to 100; 0 when the range is empty.
  int Percent(int position) const;
  // The filled width for a client width.
  int FillWidth(int percent, int client_width) const;

  static LResult WndProc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

 private:
  void PaintBar(DcHandle dc, const Rect& client);
  void DrawFrame(DcHandle dc, const Rect& client);
  void DrawLabel(DcHandle dc, const Rect& client, int percent, bool percentage_allowed);
  void Run();
  void Sweep();
  void Spin();
  void DrawSpinnerFrame(DcHandle dc, int side, int head);
  void Join();

  WindowHandle window_ = 0;
  GdiObject fill_brush_ = 0;
  GdiObject background_brush_ = 0;
  ColorRef text_color_ = 0;
  std::atomic<int> minimum_{0};
  std::atomic<int> maximum_{100};
  std::atomic<int> position_{0};
  std::atomic<bool> hide_percentage_{false};
  std::mutex caption_mutex_;
  std::u16string caption_;
  GdiObject caption_font_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{true};
  std::atomic<int> mode_{kModeBar};
};

}  // namespace zr::wizard
