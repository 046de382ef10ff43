// The device models whose capabilities restrict what may be written, and the check itself.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zr::sources {

struct ModelRow {
  const char16_t* name;           // at most 49 characters; compared exactly
  int32_t settings_module_class;  // 2: the network settings module, 1: the other
  bool accepts_img_size_0;
  int32_t img_size_range;  // 4: ImgSize codes 26 to 30 are refused
  bool accepts_img_pos_4_5;
  bool accepts_txt_orient;
  bool accepts_auto_bright_rotate;
};

// QsModelTable: 19 rows.
std::span<const ModelRow> QsModelTable();
// The first row whose name equals `model`, or nullptr.
const ModelRow* FindModel(std::u16string_view model);

// Whether a session on `model` may write `value` into setting `id`. A model not in the table
// may write nothing.
bool ValidateSetting(int32_t id, std::u16string_view model, int32_t value);

}  // namespace zr::sources
