// The setting code tables: every scan setting is a signed 32-bit code (0 = unset) in memory and a
// fixed upper-case name in the XML files. Each table numbers its codes from 1 without gaps.
//
// Code to name gives the empty text for a code the table does not hold; name to code compares the
// whole text case-sensitively, trims nothing, and gives 0 for a text that is no name of the table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zr::settings {

struct CodeName {
  int32_t code;
  std::string_view name;
};

// The twelve tables, each in code order.
std::span<const CodeName> OriginalSizeTable();
std::span<const CodeName> OrientationTable();
std::span<const CodeName> DuplexTable();
std::span<const CodeName> ExposureTable();
std::span<const CodeName> ImageQualityTable();
std::span<const CodeName> ResolutionTable();
std::span<const CodeName> ColorModeTable();
std::span<const CodeName> OnOffTable();
std::span<const CodeName> SendingSizeTable();
std::span<const CodeName> ContrastTable();
std::span<const CodeName> RotationTable();
std::span<const CodeName> ModelTable();

std::u16string CodeToText(std::span<const CodeName> table, int32_t code);
int32_t TextToCode(std::span<const CodeName> table, std::u16string_view text);
// The same for a UTF-8 text.
int32_t TextToCode(std::span<const CodeName> table, std::string_view utf8);

std::u16string OriginalSizeToText(int32_t code);
std::u16string OrientationToText(int32_t code);
std::u16string DuplexToText(int32_t code);
std::u16string ExposureToText(int32_t code);
std::u16string ImageQualityToText(int32_t code);
std::u16string ResolutionToText(int32_t code);
std::u16string ColorModeToText(int32_t code);
std::u16string OnOffToText(int32_t code);
std::u16string SendingSizeToText(int32_t code);
std::u16string ContrastToText(int32_t code);
std::u16string RotationToText(int32_t code);
std::u16string ModelToText(int32_t code);

int32_t TextToOriginalSize(std::u16string_view text);
int32_t TextToOrientation(std::u16string_view text);
int32_t TextToDuplex(std::u16string_view text);
int32_t TextToExposure(std::u16string_view text);
int32_t TextToImageQuality(std::u16string_view text);
int32_t TextToResolution(std::u16string_view text);
int32_t TextToColorMode(std::u16string_view text);
int32_t TextToOnOff(std::u16string_view text);
int32_t TextToSendingSize(std::u16string_view text);
int32_t TextToContrast(std::u16string_view text);
int32_t TextToRotation(std::u16string_view text);
int32_t TextToModel(std::u16string_view text);

// The identifier of a profile being added: a new UUID in its 36-character lower-case text form;
// the empty text when the platform cannot make one (also when it is only locally unique).
std::u16string NewConfigId();

}  // namespace zr::settings
