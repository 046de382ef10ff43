/*
 * Holds the model rows and decides from them whether a setting value may be written.
 * ValidateSetting finds the row by exact name and then tests the one capability tied to the
 * setting id; for a known model, ids without a case are accepted.
 */
#include "sources/store/model_table.h"

#include "sources/store/setting_table.h"

namespace zr::sources {
namespace {

constexpr ModelRow kRows[] = {
#include "sources/store/model_table.inc"
};
// Adding or removing a row in the included list means changing this count too.
static_assert(std::size(kRows) == 19);

}  // namespace

std::span<const ModelRow> QsModelTable() {
  return kRows;
}

const ModelRow* FindModel(std::u16string_view model) {
  for (const ModelRow& row : kRows) {
    if (model == row.name)
      return &row;
  }
  return nullptr;
}

bool ValidateSetting(int32_t id, std::u16string_view model, int32_t value) {
  const ModelRow* row = FindModel(model);
  if (row == nullptr)
    return false;
  switch (id) {
    case kSettingImgSize:
      if (value == 0)
        return row->accepts_img_size_0;
      // With img_size_range 4, value 28 is refused while 25 and 31 pass to the final return.
      if (value >= 26 && value <= 30)
        return row->img_size_range != 4;
      return true;
    case kSettingImgPos:
      if (value == 4 || value == 5)
        return row->accepts_img_pos_4_5;
      return true;
    case kSettingTxtOrient:
      return row->accepts_txt_orient;
    case kSettingAutoBright:
    case kSettingAutoRotate:
      return row->accepts_auto_bright_rotate;
    default:
      return true;
  }
}

}  // namespace zr::sources
