/* acqpanel's profile store and restriction checks.
 *
 * Profile lists (XMLSCN_*): open a list file with its schema, read and change its entries in
 * memory, save, close. Capability lists (XMLSCNLST_*): open with a schema, read into a
 * DeviceCapability that stays valid until the library is unloaded, close. Paths are Windows paths.
 * A handle belongs to the thread that opened it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "acqpanel_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the store functions. */
#define XMLSCN_OK 0
#define XMLSCN_NO_CAPABILITY 1     /* XMLSCNLST_Read: nothing could be read */
#define XMLSCN_NO_XML_ENGINE 2     /* the XML objects could not be made */
#define XMLSCN_BAD_ARGUMENT 3      /* null handle or pointer, index outside the list, refused edit */
#define XMLSCN_NO_MEMORY 5         /* no memory for the handle */
#define XMLSCN_OPEN_FAILED 6       /* the file could not be opened */
#define XMLSCN_SAVE_FAILED 7       /* the file could not be saved */

typedef void* XmlScnHandle;

int32_t XMLSCN_Open(const char16_t* list_path, const char16_t* schema_path, XmlScnHandle* handle);
/* The number of entries; 3 for a null handle. */
intptr_t XMLSCN_GetSize(XmlScnHandle handle);
int32_t XMLSCN_ReadSet(XmlScnHandle handle, uint32_t index, ScanConfig* config);
/* Do nothing and give 0 (XMLSCN_Update is the same function). */
int32_t XMLSCN_Read(void);
int32_t XMLSCN_Update(void);
int32_t XMLSCN_UpdateSet(XmlScnHandle handle, int32_t index, const ScanConfig* config);
/* Gives the record a new config_id and appends it. */
int32_t XMLSCN_Add(XmlScnHandle handle, ScanConfig* config);
int32_t XMLSCN_Delete(XmlScnHandle handle, int32_t index);
/* A null or empty path saves to the path the list was opened from. */
int32_t XMLSCN_Save(XmlScnHandle handle, const char16_t* path);
/* Closes a handle of either kind (XMLSCNLST_Close is the same function). */
int32_t XMLSCN_Close(XmlScnHandle handle);
int32_t XMLSCNLST_Close(XmlScnHandle handle);

int32_t XMLSCNLST_Open(const char16_t* capability_path, const char16_t* schema_path, XmlScnHandle* handle);
int32_t XMLSCNLST_Read(XmlScnHandle handle, DeviceCapability** capability);

/* Restriction checks: 1 when `code` may be taken for the setting given the device's capability
 * list and the current settings, else 0 (also for a null pointer). */
int32_t XML_ValidateOriginalSizeRestriction(int32_t code, const DeviceCapability* capability, const ScanConfig* current);
int32_t XML_ValidateOriginalOrientationRestriction(int32_t code, const DeviceCapability* capability,
                                                   const ScanConfig* current);
int32_t XML_ValidateImageQualityRestriction(int32_t code, const DeviceCapability* capability, const ScanConfig* current);
int32_t XML_ValidateResolutionRestriction(int32_t code, const DeviceCapability* capability, const ScanConfig* current);
int32_t XML_ValidateExposureLevelRestriction(int32_t code, const DeviceCapability* capability,
                                             const ScanConfig* current);
int32_t XML_ValidateDuplexModeRestriction(int32_t code, const DeviceCapability* capability, const ScanConfig* current);
int32_t XML_ValidateColorModeRestriction(int32_t code, const DeviceCapability* capability, const ScanConfig* current);
int32_t XML_ValidatePreventBleedThroughRestriction(int32_t code, const DeviceCapability* capability,
                                                   const ScanConfig* current);
int32_t XML_ValidateSendingSizeRestriction(int32_t code, const DeviceCapability* capability, const ScanConfig* current);
int32_t XML_ValidateContrastRestriction(int32_t code, const DeviceCapability* capability, const ScanConfig* current);

#ifdef __cplusplus
}
#endif
