/*
 * Turns the device's two destination answers into lists of plain C records in two passes:
 * allocation sizes and zeroes every buffer from the response, then reading copies texts and codes
 * into those buffers. Both passes must see the same response and use the same reversed index,
 * because the read pass checks no sizes. The Make functions run the whole sequence and release
 * what exists when a step fails. Zeroed arrays let a half-built list be released.
 */
#include "netscan/convert/destination_lists.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {

// A list count is a 32-bit number and the array holds one terminating entry more.
constexpr size_t kMaxEntries = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 1;

// A zeroed text buffer for `text` and its NUL, or NULL when memory runs out.
char* NewTextBuffer(const std::string& text) {
  // The trailing () zero-fills the buffer, so it reads as an empty text until CopyText fills it.
  // An empty text still gets one byte for its NUL, so NULL means only that allocation failed.
  return new (std::nothrow) char[text.size() + 1]();
}

// The buffer must come from NewTextBuffer for this same text: size() + 1 bytes are copied with no
// bounds check, so "abc" writes 4 bytes. A NULL buffer is skipped.
void CopyText(char* buffer, const std::string& text) {
  if (buffer != nullptr) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
}

void FreeText(char*& text) {
  delete[] text;
  text = nullptr;
}

// A text array for `texts` (reversed, NULL-terminated), each buffer sized for its text.
bool AllocTextList(const std::vector<std::string>& texts, char**& list) {
  if (texts.size() > kMaxEntries) {
    return false;
  }
  list = new (std::nothrow) char*[texts.size() + 1]();
  if (list == nullptr) {
    return false;
  }
  const size_t count = texts.size();
  // Slots are filled from index 0 upward, so after a failure the filled ones lie before the first
  // NULL, where FreeTextList finds them; the caller must free that partial list. For the texts a,
  // b, c the slots are sized for c, b, a and list[3] stays NULL.
  for (size_t j = 0; j < count; ++j) {
    list[j] = NewTextBuffer(texts[count - 1 - j]);
    if (list[j] == nullptr) {
      return false;
    }
  }
  return true;
}

// Uses the index mapping of AllocTextList, so each text meets the buffer sized for it. With no
// texts the count becomes 0 and the list is not touched.
void ReadTextList(const std::vector<std::string>& texts, char** list, int32_t& count) {
  count = static_cast<int32_t>(texts.size());
  for (size_t j = 0; j < texts.size(); ++j) {
    CopyText(list[j], texts[texts.size() - 1 - j]);
  }
}

void FreeTextList(char**& list) {
  if (list != nullptr) {
    for (char** text = list; *text != nullptr; ++text) {
      delete[] * text;
    }
    delete[] list;
    list = nullptr;
  }
}

// A NULL element pointer is read as one shared default-constructed entry, so that position still
// gets its buffers and the indexes of the other entries do not shift.
const zrscn__WSD__SCAN__DESTINATION__ENTRY& WsdElement(
    const _zrscn__get__wsd__scan__destinationResponse& response, size_t index) {
  static const zrscn__WSD__SCAN__DESTINATION__ENTRY kEmpty;
  const auto* element = response.destination[index];
  return element != nullptr ? *element : kEmpty;
}

const zrscn__DSM__SCAN__PROCESS& DsmElement(const _zrscn__get__dsm__send__destinationResponse& response,
                                            size_t index) {
  static const zrscn__DSM__SCAN__PROCESS kEmpty;
  const auto* element = response.destination[index];
  return element != nullptr ? *element : kEmpty;
}

// The entry array is zeroed at allocation, so members not reached before a failure are NULL here,
// which delete[] and FreeTextList accept.
void FreeDsmEntry(DsmSendDestination& entry) {
  FreeTextList(entry.emailAddresses);
  FreeTextList(entry.folders);
  FreeTextList(entry.sharepoints);
  FreeText(entry.description);
  FreeText(entry.pspId);
  FreeText(entry.scanProcessName);
  FreeText(entry.scanServer);
}

// Entries that were allocated are freed; the walk stops at the terminating entry, so a list
// whose allocation stopped half-way is released as far as it got.
void FreeWsdEntries(WsdScanDestinationList* list) {
  if (list->entries != nullptr) {
    for (WsdScanDestination* entry = list->entries;
         entry->displayName != nullptr || entry->subscriptionId != nullptr; ++entry) {
      FreeText(entry->displayName);
      FreeText(entry->subscriptionId);
    }
    delete[] list->entries;
  }
  list->entries = nullptr;
  list->count = 0;
}

void FreeDsmEntries(DsmSendDestinationList* list, size_t allocated) {
  if (list->entries != nullptr) {
    for (size_t i = 0; i < allocated; ++i) {
      FreeDsmEntry(list->entries[i]);
    }
    delete[] list->entries;
  }
  list->entries = nullptr;
  list->count = 0;
}

}  // namespace

// Overwrites list->entries without freeing it, so the list must come in empty, and leaves
// list->count for the caller to set.
bool AllocWsdScanDestinationList(WsdScanDestinationList* list,
                                 const _zrscn__get__wsd__scan__destinationResponse& response) {
  const size_t count = response.destination.size();
  if (count > kMaxEntries) {
    return false;
  }
  list->entries = new (std::nothrow) WsdScanDestination[count + 1]();
  if (list->entries == nullptr) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const auto& element = WsdElement(response, count - 1 - i);
    WsdScanDestination& entry = list->entries[i];
    entry.displayName = NewTextBuffer(element.display_USCOREname);
    entry.subscriptionId = NewTextBuffer(element.subscription_USCOREid);
    // Both buffers are requested before the test. If just one was obtained, the entry still
    // differs from the terminating one, so FreeWsdEntries releases it too.
    if (entry.displayName == nullptr || entry.subscriptionId == nullptr) {
      FreeWsdEntries(list);
      return false;
    }
  }
  return true;
}

bool ReadWsdScanDestination(const zrscn__WSD__SCAN__DESTINATION__ENTRY& destination,
                            WsdScanDestination* entry) {
  CopyText(entry->displayName, destination.display_USCOREname);
  CopyText(entry->subscriptionId, destination.subscription_USCOREid);
  return true;
}

void FreeWsdScanDestinationList(WsdScanDestinationList* list) {
  if (list != nullptr) {
    FreeWsdEntries(list);
    delete list;
  }
}

bool AllocDsmSendDestinationList(const _zrscn__get__dsm__send__destinationResponse& response,
                                 DsmSendDestinationList* list) {
  const size_t count = response.destination.size();
  if (count > kMaxEntries) {
    return false;
  }
  list->entries = new (std::nothrow) DsmSendDestination[count + 1]();
  if (list->entries == nullptr) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const auto& element = DsmElement(response, count - 1 - i);
    DsmSendDestination& entry = list->entries[i];
    entry.scanProcessName = NewTextBuffer(element.scan_USCOREprocess_USCOREname);
    entry.scanServer = NewTextBuffer(element.scan_USCOREserver);
    entry.pspId = NewTextBuffer(element.psp_USCOREid);
    bool ok = entry.scanProcessName != nullptr && entry.scanServer != nullptr && entry.pspId != nullptr;
    if (element.description != nullptr) {
      entry.description = NewTextBuffer(*element.description);
      ok = ok && entry.description != nullptr;
    }
    ok = ok && AllocTextList(element.folder, entry.folders) &&
         AllocTextList(element.e_USCOREmail, entry.emailAddresses) &&
         AllocTextList(element.sharepoint, entry.sharepoints);
    if (!ok) {
      // i + 1 includes the entry that failed, since it may hold some of its buffers: a failure at
      // i = 2 visits entries 0, 1 and 2.
      FreeDsmEntries(list, i + 1);
      return false;
    }
  }
  return true;
}

bool ReadDsmSendDestination(const zrscn__DSM__SCAN__PROCESS& process, DsmSendDestination* entry) {
  // An absent element goes to the converter as an empty text, so the field is overwritten in that
  // case too instead of keeping its former value.
  const auto code = [](const std::string* text, int32_t (*from_text)(std::string_view)) {
    return from_text(text != nullptr ? std::string_view(*text) : std::string_view());
  };
  entry->canAddAddresses = code(process.can_USCOREadd_USCOREaddresses, &OnOffOneBasedFromText);
  entry->colorSelection = code(process.color_USCOREselection, &ColorSelectionFromText);
  entry->colorSelectionMustHonor =
      code(process.color_USCOREselection_USCOREmust_USCOREhonor, &OnOffOneBasedFromText);
  entry->scanResolution = code(process.scan_USCOREresolution, &ScanResolutionFromText);
  entry->scanResolutionMustHonor =
      code(process.scan_USCOREresolution_USCOREmust_USCOREhonor, &OnOffOneBasedFromText);
  entry->imageFileFormat = code(process.image_USCOREfile_USCOREformat, &ImageFileFormatFromText);
  entry->imageFileFormatMustHonor =
      code(process.image_USCOREfile_USCOREformat_USCOREmust_USCOREhonor, &OnOffOneBasedFromText);

  if (process.description != nullptr) {
    CopyText(entry->description, *process.description);
  }
  CopyText(entry->pspId, process.psp_USCOREid);
  CopyText(entry->scanProcessName, process.scan_USCOREprocess_USCOREname);
  CopyText(entry->scanServer, process.scan_USCOREserver);

  ReadTextList(process.e_USCOREmail, entry->emailAddresses, entry->emailAddressCount);
  ReadTextList(process.folder, entry->folders, entry->folderCount);
  ReadTextList(process.sharepoint, entry->sharepoints, entry->sharepointCount);
  return true;
}

void FreeDsmSendDestinationList(DsmSendDestinationList* list) {
  if (list != nullptr) {
    // The entries' texts are reached through the count, so it must be set once allocation has
    // succeeded; with 0 the entry array would be deleted but its texts would stay allocated.
    FreeDsmEntries(list, static_cast<size_t>(list->count));
    delete list;
  }
}

WsdScanDestinationList* NewWsdScanDestinationList() {
  return new (std::nothrow) WsdScanDestinationList{};
}

DsmSendDestinationList* NewDsmSendDestinationList() {
  return new (std::nothrow) DsmSendDestinationList{};
}

WsdScanDestinationList* MakeWsdScanDestinationList(
    const _zrscn__get__wsd__scan__destinationResponse& response) {
  WsdScanDestinationList* list = NewWsdScanDestinationList();
  if (list == nullptr) {
    return nullptr;
  }
  const size_t count = response.destination.size();
  // An answer with no destinations gives a list whose entries pointer is NULL, without even a
  // terminating entry; a NULL result therefore still means failure.
  if (count > 0) {
    if (!AllocWsdScanDestinationList(list, response)) {
      // A failed allocation leaves entries NULL and count 0, so only the record itself is left to
      // delete.
      FreeWsdScanDestinationList(list);
      return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
      ReadWsdScanDestination(WsdElement(response, count - 1 - i), &list->entries[i]);
    }
    list->count = static_cast<int32_t>(count);
  }
  return list;
}

DsmSendDestinationList* MakeDsmSendDestinationList(
    const _zrscn__get__dsm__send__destinationResponse& response) {
  DsmSendDestinationList* list = NewDsmSendDestinationList();
  if (list == nullptr) {
    return nullptr;
  }
  const size_t count = response.destination.size();
  if (count > 0) {
    if (!AllocDsmSendDestinationList(response, list)) {
      FreeDsmSendDestinationList(list);
      return nullptr;
    }
    // Set before the reads, so that from here on the list can be freed with all its texts.
    list->count = static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i) {
      ReadDsmSendDestination(DsmElement(response, count - 1 - i), &list->entries[i]);
    }
  }
  return list;
}

}  // namespace zr::netscan
