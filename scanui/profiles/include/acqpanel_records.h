/* acqpanel's records: the scan settings of one profile (ScanConfig) and a device's capability list
 * (DeviceCapability). Both are exchanged as raw memory, so their layouts are fixed: natural
 * alignment, texts as UTF-16 code units. Every setting field holds a code of the setting code
 * tables, 0 meaning unset. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#define SCANCONFIG_NAME_SIZE 33   /* config_name, config_detail, extra_text: 32 characters + NUL */
#define SCANCONFIG_ID_SIZE 37     /* config_id: a 36-character UUID text + NUL */
#define DEVICECAPABILITY_MODEL_SIZE 260
#define SETTING_INDEX_COUNT 10

/* One profile, as the host and the user interface hold it (64-bit layout). */
typedef struct ScanConfig {
  int32_t reserved; /* never read or written by the store's file format */
  int32_t original_size;
  int32_t original_orientation;
  int32_t duplex;
  int32_t exposure_level;
  int32_t original_image;
  int32_t resolution;
  int32_t color_selection;
  int32_t prevent_bleed_through; /* 1 off, 2 on */
  char16_t config_name[SCANCONFIG_NAME_SIZE];
  char16_t config_detail[SCANCONFIG_NAME_SIZE];
  char16_t config_id[SCANCONFIG_ID_SIZE];
  int32_t sending_size;
  int32_t contrast;
  int32_t reverse_image; /* 1 off, 2 on */
  int32_t has_frame;     /* 1: the frame below is valid */
  double left;
  double top;
  double right;
  double bottom;
  int32_t rotation;
  int32_t model;
  char16_t extra_text[SCANCONFIG_NAME_SIZE]; /* carried by the profile window, never stored */
} ScanConfig;

/* The same record in the 32-bit layout of the outside profile tool: no `reserved`, doubles on
 * 8-byte boundaries. */
typedef struct ScanConfig32 {
  int32_t original_size;
  int32_t original_orientation;
  int32_t duplex;
  int32_t exposure_level;
  int32_t original_image;
  int32_t resolution;
  int32_t color_selection;
  int32_t prevent_bleed_through;
  char16_t config_name[SCANCONFIG_NAME_SIZE];
  char16_t config_detail[SCANCONFIG_NAME_SIZE];
  char16_t config_id[SCANCONFIG_ID_SIZE];
  int32_t sending_size;
  int32_t contrast;
  int32_t reverse_image;
  int32_t has_frame;
  double left;
  double top;
  double right;
  double bottom;
  int32_t rotation;
  int32_t model;
  char16_t extra_text[SCANCONFIG_NAME_SIZE];
} ScanConfig32;

/* The ten settings of a capability list, in their fixed order. */
typedef enum SettingIndex {
  SETTING_ORIGINAL_SIZE = 0,
  SETTING_ORIGINAL_ORIENTATION = 1,
  SETTING_IMAGE_QUALITY = 2,
  SETTING_RESOLUTION = 3,
  SETTING_EXPOSURE_LEVEL = 4,
  SETTING_DUPLEX_MODE = 5,
  SETTING_COLOR_MODE = 6,
  SETTING_PREVENT_BLEED_THROUGH = 7,
  SETTING_SENDING_SIZE = 8,
  SETTING_CONTRAST = 9,
} SettingIndex;

typedef struct CodeList {
  int32_t* codes; /* in file order; none while count is 0 */
  uint32_t count;
} CodeList;

/* One offered value of a setting. */
typedef struct CapabilityValue {
  int32_t code;
  int32_t restricted;     /* 1 once a conflict code is stored */
  int32_t restrict_total; /* conflict codes in the ten lists together */
  CodeList restrict[SETTING_INDEX_COUNT]; /* per SettingIndex: values this one cannot be combined with */
  int32_t is_default;
} CapabilityValue;

typedef struct CapabilityTable {
  CapabilityValue* values;
  uint32_t count;
} CapabilityTable;

/* A device's capability list. Made by the store, never changed after the read that made it; the
 * library keeps it until it is unloaded. */
typedef struct DeviceCapability {
  char16_t model[DEVICECAPABILITY_MODEL_SIZE];
  CapabilityTable original_size;
  CapabilityTable original_orientation;
  CapabilityTable image_quality;
  CapabilityTable resolution;
  CapabilityTable exposure_level;
  CapabilityTable duplex_mode;
  CapabilityTable color_mode;
  CapabilityTable prevent_bleed_through;
  CapabilityTable sending_size;
  CapabilityTable contrast;
  CodeList reverse_image;
  double max_width;
  double max_length;
  CodeList rotation;
  int32_t memory_size;
} DeviceCapability;

#ifdef __cplusplus
static_assert(offsetof(ScanConfig, original_size) == 4);
static_assert(offsetof(ScanConfig, prevent_bleed_through) == 32);
static_assert(offsetof(ScanConfig, config_name) == 36);
static_assert(offsetof(ScanConfig, config_detail) == 102);
static_assert(offsetof(ScanConfig, config_id) == 168);
static_assert(offsetof(ScanConfig, sending_size) == 244);
static_assert(offsetof(ScanConfig, contrast) == 248);
static_assert(offsetof(ScanConfig, reverse_image) == 252);
static_assert(offsetof(ScanConfig, has_frame) == 256);
static_assert(offsetof(ScanConfig, left) == 264);
static_assert(offsetof(ScanConfig, top) == 272);
static_assert(offsetof(ScanConfig, right) == 280);
static_assert(offsetof(ScanConfig, bottom) == 288);
static_assert(offsetof(ScanConfig, rotation) == 296);
static_assert(offsetof(ScanConfig, model) == 300);
static_assert(offsetof(ScanConfig, extra_text) == 304);
static_assert(sizeof(ScanConfig) == 376);

static_assert(offsetof(ScanConfig32, prevent_bleed_through) == 28);
static_assert(offsetof(ScanConfig32, config_name) == 32);
static_assert(offsetof(ScanConfig32, config_detail) == 98);
static_assert(offsetof(ScanConfig32, config_id) == 164);
static_assert(offsetof(ScanConfig32, sending_size) == 240);
static_assert(offsetof(ScanConfig32, has_frame) == 252);
static_assert(offsetof(ScanConfig32, left) == 256);
static_assert(offsetof(ScanConfig32, bottom) == 280);
static_assert(offsetof(ScanConfig32, rotation) == 288);
static_assert(offsetof(ScanConfig32, model) == 292);
static_assert(offsetof(ScanConfig32, extra_text) == 296);
static_assert(sizeof(ScanConfig32) == 368);

static_assert(offsetof(CodeList, count) == 8 && sizeof(CodeList) == 16);
static_assert(offsetof(CapabilityTable, count) == 8 && sizeof(CapabilityTable) == 16);
static_assert(offsetof(CapabilityValue, restricted) == 4);
static_assert(offsetof(CapabilityValue, restrict_total) == 8);
static_assert(offsetof(CapabilityValue, restrict) == 16);
static_assert(offsetof(CapabilityValue, is_default) == 176);
static_assert(sizeof(CapabilityValue) == 184);
static_assert(offsetof(DeviceCapability, original_size) == 520);
static_assert(offsetof(DeviceCapability, contrast) == 664);
static_assert(offsetof(DeviceCapability, reverse_image) == 680);
static_assert(offsetof(DeviceCapability, max_width) == 696);
static_assert(offsetof(DeviceCapability, max_length) == 704);
static_assert(offsetof(DeviceCapability, rotation) == 712);
static_assert(offsetof(DeviceCapability, memory_size) == 728);
static_assert(sizeof(DeviceCapability) == 736);
#endif
