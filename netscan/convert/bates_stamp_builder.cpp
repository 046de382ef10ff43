// The bates stamp block of the output image configuration.
#include "netscan/convert/request_slots.h"
#include "netscan/convert/start_scan_builder.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

constexpr int32_t kOn = 2;  // one-based ON/OFF code of the stamp modes

// The stamp's own rule: a code is sent when greater than 0, even when the table has no value name
// for it (the element then goes out empty).
template <typename Converter>
void SetStampCode(std::string*& member, std::string& slot, int32_t code, Converter to_text) {
  // A code of 0 or below touches neither the slot nor the member, so a member that was null stays
  // null. Otherwise the member points into the slot, which must live as long as the request entry
  // does.
  if (code > 0) {
    slot = to_text(code);
    member = &slot;
  }
}

// Fills the entry inside `slots` and returns its address, never null, so the font element is
// attached even when no field of it was set. The stamp and the additional information each pass
// their own slots; sharing one would let the second font overwrite the first.
zrscn__STAMP__FONT__SETTING__ENTRY* BuildStampFont(StampFontSlots& slots, const StampFontSetting& font) {
  zrscn__STAMP__FONT__SETTING__ENTRY& entry = slots.entry;
  if (font.size > 0) {
    SetOptionalText(entry.size, slots.size, StampFontSizeToText(font.size));
  }
  // A positive count with a null array counts as no styles. The styles are appended, so the slots
  // must be fresh: building twice into the same ones would list every style twice.
  if (font.styleCount > 0 && font.styles != nullptr) {
    entry.style.reserve(static_cast<size_t>(font.styleCount));
    for (int32_t i = 0; i < font.styleCount; ++i) {
      // No code is filtered out here: three codes give three style elements in the caller's order.
      entry.style.push_back(StampFontStyleToText(font.styles[i]));
    }
  }
  SetStampCode(entry.type, slots.type, font.fontType, StampFontTypeToText);
  SetStampCode(entry.color, slots.color, font.color, StampFontColorToText);
  SetNumber(entry.density, slots.density, font.density);
  SetStampCode(entry.background, slots.background, font.background, StampBackgroundToText);
  // The plain adjustments and the hundredth-millimetre ones further down are separate elements
  // with separate slots. Neither is derived from the other, and both are handed on as the caller
  // set them, without the greater-than-0 test of the codes.
  SetNumber(entry.position_USCOREadjustment_USCOREleft_USCOREright, slots.position_adjustment_left_right,
            font.positionAdjustLeftRight);
  SetNumber(entry.position_USCOREadjustment_USCOREtop_USCOREbottom, slots.position_adjustment_top_bottom,
            font.positionAdjustTopBottom);
  SetStampCode(entry.duplex_USCOREposition_USCOREalignment, slots.duplex_position_alignment,
               font.duplexPositionAlignment, OnOffOneBasedToText);
  SetNumber(entry.position_USCOREadjustment_USCOREleft_USCOREright_USCORE1_USCOREover_USCORE100_USCOREmm,
            slots.position_adjustment_left_right_1_over_100_mm, font.positionAdjustLeftRightHundredthMm);
  SetNumber(entry.position_USCOREadjustment_USCOREtop_USCOREbottom_USCORE1_USCOREover_USCORE100_USCOREmm,
            slots.position_adjustment_top_bottom_1_over_100_mm, font.positionAdjustTopBottomHundredthMm);
  return &entry;
}

// Runs only when the caller's stamp mode equals kOn, which is why the mode is written from the
// constant. The entry is linked into `bates` at the end; without that link the filled slots would
// not be part of the request.
void BuildStampSetting(zrscn__BATES__STAMP__ENTRY& bates, BatesStampSlots& slots,
                       const BatesStampSetting& setting) {
  zrscn__STAMP__SETTING__ENTRY& entry = slots.stamp_setting;
  SetOptionalText(entry.mode, slots.mode, OnOffOneBasedToText(kOn));
  // A stamp that is on needs its characters; a caller that forgot them sends an empty text.
  slots.stamp_characters = TextOrEmpty(setting.stampCharacters);
  // Set without a condition, unlike the codes below, so that the element is present even when its
  // text is empty.
  entry.stamp_USCOREcharacters = &slots.stamp_characters;
  SetStampCode(entry.stamp_USCOREposition, slots.stamp_position, setting.stampPosition, StampPositionToText);
  entry.font_USCOREsetting = BuildStampFont(slots.font, setting.stampFont);
  SetStampCode(entry.stamp_USCOREadditional_USCOREmode, slots.stamp_additional_mode,
               setting.stampAdditionalMode, StampAdditionalModeToText);
  SetStampCode(entry.ornamental_USCOREstring, slots.ornamental_string, setting.ornamentalString,
               OrnamentalStringToText);
  SetNumber(entry.rotation_USCOREangle, slots.rotation_angle, setting.rotationAngle);
  bates.stamp_USCOREsetting = &entry;
}

// Works like BuildStampSetting but fills slots of its own, because one request may carry both
// blocks.
void BuildAdditionalInformation(zrscn__BATES__STAMP__ENTRY& bates, BatesStampSlots& slots,
                                const BatesStampSetting& setting) {
  zrscn__STAMP__ADDITIONAL__INFORMATION__SETTING__ENTRY& entry = slots.additional_information;
  SetOptionalText(entry.additional_USCOREinformation_USCOREmode, slots.additional_information_mode,
                  OnOffOneBasedToText(kOn));

  zrscn__STAMP__ADDITIONAL__INFORMATION__KIND__ENTRY& kind = slots.kind;
  // Addresses of the six pointer members, so that one loop can set them. The order is the
  // contract: index i belongs to addInfoKind[i] and to the element numbered i + 1. Gaps are kept:
  // with codes 0, 3, 0, 0, 0, 0 only the second element is set and the first stays null, rather
  // than the 3 moving up.
  std::string** kind_members[6] = {
      &kind.additional_USCOREinformation1, &kind.additional_USCOREinformation2,
      &kind.additional_USCOREinformation3, &kind.additional_USCOREinformation4,
      &kind.additional_USCOREinformation5, &kind.additional_USCOREinformation6,
  };
  for (int i = 0; i < 6; ++i) {
    SetStampCode(*kind_members[i], slots.kinds[i], setting.addInfoKind[i], AdditionalInformationKindToText);
  }
  // Attached even if none of the six codes was greater than 0; the block is then present without
  // any kind in it.
  entry.additional_USCOREinformation_USCOREkind = &kind;

  zrscn__STAMP__ADDITIONAL__INFORMATION__CHARACTERS__ENTRY& characters = slots.characters;
  SetGivenText(characters.additional_USCOREinformation_USCOREcharacters1, slots.characters1,
               setting.addInfoCharacters1);
  SetGivenText(characters.additional_USCOREinformation_USCOREcharacters2, slots.characters2,
               setting.addInfoCharacters2);
  entry.additional_USCOREinformation_USCOREcharacters = &characters;

  SetStampCode(entry.date_USCOREformat, slots.date_format, setting.dateFormat, DateFormatToText);
  SetNumber(entry.start_USCOREpage_USCOREnumber, slots.start_page_number, setting.startPageNumber);
  // The element has the same name as the one in the stamp setting, but it needs this separate
  // slot, or the two positions would overwrite each other.
  SetStampCode(entry.stamp_USCOREposition, slots.additional_information_position, setting.addInfoPosition,
               StampPositionToText);
  entry.font_USCOREsetting = BuildStampFont(slots.additional_information_font, setting.addInfoFont);
  SetNumber(entry.start_USCOREpage_USCOREnumber_USCOREof_USCOREdigits, slots.start_page_number_of_digits,
            setting.startPageNumberOfDigits);
  bates.stamp_USCOREadditional_USCOREinformation_USCOREsetting = &entry;
}

}  // namespace

// The two modes are tested independently, so either block can go out without the other. With both
// modes off the entry is left untouched and the answer is still true. What is built points into
// `set`, which therefore has to stay alive and in place until the request has been written.
bool BuildBatesStamp(zrscn__BATES__STAMP__ENTRY& entry, ScanConfigurationSet& set,
                     const BatesStampSetting& setting) {
  BatesStampSlots& slots = set.bates_stamp;
  if (setting.stampMode == kOn) {
    BuildStampSetting(entry, slots, setting);
  }
  if (setting.addInfoMode == kOn) {
    BuildAdditionalInformation(entry, slots, setting);
  }
  return true;
}

}  // namespace zr::netscan
