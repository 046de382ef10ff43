// Pictures of the suite's windows for a person to look at, each with a layout file beside it that
// the picture tests read: one line per visible control with its dialog, id, class, rectangle in
// the picture, style, whether it holds a picture, and its text as WM_GETTEXT gives it.
//
// Layout file (<picture>.layout, UTF-8, tab-separated):
//   picture <width> <height>
//   window <template> <left> <top> <right> <bottom> <ex style hex>       one per window composed
//   control <template> <id> <class> <left> <top> <right> <bottom> <style hex> <image 0|1> <text>
// Rectangles are in picture pixels; a text's tabs, line breaks and backslashes are escaped (\t \n \\).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window_types.h"
#include "testing/wait/wait.h"

namespace zr::testing::pictures {

// How long a renderer waits for a window or a state before it says which did not come. Only a
// failing walk waits that long: pictures are taken on machines far busier than a test run, so the
// bound is generous.
inline constexpr std::chrono::milliseconds kWindowWait = std::chrono::seconds(120);
inline constexpr uint32_t kWindowWaitMs = static_cast<uint32_t>(kWindowWait.count());

// The test helper's wait with the renderers' bound.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWindowWait) {
  return zr::testing::WaitUntil(done, timeout);
}

// Saves the windows as one picture: the first window's rectangle is the picture, the others are
// drawn over it where they lie on the screen (in the order given; layered ones blended). Writes
// `png` and `png` with ".layout" in place of ".png". false with a reason on stderr when it failed.
bool SavePicture(const std::vector<WindowHandle>& windows, const std::filesystem::path& png);
// The same with the rectangle around all the windows as the picture: a balloon that reaches past
// the dialog it points into is pictured whole.
bool SavePictureAround(const std::vector<WindowHandle>& windows, const std::filesystem::path& png);

// The visible top-level windows of this process, oldest first.
std::vector<WindowHandle> OwnVisibleWindows();

// A window's text through WM_GETTEXT.
std::u16string TextOf(WindowHandle window);

}  // namespace zr::testing::pictures
