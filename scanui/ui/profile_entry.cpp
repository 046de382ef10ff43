/*
 * Converts profiles between ProfileEntry and the ScanConfig record, and supplies the text helpers
 * both directions rely on. The setting codes pass through one template, so reading and writing
 * copy the same eleven fields. Texts are read with FieldText, which stops at the field's end, and
 * written with CopyNameField, which clears the field first. Comparing without case folds both
 * texts and compares the results.
 */
#include "scanui/ui/profile_entry.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>

namespace oramektwain {
namespace {

constexpr size_t kNameUnits = SCANCONFIG_NAME_SIZE - 1;

// Works in both directions because record and entry use the same field names. A code added here
// belongs in SameSettings too, or a change to it goes unnoticed there.
template <typename From, typename To>
void CopyCodes(const From& from, To* to) {
  to->original_size = from.original_size;
  to->original_orientation = from.original_orientation;
  to->duplex = from.duplex;
  to->exposure_level = from.exposure_level;
  to->original_image = from.original_image;
  to->resolution = from.resolution;
  to->color_selection = from.color_selection;
  to->prevent_bleed_through = from.prevent_bleed_through;
  to->sending_size = from.sending_size;
  to->contrast = from.contrast;
  to->reverse_image = from.reverse_image;
}

}  // namespace

void InitProfileEntry(ProfileEntry* entry) { *entry = ProfileEntry{}; }

std::u16string_view FieldText(const char16_t* field, size_t capacity) {
  size_t length = 0;
  // The bound is tested before the unit is read, so a field without a terminator is not read past
  // its end.
  while (length < capacity && field[length] != 0) {
    ++length;
  }
  return {field, length};
}

void CopyNameField(std::u16string_view text, char16_t* field) {
  // With 40 units and a surrogate pair at indexes 31 and 32, units starts at 32 and drops to 31,
  // leaving out both halves.
  size_t units = std::min(text.size(), kNameUnits);
  // A cut between a lead and its trail surrogate would leave half a character.
  if (units < text.size() && units > 0 && U16_IS_LEAD(text[units - 1]) && U16_IS_TRAIL(text[units])) {
    --units;
  }
  // The fill comes first, so `text` must not point into `field`: it would be zeroed before being
  // copied.
  std::fill(field, field + SCANCONFIG_NAME_SIZE, u'\0');
  std::copy_n(text.data(), units, field);
}

void ProfileEntryFromScanConfig(const ScanConfig& config, ProfileEntry* entry) {
  CopyCodes(config, entry);
  CopyNameField(FieldText(config.config_name), entry->name);
  CopyNameField(FieldText(config.config_detail), entry->detail);
  CopyNameField(FieldText(config.extra_text), entry->extra_text);
  entry->rotation = config.rotation;
  // Only the value 1 counts as a frame here, while the way back accepts any nonzero flag.
  if (config.has_frame == 1) {
    entry->has_frame = 1;
    entry->left = config.left;
    entry->top = config.top;
    entry->right = config.right;
    entry->bottom = config.bottom;
  } else {
    entry->has_frame = 0;
    entry->left = entry->top = entry->right = entry->bottom = 0;
  }
}

void ProfileEntryToScanConfig(const ProfileEntry& entry, ScanConfig* config) {
  CopyCodes(entry, config);
  CopyNameField(FieldText(entry.name), config->config_name);
  CopyNameField(FieldText(entry.detail), config->config_detail);
  config->rotation = entry.rotation;
  // An empty extra text keeps the one already in the record, whereas an empty name or detail
  // overwrites it.
  std::u16string_view extra = FieldText(entry.extra_text);
  if (!extra.empty()) {
    CopyNameField(extra, config->extra_text);
  }
  if (entry.has_frame != 0) {
    config->has_frame = 1;
    config->left = entry.left;
    config->top = entry.top;
    config->right = entry.right;
    config->bottom = entry.bottom;
  } else {
    config->has_frame = 0;
  }
}

bool SameSettings(const ProfileEntry& a, const ProfileEntry& b) {
  return a.original_size == b.original_size && a.original_orientation == b.original_orientation &&
         a.duplex == b.duplex && a.exposure_level == b.exposure_level && a.original_image == b.original_image &&
         a.resolution == b.resolution && a.color_selection == b.color_selection &&
         a.prevent_bleed_through == b.prevent_bleed_through && a.sending_size == b.sending_size &&
         a.contrast == b.contrast && a.reverse_image == b.reverse_image;
}

std::u16string FoldCaseSimple(std::u16string_view text) {
  std::u16string folded;
  folded.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    // Folding maps one code point to one, so a sharp s does not equal "ss".
    UChar32 f = U_IS_SURROGATE(c) ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (U_IS_BMP(f)) {
      folded.push_back(static_cast<char16_t>(f));
    } else {
      folded.push_back(static_cast<char16_t>(U16_LEAD(f)));
      folded.push_back(static_cast<char16_t>(U16_TRAIL(f)));
    }
  }
  return folded;
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) { return FoldCaseSimple(a) == FoldCaseSimple(b); }

}  // namespace oramektwain
