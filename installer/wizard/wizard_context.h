// What a program gives its wizard frames: the string manager, the normal UI font, the product
// title, the logo and the frame's background brush, and the module whose resources hold the
// dialog templates. Set once at start-up, before the first frame runs.
#pragma once

#include <string>

#include "platform/gdi/gdi_types.h"
#include "platform/resource/resource_bundle.h"

namespace zr::wizard {

class STRMGR;

struct WizardContext {
  STRMGR* strings = nullptr;
  GdiObject ui_font = 0;
  std::u16string product_title;  // empty: the frame's own title string
  GdiObject logo = 0;            // premultiplied bitmap drawn in the header band
  GdiObject frame_brush = 0;     // 0: the frame is not filled
  ResourceModule module = 0;     // 0: the program's own resources
};

void SetWizardContext(const WizardContext& context);
WizardContext GetWizardContext();

}  // namespace zr::wizard
