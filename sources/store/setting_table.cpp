/*
 * Ties each setting id to its key, value kind, home section and defaults in one constant table,
 * and hands out read-only views of it. A row's id is also its index, so FindSetting needs no
 * search, and a row moved or dropped would make ids answer with another setting's row. Integer
 * rows have a null text default, while text rows have zeros in the integer columns.
 */
#include "sources/store/setting_table.h"

namespace zr::sources {
namespace {

constexpr SettingKind I = SettingKind::kInteger;
constexpr SettingKind T = SettingKind::kText;
constexpr SpecialDefault N = SpecialDefault::kNone;

// id, key, kind, section, defaults (other presets, 1, 2, 3), text default, special default
constexpr SettingRow kRows[kSettingCount] = {
    {0, u"Source", T, kSectionModel, {0, 0, 0, 0}, u"", N},
    {1, u"SavePath", T, kSectionVelloq, {0, 0, 0, 0}, u"", SpecialDefault::kDocumentsFolder},
    {2, u"FileFormat", I, kSectionVelloq, {4, 4, 4, 4}, nullptr, N},
    {3, u"OutputName", T, kSectionVelloq, {0, 0, 0, 0}, u"Scan", N},
    {4, u"JpegQuality", I, kSectionVelloq, {30, 30, 30, 30}, nullptr, N},
    {5, u"ImgSize", I, kSectionVelloq, {4, 4, 4, 4}, nullptr, SpecialDefault::kImageSizeFromRegistry},
    {6, u"ImgPos", I, kSectionVelloq, {1, 1, 1, 1}, nullptr, N},
    {7, u"ScanMode", I, kSectionVelloq, {1, 1, 1, 1}, nullptr, N},
    {8, u"ClrMode", I, kSectionVelloq, {3, 3, 3, 3}, nullptr, N},
    {9, u"Rez", I, kSectionVelloq, {300, 300, 300, 300}, nullptr, N},
    {10, u"ImgType", I, kSectionVelloq, {3, 1, 3, 2}, nullptr, N},
    {11, u"Sharpen", I, kSectionVelloq, {1, 1, 1, 1}, nullptr, N},
    {12, u"Invert", I, kSectionVelloq, {0, 0, 0, 0}, nullptr, N},
    {13, u"Bright", I, kSectionVelloq, {0, 0, 0, 0}, nullptr, N},
    {14, u"TxtOrient", I, kSectionVelloq, {1, 1, 1, 1}, nullptr, N},
    {15, u"AutoBright", I, kSectionVelloq, {0, 0, 0, 0}, nullptr, N},
    {16, u"Separate", I, kSectionVelloq, {0, 0, 0, 0}, nullptr, N},
    {17, u"QStage", I, kSectionVelloq, {0, 0, 0, 0}, nullptr, N},
    {18, u"AutoRotate", I, kSectionVelloq, {0, 0, 0, 0}, nullptr, N},
    {19, u"PDFA1", I, kSectionVelloq, {0, 0, 0, 0}, nullptr, N},
    {20, u"Account", I, kSectionVelloq, {0, 0, 0, 0}, nullptr, N},
    {21, u"ID", T, kSectionVelloq, {0, 0, 0, 0}, u"", N},
};

}  // namespace

std::span<const SettingRow> QsSettingTable() {
  return kRows;
}

const SettingRow* FindSetting(int32_t id) {
  if (id < 0 || id >= kSettingCount)
    return nullptr;
  // Id 10 gives ImgType, whose defaults {3, 1, 3, 2} mean 1 for preset 1, 3 for preset 2, 2 for
  // preset 3 and 3 under any other preset. Id 22 has already been turned away above.
  return &kRows[id];
}

}  // namespace zr::sources
