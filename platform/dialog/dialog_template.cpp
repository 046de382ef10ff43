/*
 * Turns the JSON text of a dialog into a DialogTemplate and refuses the whole text as soon as one
 * part is malformed or out of range. ParseDialogTemplate checks the size, lets cJSON build a tree
 * and hands its objects to small readers, which serve the dialog and its controls alike. A reader
 * returns false for a bad value; for an optional key that is absent it returns true and leaves the
 * field's default. The last error is set to the failure code first and cleared only at the very
 * end, so the early returns need not set it.
 */
#include "platform/dialog/dialog_template.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>

#include "platform/base/win_error.h"
#include "platform/dialog/dialog_style_names.h"
#include "platform/text/text.h"

namespace zr {
namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// An absent key is success and leaves *out as it was, so callers see the field's default; a JSON
// null is present but not a string, and fails.
bool ReadText(const cJSON* object, const char* key, std::u16string* out) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (!item)
    return true;
  if (!cJSON_IsString(item) || !item->valuestring)
    return false;
  const std::string_view text(item->valuestring);
  // The limit counts UTF-8 bytes before conversion: 4096 ASCII letters fit, but only 2048 letters
  // of two bytes each.
  if (text.size() > kMaxTemplateText)
    return false;
  *out = Utf8ToUtf16(text);
  return true;
}

// Accepts whole numbers within [low, high], so the callers' casts to integer types lose nothing: 7
// passes, 7.5 fails because its floor is 7. A null item, as a lookup of a missing key gives, is
// not a number and fails too.
bool ReadNumber(const cJSON* item, double low, double high, double* out) {
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble) || item->valuedouble < low ||
      item->valuedouble > high || item->valuedouble != std::floor(item->valuedouble))
    return false;
  *out = item->valuedouble;
  return true;
}

// A style: a number, or a list of names and numbers OR-ed together.
bool ReadStyle(const cJSON* object, const char* key, uint32_t* out) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (!item)
    return true;
  double number = 0;
  if (cJSON_IsNumber(item)) {
    if (!ReadNumber(item, 0, 4294967295.0, &number))
      return false;
    *out = static_cast<uint32_t>(number);
    return true;
  }
  if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) > 64)
    return false;
  // Parts are gathered in a local, so *out changes only once the entire list has proved valid. [1,
  // 4] gives 5, and an empty list gives 0.
  uint32_t style = 0;
  const cJSON* part = nullptr;
  cJSON_ArrayForEach(part, item) {
    if (cJSON_IsString(part) && part->valuestring) {
      const std::optional<uint32_t> value = StyleByName(part->valuestring);
      if (!value)
        return false;
      style |= *value;
    } else if (ReadNumber(part, 0, 4294967295.0, &number)) {
      style |= static_cast<uint32_t>(number);
    } else {
      return false;
    }
  }
  *out = style;
  return true;
}

// Unlike the other keys read from an object here, "rect" is required by its reader itself. The
// position may be negative but the size may not: [-5, 0, 200, 100] passes and [0, 0, -1, 10]
// fails. The fields are written before that last test, so a caller must drop the record on false.
bool ReadRect(const cJSON* object, int16_t* x, int16_t* y, int16_t* cx, int16_t* cy) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, "rect");
  if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != 4)
    return false;
  int16_t* fields[] = {x, y, cx, cy};
  for (int i = 0; i < 4; ++i) {
    double number = 0;
    if (!ReadNumber(cJSON_GetArrayItem(item, i), -32768, 32767, &number))
      return false;
    *fields[i] = static_cast<int16_t>(number);
  }
  return *cx >= 0 && *cy >= 0;
}

// The font object and each key in it are optional; a key that is left out keeps the value the
// template already had.
bool ReadFont(const cJSON* object, DialogTemplate* dialog) {
  const cJSON* font = cJSON_GetObjectItemCaseSensitive(object, "font");
  if (!font)
    return true;
  if (!cJSON_IsObject(font) || !ReadText(font, "face", &dialog->font_face))
    return false;
  double number = 0;
  if (const cJSON* points = cJSON_GetObjectItemCaseSensitive(font, "points")) {
    if (!ReadNumber(points, 1, 144, &number))
      return false;
    dialog->font_points = static_cast<int32_t>(number);
  }
  if (const cJSON* weight = cJSON_GetObjectItemCaseSensitive(font, "weight")) {
    if (!ReadNumber(weight, 0, 1000, &number))
      return false;
    dialog->font_weight = static_cast<int32_t>(number);
  }
  if (const cJSON* italic = cJSON_GetObjectItemCaseSensitive(font, "italic")) {
    if (!cJSON_IsBool(italic))
      return false;
    dialog->font_italic = cJSON_IsTrue(italic);
  }
  return true;
}

bool ReadControl(const cJSON* item, DialogItemTemplate* control) {
  double number = 0;
  if (!cJSON_IsObject(item) || !ReadNumber(cJSON_GetObjectItemCaseSensitive(item, "id"), -65536, 65535, &number))
    return false;
  // The cast goes through int32_t because converting a negative double straight to an unsigned
  // type is undefined in C++.
  control->id = static_cast<uint32_t>(static_cast<int32_t>(number)) & 0xFFFF;  // -1 is 0xFFFF, as templates keep it
  // ReadText accepts a missing "class", so the separate empty test is what makes a control's class
  // mandatory.
  return ReadText(item, "class", &control->class_name) && !control->class_name.empty() &&
         ReadText(item, "text", &control->text) && ReadStyle(item, "style", &control->style) &&
         ReadStyle(item, "exStyle", &control->ex_style) &&
         ReadRect(item, &control->x, &control->y, &control->cx, &control->cy);
}

}  // namespace

std::optional<uint32_t> StyleByName(std::string_view name) {
  for (const dialog_styles::StyleName& entry : dialog_styles::kStyleNames) {
    if (name == entry.name)
      return entry.value;
  }
  return std::nullopt;
}

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view json) {
  SetLastError(ERROR_INVALID_DATA);
  if (json.size() > kMaxTemplateBytes)
    return std::nullopt;
  // The length is passed along because a string_view need not end in a zero. root owns the tree,
  // and the cJSON pointers below only borrow from it, so it has to outlive the loop over the
  // controls.
  JsonPtr root(cJSON_ParseWithLength(json.data(), json.size()), cJSON_Delete);
  if (!root || !cJSON_IsObject(root.get()))
    return std::nullopt;
  DialogTemplate dialog;
  const cJSON* object = root.get();
  if (!ReadStyle(object, "style", &dialog.style) || !ReadStyle(object, "exStyle", &dialog.ex_style) ||
      !ReadRect(object, &dialog.x, &dialog.y, &dialog.cx, &dialog.cy) || !ReadText(object, "caption", &dialog.caption) ||
      !ReadText(object, "class", &dialog.class_name) || !ReadFont(object, &dialog))
    return std::nullopt;
  const cJSON* controls = cJSON_GetObjectItemCaseSensitive(object, "controls");
  if (controls) {
    if (!cJSON_IsArray(controls) || static_cast<size_t>(cJSON_GetArraySize(controls)) > kMaxTemplateControls)
      return std::nullopt;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, controls) {
      DialogItemTemplate control;
      if (!ReadControl(item, &control))
        return std::nullopt;
      dialog.controls.push_back(std::move(control));
    }
  }
  SetLastError(ERROR_SUCCESS);
  return dialog;
}

}  // namespace zr
