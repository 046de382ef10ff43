// The bates stamp of a default configuration, and the storage its reader fills.
#include <cstdint>
#include <cstdlib>

#include "netscan/convert/default_configuration_reader.h"
#include "netscan/convert/response_fields.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

// Expects PrepareStyles to have run on `font` for the same entry; with a null array the styles are
// skipped and the other fields are still read.
void ReadStampFont(StampFontSetting& font, const zrscn__STAMP__FONT__SETTING__ENTRY& entry) {
  if (entry.size != nullptr) {
    font.size = StampFontSizeFromText(*entry.size);
  }
  if (!entry.style.empty() && font.styles != nullptr) {
    // The array was sized from this same answer; never write past the room it was given.
    const size_t room = font.styleCount > 0 ? static_cast<size_t>(font.styleCount) : 0;
    // Takes the smaller of the two numbers: three style elements with room for two fill two slots,
    // and a zero or negative styleCount gives no room at all.
    const size_t count = entry.style.size() < room ? entry.style.size() : room;
    for (size_t i = 0; i < count; ++i) {
      font.styles[i] = StampFontStyleFromText(entry.style[i]);
    }
    // From here on styleCount is the number of styles filled and no longer the room. Reading again
    // into the same font can use only that many slots.
    font.styleCount = static_cast<int32_t>(count);
  }
  ReadCode(font.fontType, entry.type, StampFontTypeFromText);
  ReadCode(font.color, entry.color, StampFontColorFromText);
  ReadNumber(font.density, entry.density);
  ReadCode(font.background, entry.background, StampBackgroundFromText);
  ReadNumber(font.positionAdjustLeftRight, entry.position_USCOREadjustment_USCOREleft_USCOREright);
  ReadNumber(font.positionAdjustTopBottom, entry.position_USCOREadjustment_USCOREtop_USCOREbottom);
  ReadCode(font.duplexPositionAlignment, entry.duplex_USCOREposition_USCOREalignment, OnOffOneBasedFromText);
  ReadNumber(font.positionAdjustLeftRightHundredthMm,
             entry.position_USCOREadjustment_USCOREleft_USCOREright_USCORE1_USCOREover_USCORE100_USCOREmm);
  ReadNumber(font.positionAdjustTopBottomHundredthMm,
             entry.position_USCOREadjustment_USCOREtop_USCOREbottom_USCORE1_USCOREover_USCORE100_USCOREmm);
}

// Reads codes and numbers but not the stamp's characters. Nothing here allocates a text, and
// FreeBatesStampSetting releases only the two style arrays, so a text copied here would need its
// own release there.
void ReadStampSetting(BatesStampSetting& setting, const zrscn__STAMP__SETTING__ENTRY& entry) {
  ReadCode(setting.stampMode, entry.mode, OnOffOneBasedFromText);
  ReadCode(setting.stampPosition, entry.stamp_USCOREposition, StampPositionFromText);
  if (entry.font_USCOREsetting != nullptr) {
    ReadStampFont(setting.stampFont, *entry.font_USCOREsetting);
  }
  ReadCode(setting.stampAdditionalMode, entry.stamp_USCOREadditional_USCOREmode, StampAdditionalModeFromText);
  ReadCode(setting.ornamentalString, entry.ornamental_USCOREstring, OrnamentalStringFromText);
  ReadNumber(setting.rotationAngle, entry.rotation_USCOREangle);
}

void ReadAdditionalInformation(BatesStampSetting& setting,
                               const zrscn__STAMP__ADDITIONAL__INFORMATION__SETTING__ENTRY& entry) {
  ReadCode(setting.addInfoMode, entry.additional_USCOREinformation_USCOREmode, OnOffOneBasedFromText);
  // An answer without the kind block leaves addInfoKind as it was, which is all zero in a freshly
  // prepared setting.
  if (const zrscn__STAMP__ADDITIONAL__INFORMATION__KIND__ENTRY* kind =
          entry.additional_USCOREinformation_USCOREkind) {
    // The order must match the table in the builder: the element numbered n fills addInfoKind[n -
    // 1]. Missing elements are passed on as null pointers and do not shift the later ones.
    const std::string* kinds[6] = {
        kind->additional_USCOREinformation1, kind->additional_USCOREinformation2,
        kind->additional_USCOREinformation3, kind->additional_USCOREinformation4,
        kind->additional_USCOREinformation5, kind->additional_USCOREinformation6,
    };
    for (int i = 0; i < 6; ++i) {
      ReadCode(setting.addInfoKind[i], kinds[i], AdditionalInformationKindFromText);
    }
  }
  ReadCode(setting.dateFormat, entry.date_USCOREformat, DateFormatFromText);
  ReadNumber(setting.startPageNumber, entry.start_USCOREpage_USCOREnumber);
  ReadCode(setting.addInfoPosition, entry.stamp_USCOREposition, StampPositionFromText);
  if (entry.font_USCOREsetting != nullptr) {
    ReadStampFont(setting.addInfoFont, *entry.font_USCOREsetting);
  }
  ReadNumber(setting.startPageNumberOfDigits, entry.start_USCOREpage_USCOREnumber_USCOREof_USCOREdigits);
}

// Gives `font` an array of one slot per style element of `entry`, its room kept in styleCount.
bool PrepareStyles(StampFontSetting& font, const zrscn__STAMP__FONT__SETTING__ENTRY* entry) {
  // Having no styles is a success, not a failure: the pointer and the count keep the zeros they
  // got from calloc.
  if (entry == nullptr || entry->style.empty()) {
    return true;
  }
  const size_t count = entry->style.size();
  // styleCount is an int32_t, so a larger count could not be stored in it without changing its
  // value.
  if (count > static_cast<size_t>(INT32_MAX)) {
    return false;
  }
  // Comes from calloc because FreeBatesStampSetting gives it back with std::free; the zero fill
  // also means that no slot is ever read uninitialised.
  font.styles = static_cast<int32_t*>(std::calloc(count, sizeof(int32_t)));
  if (font.styles == nullptr) {
    return false;
  }
  font.styleCount = static_cast<int32_t>(count);
  return true;
}

// Also handles a half-prepared setting, since freeing a null style array does nothing. The arrays
// have to go before the setting, which holds the only pointers to them.
void FreeBatesStampSetting(BatesStampSetting* setting) {
  if (setting != nullptr) {
    std::free(setting->stampFont.styles);
    std::free(setting->addInfoFont.styles);
    std::free(setting);
  }
}

}  // namespace

// Second step after PrepareBatesStampSetting, which must have seen the same entry: this function
// allocates nothing, and styles without an array are passed over. A missing block leaves its half
// of the setting unchanged.
bool ReadBatesStamp(BatesStampSetting& setting, const zrscn__BATES__STAMP__ENTRY& entry) {
  if (entry.stamp_USCOREsetting != nullptr) {
    ReadStampSetting(setting, *entry.stamp_USCOREsetting);
  }
  if (entry.stamp_USCOREadditional_USCOREinformation_USCOREsetting != nullptr) {
    ReadAdditionalInformation(setting, *entry.stamp_USCOREadditional_USCOREinformation_USCOREsetting);
  }
  return true;
}

// Builds the setting aside and stores it in `bates_stamp` only once everything is allocated, so on
// failure the caller's pointer is unchanged. The old value is not freed, so it must not own
// anything. The zero fill matters for the failure path, which frees both style pointers.
bool PrepareBatesStampSetting(BatesStampSetting*& bates_stamp, const zrscn__BATES__STAMP__ENTRY& entry) {
  auto* setting = static_cast<BatesStampSetting*>(std::calloc(1, sizeof(BatesStampSetting)));
  if (setting == nullptr) {
    return false;
  }
  const zrscn__STAMP__SETTING__ENTRY* stamp = entry.stamp_USCOREsetting;
  const zrscn__STAMP__ADDITIONAL__INFORMATION__SETTING__ENTRY* additional =
      entry.stamp_USCOREadditional_USCOREinformation_USCOREsetting;
  // If the first allocation fails the second is not tried, and its pointer is still null when the
  // setting is freed. A missing block or font is passed as null, which PrepareStyles takes as
  // nothing to do.
  if (!PrepareStyles(setting->stampFont, stamp != nullptr ? stamp->font_USCOREsetting : nullptr) ||
      !PrepareStyles(setting->addInfoFont,
                     additional != nullptr ? additional->font_USCOREsetting : nullptr)) {
    FreeBatesStampSetting(setting);
    return false;
  }
  bates_stamp = setting;
  return true;
}

// Allocates only the blocks the response contains, before the readers fill them. When the bates
// stamp fails after the OCR block was made, that block stays in `record` for
// ReleaseDefaultConfiguration to free.
bool PrepareDefaultConfiguration(StartScanReq& record,
                                 const _zrscn__get__default__configurationResponse& response) {
  const zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY* scan_image = response.scan_USCOREimage_USCOREconfiguration;
  if (scan_image != nullptr && scan_image->ocr != nullptr) {
    record.ocr = static_cast<OcrSetting*>(std::calloc(1, sizeof(OcrSetting)));
    if (record.ocr == nullptr) {
      return false;
    }
  }
  const zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY* output = response.output_USCOREimage_USCOREconfiguration;
  if (output != nullptr && output->bates_USCOREstamp != nullptr) {
    return PrepareBatesStampSetting(record.batesStamp, *output->bates_USCOREstamp);
  }
  return true;
}

// Accepts null members and sets each pointer to null after freeing it, so a second call does
// nothing. The file name goes to std::free as well, so it must come from the malloc family and not
// be a string the caller owns.
void ReleaseDefaultConfiguration(StartScanReq& record) {
  std::free(record.fileName);
  record.fileName = nullptr;
  std::free(record.ocr);
  record.ocr = nullptr;
  FreeBatesStampSetting(record.batesStamp);
  record.batesStamp = nullptr;
}

}  // namespace zr::netscan
