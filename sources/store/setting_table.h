// The settings a session reads and writes by id, where each lives and its defaults per preset.
#pragma once

#include <cstdint>
#include <span>

namespace zr::sources {

enum class SettingKind { kInteger, kText };

// Where a setting lives while no preset is active.
enum SectionCode : int32_t {
  kSectionGlobals = 0,  // VELLOQ.ini [Globals]
  kSectionModel = 1,    // VELLOQ.ini, the section named after the session's model
  kSectionVelloq = 2,   // the source's settings file, [Velloq]
};

// A default that is not a fixed table value.
enum class SpecialDefault { kNone, kDocumentsFolder, kImageSizeFromRegistry };

struct SettingRow {
  int32_t id;
  const char16_t* key;
  SettingKind kind;
  SectionCode section;
  // Defaults for every other preset, then for presets 1, 2 and 3 (integers; texts in `text_default`).
  int32_t defaults[4];
  const char16_t* text_default;
  SpecialDefault special;
};

inline constexpr int32_t kSettingCount = 22;
inline constexpr int32_t kSettingSource = 0;
inline constexpr int32_t kSettingFileFormat = 2;
inline constexpr int32_t kSettingImgSize = 5;
inline constexpr int32_t kSettingImgPos = 6;
inline constexpr int32_t kSettingClrMode = 8;
inline constexpr int32_t kSettingTxtOrient = 14;
inline constexpr int32_t kSettingAutoBright = 15;
inline constexpr int32_t kSettingAutoRotate = 18;

// QsSettingTable: ids 0 to 21 in order.
std::span<const SettingRow> QsSettingTable();
// The row of an id, or nullptr outside 0..21.
const SettingRow* FindSetting(int32_t id);

}  // namespace zr::sources
