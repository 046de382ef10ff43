// Reads every text of the destination lists the API hands out, to their ends, so that a text or
// list that is not whole (or already freed) is caught by the sanitizers, and checks each list's
// shape: counted texts end with NULL, and the entries with an empty one.
#pragma once

#include <cstdint>
#include <cstring>

#include "fuzz/schema/fuzz_require.h"
#include "netacquire.h"

namespace zr::fuzz {

inline void WalkText(const char* text) {
  if (text != nullptr)
    (void)std::strlen(text);
}

inline void WalkTexts(char** texts, int32_t count) {
  Require(count >= 0 && (count == 0 || texts != nullptr));
  for (int32_t i = 0; i < count; ++i)
    Require(texts[i] != nullptr), WalkText(texts[i]);
  if (texts != nullptr)
    Require(texts[count] == nullptr);
}

inline void WalkDestination(const WsdScanDestination& entry) {
  WalkText(entry.displayName), WalkText(entry.subscriptionId);
}

inline void WalkDestination(const DsmSendDestination& entry) {
  WalkText(entry.scanProcessName), WalkText(entry.scanServer), WalkText(entry.description),
      WalkText(entry.pspId);
  WalkTexts(entry.folders, entry.folderCount);
  WalkTexts(entry.emailAddresses, entry.emailAddressCount);
  WalkTexts(entry.sharepoints, entry.sharepointCount);
}

inline bool IsListEnd(const WsdScanDestination& entry) {
  return entry.displayName == nullptr && entry.subscriptionId == nullptr;
}

inline bool IsListEnd(const DsmSendDestination& entry) {
  return entry.scanProcessName == nullptr && entry.folders == nullptr;
}

// A list of `count` entries: the array holds them and the empty entry after the last, and is null
// when the device lists none.
template <typename Entry>
void WalkDestinations(const Entry* entries, int32_t count) {
  Require(count >= 0 && (entries != nullptr) == (count > 0));
  for (int32_t i = 0; i < count; ++i)
    WalkDestination(entries[i]);
  if (entries != nullptr)
    Require(IsListEnd(entries[count]));
}

}  // namespace zr::fuzz
