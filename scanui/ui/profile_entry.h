// One profile as the windows hold it, and its conversions to and from the settings record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scanui/profiles/include/acqpanel_records.h"

namespace oramektwain {

struct ProfileEntry {
  int32_t original_size = 0;
  int32_t original_orientation = 0;
  int32_t duplex = 0;
  int32_t exposure_level = 0;
  int32_t original_image = 0;
  int32_t resolution = 0;
  int32_t color_selection = 0;
  int32_t prevent_bleed_through = 0;
  int32_t sending_size = 0;
  int32_t contrast = 0;
  int32_t reverse_image = 0;
  int32_t has_frame = 0;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  int32_t rotation = 0;
  char16_t name[SCANCONFIG_NAME_SIZE] = {};
  char16_t detail[SCANCONFIG_NAME_SIZE] = {};
  char16_t extra_text[SCANCONFIG_NAME_SIZE] = {};
};

// Empties the entry.
void InitProfileEntry(ProfileEntry* entry);
// The settings, texts and rotation of `config`; the frame only when it has one (else zero edges).
void ProfileEntryFromScanConfig(const ScanConfig& config, ProfileEntry* entry);
// Writes the entry into `config`: settings, name, detail, rotation, a non-empty extra text, and the
// frame when the entry has one (without one, only has_frame is cleared). config_id, model and the
// other fields stay as they are.
void ProfileEntryToScanConfig(const ProfileEntry& entry, ScanConfig* config);

// Whether the eleven setting codes of two entries are equal (frame, rotation and texts aside).
bool SameSettings(const ProfileEntry& a, const ProfileEntry& b);

// The text of a fixed field, up to its terminator or its end.
std::u16string_view FieldText(const char16_t* field, size_t capacity = SCANCONFIG_NAME_SIZE);
// Copies `text` into a 33-unit field: at most 32 units, never ending between the two halves of a
// surrogate pair, always terminated; the rest of the field is zeroed.
void CopyNameField(std::u16string_view text, char16_t* field);

// Unicode simple case folding of a whole text (by code point; an unpaired surrogate stays).
std::u16string FoldCaseSimple(std::u16string_view text);
// Whether two texts are equal ignoring case, by simple case folding.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace oramektwain
