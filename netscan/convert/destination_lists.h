// The WSD scan destinations and DSM send destinations a device lists, as the handle keeps them:
// plain records with owned C texts, in the reverse of the device's order (the first destination
// the device names is the last entry).
//
// Every entry array holds one more entry than the list counts, all of it NULL and 0, so that a
// caller that got only the address of the first entry can find the end.
//
// Ownership: a list record, its entry array and every text and text array hanging from it are
// allocated here and released only by the matching Free function.
#pragma once

#include "netacquire.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// Allocates the entry array (count + 1 entries, zeroed) and, for entry i, the text buffers sized
// for response element count-1-i. Returns false, with the list left empty, when the device sent
// more destinations than a list can hold or memory runs out.
bool AllocWsdScanDestinationList(WsdScanDestinationList* list,
                                 const _zrscn__get__wsd__scan__destinationResponse& response);
// Copies the two texts of `destination` into the buffers of `entry`. Always true.
bool ReadWsdScanDestination(const zrscn__WSD__SCAN__DESTINATION__ENTRY& destination,
                            WsdScanDestination* entry);
// Frees the texts of every entry, the entry array and the list record. NULL does nothing.
void FreeWsdScanDestinationList(WsdScanDestinationList* list);

// As for the WSD list. Each of the three text lists of an entry is itself reversed (position j
// holds the device's text count-1-j) and followed by a NULL pointer. An absent description stays
// NULL; an absent or unknown code reads as its table's unknown value.
bool AllocDsmSendDestinationList(const _zrscn__get__dsm__send__destinationResponse& response,
                                 DsmSendDestinationList* list);
bool ReadDsmSendDestination(const zrscn__DSM__SCAN__PROCESS& process, DsmSendDestination* entry);
void FreeDsmSendDestinationList(DsmSendDestinationList* list);

// A new, empty list record (no entries, count 0), or NULL when memory runs out.
WsdScanDestinationList* NewWsdScanDestinationList();
DsmSendDestinationList* NewDsmSendDestinationList();

// The whole fill of a list from the response, in the order the session runs it: a new list,
// allocation, then each entry from the device's element count-1-i. NULL when memory runs out (or
// the device lists too many destinations); nothing is left allocated then.
WsdScanDestinationList* MakeWsdScanDestinationList(
    const _zrscn__get__wsd__scan__destinationResponse& response);
DsmSendDestinationList* MakeDsmSendDestinationList(
    const _zrscn__get__dsm__send__destinationResponse& response);

}  // namespace zr::netscan
