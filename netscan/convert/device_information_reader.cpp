/*
 * Copies the scan service's identification texts into fixed fields and turns the scanner's status
 * texts into allocated arrays of codes. Absent parts leave the record as it was, so the caller
 * must initialise it first. Only the status lists can fail, and a false result can still come with
 * other parts filled in.
 */
#include "netscan/convert/device_information_reader.h"

#include <cstdlib>
#include <vector>

#include "netscan/convert/response_fields.h"
#include "netscan/convert/value_tables.h"
#include "platform/text/text.h"

namespace zr::netscan {

namespace {

// A text of 1 to 128 bytes, terminated; an absent, empty or longer one leaves the field as it was
// rather than leave a cut (possibly mid-character) text in it.
void CopyServiceText(char (&field)[ZRSCN_SERVICE_TEXT_SIZE], const std::string* text) {
  // The strict comparison keeps one byte for the NUL: a text exactly as long as the field is
  // skipped as well.
  if (text != nullptr && !text->empty() && text->size() < sizeof field) {
    CopyToField(*text, field, sizeof field);
  }
}

bool ReadStatusList(int32_t*& list, int32_t& count, const std::vector<std::string>& statuses,
                    FromTextConverter from_text) {
  if (statuses.empty()) {
    return true;
  }
  if (statuses.size() > static_cast<size_t>(INT32_MAX)) {
    return false;
  }
  auto* codes = static_cast<int32_t*>(std::malloc(statuses.size() * sizeof(int32_t)));
  if (codes == nullptr) {
    return false;
  }
  for (size_t i = 0; i < statuses.size(); ++i) {
    codes[i] = from_text(statuses[i]);
  }
  // The list and count are replaced together, only after every text is converted, so a failure
  // never leaves one without the other. The former pointer is not freed here; the caller must
  // release it before reading into the same record again.
  list = codes;
  count = static_cast<int32_t>(statuses.size());
  return true;
}

}  // namespace

bool ReadServiceInformation(ServiceInfo& info, const _zrscn__get__service__informationResponse& response) {
  CopyServiceText(info.information, &response.information);
  CopyServiceText(info.version, response.version);
  CopyServiceText(info.releaseDate, response.release_USCOREdate);
  CopyServiceText(info.modelName, response.model_USCOREname);
  return true;
}

bool ReadScannerInformation(const zrscn__SCANNER__INFORMATION__ENTRY& entry, ScannerInfo& info) {
  bool result = true;
  if (const zrscn__DOCUMENT__PROCESSOR__STATUS__ENTRY* processor = entry.document_USCOREprocessor) {
    result = ReadStatusList(info.documentProcessorStatus, info.documentProcessorStatusCount,
                            processor->status, DocumentProcessorStatusFromText) &&
             result;
    ReadCode(info.documentProcessorOriginalSize, processor->original_USCOREsize, ScanOriginalSizeFromText);
  }
  if (const zrscn__PLATEN__STATUS__ENTRY* platen = entry.platen) {
    // The call stands before `&& result` so that the platen is read even when the document
    // processor's list failed; swapped, the short circuit would skip it.
    result =
        ReadStatusList(info.platenStatus, info.platenStatusCount, platen->status, PlatenStatusFromText) &&
        result;
    ReadCode(info.platenOriginalSize, platen->original_USCOREsize, ScanOriginalSizeFromText);
  }
  return result;
}

bool ReadScannerInformation(ScannerInfo& info, const _zrscn__get__scanner__informationResponse& response) {
  return response.information == nullptr || ReadScannerInformation(*response.information, info);
}

}  // namespace zr::netscan
