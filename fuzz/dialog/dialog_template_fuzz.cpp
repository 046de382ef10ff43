// Dialog templates from bundles are outside input: the reader must refuse anything malformed
// cleanly, and what it accepts must stay within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/dialog/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const std::optional<zr::DialogTemplate> dialog = zr::ParseDialogTemplate(json);
  if (dialog) {
    if (dialog->controls.size() > zr::kMaxTemplateControls || dialog->caption.size() > zr::kMaxTemplateText ||
        dialog->cx < 0 || dialog->cy < 0)
      std::abort();
    for (const zr::DialogItemTemplate& control : dialog->controls) {
      if (control.class_name.empty() || control.text.size() > zr::kMaxTemplateText || control.cx < 0 || control.cy < 0)
        std::abort();
    }
  }
  return 0;
}
