// Reader of the device's default scan configuration: the three configuration blocks of a
// get_default_configuration answer (and of the box and send variants) back into a StartScanReq.
// An absent element leaves its field as it was; an unknown value name gives the field's "not
// set" code (-1 zero-based, 0 one-based).
#pragma once

#include "netacquire.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// Reads each block that is present, in the order scan image, original, output image. False when a
// block reader fails (only the file name text can fail to be allocated).
bool ReadDefaultConfiguration(StartScanReq& record,
                              const _zrscn__get__default__configurationResponse& response);

// Reads the scan image block; the OCR element only into a record whose `ocr` is not NULL. True.
bool ReadScanImageConfiguration(StartScanReq& record, const zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY& block);

// Reads the original block; a custom length or width of 0 is not copied. True.
bool ReadOriginalConfiguration(StartScanReq& record, const zrscn__ORIGINAL__CONFIGURATION__ENTRY& block);

// Reads the output block. A non-empty file name is copied into a new text (released with free())
// that the record owns from then on; false when it cannot be allocated, the field then stays NULL.
// The bates stamp is read only into a record whose `batesStamp` is not NULL.
bool ReadOutputImageConfiguration(StartScanReq& record,
                                  const zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY& block);

// Reads both parts of a bates stamp, each when present. A font's `style` elements go into its
// `styles` array, at most as many as the array has room for (see PrepareBatesStampSetting). True.
bool ReadBatesStamp(BatesStampSetting& setting, const zrscn__BATES__STAMP__ENTRY& entry);

// Allocates (calloc) a zero-filled BatesStampSetting into `bates_stamp` with, for each of its two
// fonts, a `styles` array of one slot per `style` element of the matching font setting of `entry`
// (none when there is none). Until ReadBatesStamp fills the array, the font's `styleCount` holds
// the array's room. False when an allocation fails; nothing is left allocated then.
bool PrepareBatesStampSetting(BatesStampSetting*& bates_stamp, const zrscn__BATES__STAMP__ENTRY& entry);

// Prepares a record fresh from startScanReqInit for ReadDefaultConfiguration: a zero-filled
// OcrSetting when the scan image block has `ocr`, and PrepareBatesStampSetting when the output
// block has `bates_stamp`. False when an allocation fails (what was allocated stays on the record
// for ReleaseDefaultConfiguration).
bool PrepareDefaultConfiguration(StartScanReq& record,
                                 const _zrscn__get__default__configurationResponse& response);

// Frees what the preparation and the readers allocated on a record: the file name, the OCR
// setting, the bates stamp setting with its two style arrays. The pointers become NULL.
void ReleaseDefaultConfiguration(StartScanReq& record);

}  // namespace zr::netscan
