// The numbers usbacquire speaks: window messages, status codes posted with ZRSCN_STATUS, the
// results of its device requests and of its threads.
#pragma once

#include <cstdint>

namespace oramektwain {

// Window messages posted to the caller's window.
inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t ZRSCN_STATUS = kWmUser + 1228;           // wParam status, lParam page counter
inline constexpr uint32_t ZRSCN_SCANFILE_NUM = kWmUser + 1229;     // wParam page id, lParam last + 2 x DpScan
inline constexpr uint32_t ZRSCN_PREVIEWFILE_NUM = kWmUser + 1230;  // wParam page id, lParam 1 + 2 x DpScan

// Status codes (wParam of ZRSCN_STATUS); no other values are posted.
#define ZRUSBSCAN_STATUS_LIST(X)                                                                 \
  X(ZRUSBSCAN_STATUS_SCANNING, 1)          /* scan request sent; before each page's requests */  \
  X(ZRUSBSCAN_STATUS_JAM, 2)               /* the device reports a paper jam */                  \
  X(ZRUSBSCAN_STATUS_SCAN_START, 7)        /* the scan thread took a start request */            \
  X(ZRUSBSCAN_STATUS_JOB_END, 8)           /* the device confirmed the end of the job */         \
  X(ZRUSBSCAN_STATUS_CANCEL, 9)            /* the job was cancelled */                           \
  X(ZRUSBSCAN_STATUS_BUSY, 11)             /* the device refused the scan request as busy */     \
  X(ZRUSBSCAN_STATUS_ERROR, 13)            /* a transfer of the job failed; job abandoned */     \
  X(ZRUSBSCAN_STATUS_NO_DEVICE, 14)        /* connecting failed; retried */                      \
  X(ZRUSBSCAN_STATUS_READY, 15)            /* idle, every 500 ms; once after a cleared jam */    \
  X(ZRUSBSCAN_STATUS_CONNECTING, 16)       /* the scan thread started; before each connect */    \
  X(ZRUSBSCAN_STATUS_LOW_DISK, 21)         /* under 500 MB free in the temporary folder */       \
  X(ZRUSBSCAN_STATUS_TOP_COVER_OPEN, 26)   /* the device reports its top cover open */           \
  X(ZRUSBSCAN_STATUS_RETRY_OUT, 100)       /* third bad page-data block in a row; 9 follows */

enum UsbScanStatus : int32_t {
#define ZR_STATUS_ENUM(name, number) name = number,
  ZRUSBSCAN_STATUS_LIST(ZR_STATUS_ENUM)
#undef ZR_STATUS_ENUM
};

// Jam states of the page-data and jam-check replies.
inline constexpr int ZRUSBSCAN_JAM_NONE = 200;
inline constexpr int ZRUSBSCAN_JAM = 210;
inline constexpr int ZRUSBSCAN_CANCEL_ON_MFP = 220;
inline constexpr int ZRUSBSCAN_TOP_COVER_OPEN = 230;

// Results of ReadData.
inline constexpr int kReadPageComplete = 41;
inline constexpr int kReadJobEnd = 42;
inline constexpr int kReadBadBlock = 43;

// Results of ScanReqAck and JobEndReq.
inline constexpr int kScanReplyBusy = -21;
inline constexpr int kScanReplyNoDp = 22;   // status 0x8A
inline constexpr int kScanReplyOther = 23;  // status 0x8B
inline constexpr int kJobEndCancelled = -51;
inline constexpr int kJobEndJammed = -52;

// Exit codes of the two threads.
inline constexpr uint32_t kScanThreadExitCode = 17185;     // 0x4321
inline constexpr uint32_t kWatcherThreadExitCode = 12850;  // 0x3232

}  // namespace oramektwain
