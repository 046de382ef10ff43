// acqbridge: the scan communication bridge. One small interface of ten flat functions through
// which the TWAIN data source (the host) scans from a device over the network (netacquire) or
// over USB (usbacquire2). Records use natural alignment on the 64-bit platform.
//
// Network job: ScanCommInit, optionally ScanCommGetDeviceInfo, ScanCommStartScan, then
// ScanCommRetrieveImage until it gives ZRSCN_ALL_GET_COMPLETE (1001): each 0 hands over one piece
// of image data, ZRSCN_IMAGE_CREATING_NOW (1005) means poll again, anything else is an error;
// then ScanCommEndScan and ScanCommExit.
//
// USB job: ScanCommInit, ScanCommStartScan, and per page ScanCommNextPageReq followed by
// ScanCommRetrieveImage until 3000 (a page), 3003 (the last page) or 3004 (no further page);
// then ScanCommExit. The thread that called ScanCommInit must dispatch its window messages
// between the calls.
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum ScanCommResult {
#define X(name, number, meaning) name = number,
#include "acqbridge_results.h"
#undef X
};

/* ScanConnectionType: 7 is the network; every other value is USB (the source list writes 8). */
#define SCANCOMM_CONNECTION_NETWORK 7
#define SCANCOMM_CONNECTION_USB 8

#define SCANCOMM_ADDRESS_SIZE 260
#define SCANCOMM_USER_NAME_SIZE 513
#define SCANCOMM_PASSWORD_SIZE 513
#define SCANCOMM_ACCOUNT_CODE_SIZE 76

/* Given to ScanCommInit; the bridge copies it before use. */
typedef struct ScanCommInitParam {
  int32_t ConnectionType;
  char16_t Address[SCANCOMM_ADDRESS_SIZE]; /* host name or address without a scheme (network) */
  uint8_t UseHttps;                        /* nonzero: https (network); also the transport flags */
  int32_t UseLogin;                        /* 1: UserName and Password are used */
  char16_t UserName[SCANCOMM_USER_NAME_SIZE];
  char16_t Password[SCANCOMM_PASSWORD_SIZE]; /* stored password: Base64 of the encrypted bytes */
  int32_t UseAccountCode;                    /* 1: AccountCode is used */
  char AccountCode[SCANCOMM_ACCOUNT_CODE_SIZE];
} ScanCommInitParam;

/* Given to ScanCommStartScan. Words 3 to 12 carry the setting codes of the scan settings record. */
typedef struct ScanCommSettings {
  int32_t FileFormat;  /* host code: 0, 1, 2 (2 selects JPEG data on USB) */
  int32_t JpegQuality; /* 30, 40, 50, 70, 90 */
  int32_t OriginalSize;
  int32_t OriginalOrientation;
  int32_t Duplex;
  int32_t ExposureLevel;
  int32_t ImageQuality;
  int32_t Resolution;
  int32_t ColorMode;
  int32_t PreventBleedThrough; /* 1 OFF, 2 ON; network only */
  int32_t SendingSize;
  int32_t Contrast; /* network only */
  int32_t Reserved1[2];
  int32_t DpMode; /* USB: 2 scans step by step */
  int32_t Reserved2[5];
  int32_t Preview; /* USB: nonzero previews */
} ScanCommSettings;

/* Filled by ScanCommRetrieveImage; the host owns it and keeps it across the calls of one job.
   On the network ImageData is (re)allocated with malloc/realloc: the host sets it to NULL before the
   first call and releases it with free() when the job is done. */
typedef struct ScanCommImage {
  uint8_t* ImageData;
  int32_t ImageSize;
  int32_t FileFormat; /* network: device file format of the last start; -1 before any start */
  int32_t PageCount;
  int32_t PageFileId; /* USB */
  int32_t Reserved;
  int32_t LastStatus; /* USB */
  uint64_t PageParam; /* USB */
} ScanCommImage;

/* Filled by ScanCommGetDeviceInfo on a network handle, each field only when its query succeeds. */
typedef struct ScanCommDeviceInfo {
  int32_t AuthMode; /* 0 local, 1 network authentication, 2 off, -1 other */
  int32_t MemorySize;
} ScanCommDeviceInfo;

typedef struct ScanCommHandle ScanCommHandle;

#if defined(__GNUC__)
#define SCANCOMM_API __attribute__((visibility("default")))
#else
#define SCANCOMM_API
#endif

/* Creates a handle and stores it in *handle at once, whatever the result; the host may call
   ScanCommExit on a handle whose initialisation failed. ScanCommExit releases the handle. */
SCANCOMM_API int ScanCommInit(ScanCommHandle** handle, const ScanCommInitParam* param);
SCANCOMM_API int ScanCommGetDeviceInfo(ScanCommHandle* handle, ScanCommDeviceInfo* info);
SCANCOMM_API int ScanCommStartScan(ScanCommHandle* handle, const ScanCommSettings* settings);
SCANCOMM_API int ScanCommRetrieveImage(ScanCommHandle* handle, ScanCommImage* image);
SCANCOMM_API int ScanCommEndScan(ScanCommHandle* handle);
SCANCOMM_API int ScanCommExit(ScanCommHandle* handle);
SCANCOMM_API int ScanCommNextPageReq(ScanCommHandle* handle);
SCANCOMM_API int ScanCommCancelScan(ScanCommHandle* handle);
SCANCOMM_API int ScanCommGetScanStatus(ScanCommHandle* handle);
SCANCOMM_API int ScanCommResumeScan(ScanCommHandle* handle);

#undef SCANCOMM_API

#ifdef __cplusplus
}
#endif
