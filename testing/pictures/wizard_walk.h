// What the renderers of the installer programs' wizards share while they play the user: the
// wizard's frame, its message boxes, pictures named after the page and the language, and the
// failures said on stderr.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialog/common_dialogs.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/pictures/picture_languages.h"
#include "testing/pictures/window_pictures.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

namespace zr::testing::pictures {

class WizardWalk {
 public:
  WizardWalk(const char* renderer, const std::filesystem::path& folder, const PictureLanguage& language)
      : renderer_(renderer), folder_(folder), language_(language) {}

 protected:
  // Whatever stopped the walk, the wizard is ended (closed, the question answered Yes) so that the
  // program's thread returns.
  void EndWizard() {
    if (frame_ != 0 && IsWindow(frame_)) {
      PostMessage(frame_, WM_CLOSE, 0, 0);
      if (const WindowHandle box = Box())
        ui::Click(ui::FindControl(box, IDYES));
    }
  }

  // The wizard's message box: a dialog titled as the frame, with a box text.
  WindowHandle Box() {
    WindowHandle found = 0;
    WaitUntil([&] {
      EnumWindows([&](WindowHandle window) {
        if (window != frame_ && GetWindowText(window) == GetWindowText(frame_) &&
            ui::FindControl(window, kMessageBoxTextId) != 0)
          found = window;
        return found == 0;
      });
      return found != 0;
    });
    if (found != 0)
      ui::WaitIdle(found);
    return found;
  }

  bool Check(bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "%s (%s): %s\n", renderer_, std::string(language_.code).c_str(), what);
      ok_ = false;
    }
    return condition;
  }

  void Picture(const std::vector<WindowHandle>& windows, const std::string& name) {
    ui::WaitIdle(windows.front());
    Check(SavePicture(windows, folder_ / (name + "-" + std::string(language_.code) + ".png")), name.c_str());
  }

  const char* renderer_;
  std::filesystem::path folder_;
  const PictureLanguage& language_;
  WindowHandle frame_ = 0;
  bool ok_ = true;
};

}  // namespace zr::testing::pictures
