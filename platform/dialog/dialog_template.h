// Dialog templates: what a bundle's "dialog/<id>.json" describes, read into a record that the
// dialog manager builds the dialog from (and that a caller may change before, as Windows callers
// change a template in memory).
//
//   {
//     "style": ["WS_POPUP", "WS_CAPTION", "DS_MODALFRAME"],   names, or one number
//     "exStyle": ["WS_EX_LAYOUTRTL"],
//     "rect": [x, y, width, height],                           dialog units
//     "caption": "Settings",
//     "class": "",                                             "" for the dialog class
//     "font": {"face": "MS Shell Dlg", "points": 8, "weight": 400, "italic": false},
//     "controls": [                                            in tab order
//       {"id": 1, "class": "Button", "text": "OK", "rect": [x, y, w, h],
//        "style": ["BS_DEFPUSHBUTTON", "WS_TABSTOP"], "exStyle": []}
//     ]
//   }
//
// A template is outside input: its size, the number of controls, the length of texts and the range
// of numbers are checked; anything else is a clean failure (ERROR_INVALID_DATA).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

struct DialogItemTemplate {
  uint32_t id = 0;
  std::u16string class_name;
  std::u16string text;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  uint32_t ex_style = 0;
};

struct DialogTemplate {
  uint32_t style = 0;
  uint32_t ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string caption;
  std::u16string class_name;
  std::u16string font_face;  // empty: the system font
  int32_t font_points = 0;
  int32_t font_weight = 0;
  bool font_italic = false;
  std::vector<DialogItemTemplate> controls;
  uint32_t resource_id = 0;  // the bundle's template number it was read from; 0 when made in memory
};

inline constexpr size_t kMaxTemplateBytes = 1 << 20;
inline constexpr size_t kMaxTemplateControls = 1024;
inline constexpr size_t kMaxTemplateText = 4096;

// Reads a template; nothing (last error ERROR_INVALID_DATA) when it is not one.
ZR_VISIBLE std::optional<DialogTemplate> ParseDialogTemplate(std::string_view json);

// A style by its name ("WS_TABSTOP", "BS_AUTOCHECKBOX" ...); nothing for an unknown name.
ZR_VISIBLE std::optional<uint32_t> StyleByName(std::string_view name);

}  // namespace zr
