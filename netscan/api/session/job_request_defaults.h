// The defaults of the job request records, as the request initialisers set them.
#pragma once

#include "netacquire.h"

namespace orameksulve {

// The StartScanReq defaults in the leading part; the store-job part all zero.
void ApplyScanToBoxDefaults(StartScanToBoxReq* req);
// The StartScanReq defaults in the leading part; the send-job and fax parts all zero.
void ApplyScanToSendDefaults(StartScanToSendReq* req);
// Everything zero (one-based codes unset, no sub-records), the zero-based codes -1.
void ApplyScanToPrintDefaults(StartScanToPrintReq* req);
// Everything zero, the zero-based codes -1.
void ApplyNextScanDefaults(StartNextScanReq* req);

}  // namespace orameksulve
