// The bridge's own result codes. One entry per code: X(name, number, one-line meaning).
// Include with X defined. Besides these, network calls pass netacquire's ZRSCN_* results through
// unchanged, and USB status queries return usbacquire's status codes (1..26, 100).
//
//   0            success
//   -1           the library or a needed entry point is missing; USB initialisation without a window
//   3000 .. 3005 USB page hand-over (3002 was never used; do not use it)
//   4004         network scan status

X(SCANCOMM_SUCCESS, 0, "success")
X(SCANCOMM_NOT_AVAILABLE, -1, "the library or a needed entry point is missing, or there is no window")
X(SCANCOMM_PAGE_READY, 3000, "USB: a page file id is delivered")
X(SCANCOMM_PAGE_PENDING, 3001, "USB: nothing yet, poll again")
X(SCANCOMM_LAST_PAGE, 3003, "USB: the last page's file id is delivered")
X(SCANCOMM_SCAN_END, 3004, "USB: the job ended with no further page")
X(SCANCOMM_NEXT_PAGE_REQUESTED, 3005, "USB: the next page was requested")
X(SCANCOMM_NETWORK_STATUS, 4004, "network: the scan status is not asked of the device")
