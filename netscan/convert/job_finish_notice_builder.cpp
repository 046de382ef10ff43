/*
 * Turns plain request structs into the schema's job-finish notice and store-job entries.
 * BuildStoreJobSetting calls BuildJobFinishNotice for the nested notice and links the result. The
 * block it hands back, and the notice that block points to, live inside the caller's set, so the
 * set must stay alive and in place while the block is in use.
 */
#include "netscan/convert/job_finish_notice_builder.h"

#include "netscan/convert/request_slots.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {
constexpr int32_t kOn = 2;
}  // namespace

bool BuildJobFinishNotice(zrscn__JOB__FINISH__NOTICE__ENTRY& entry, JobFinishNoticeSlots& slots,
                          const JobFinishNoticeSetting& setting) {
  SetOptionalText(entry.mode, slots.mode, OnOffOneBasedToText(setting.mode));
  // With a mode other than 2 the members below are not touched, so a reused entry keeps its
  // earlier details.
  if (setting.mode == kOn) {
    SetOptionalText(entry.address_USCOREselect_USCOREmode, slots.address_select_mode,
                    AddressSelectModeToText(setting.addressSelectMode));
    SetNumber(entry.address_USCOREid, slots.address_id, setting.addressId);
    SetGivenText(entry.email_USCOREaddress, slots.email_address, setting.emailAddress);
    SetOptionalText(entry.suspend_USCOREnotice_USCOREmode, slots.suspend_notice_mode,
                    OnOffOneBasedToText(setting.suspendNoticeMode));
  }
  return true;
}

bool BuildStoreJobSetting(zrscn__STORE__JOB__SETTING__ENTRY** block, StoreJobSettingSet& set,
                          const StartScanToBoxReq& request) {
  zrscn__STORE__JOB__SETTING__ENTRY& entry = set.store_job_setting;
  entry.box_USCOREtype = BoxTypeToText(request.boxType);
  entry.box_USCOREnumber = request.boxNumber;
  SetGivenText(entry.fax_USCOREsub_USCOREaddress, set.fax_sub_address, request.faxSubAddress);
  SetGivenText(entry.fax_USCOREsub_USCOREaddress_USCOREpassword, set.fax_sub_address_password,
               request.faxSubAddressPassword);
  // The notice is linked only when the request has one; for a null notice the pointer is not
  // cleared here.
  if (request.jobFinishNotice != nullptr) {
    BuildJobFinishNotice(set.scan.job_finish_notice.entry, set.scan.job_finish_notice, *request.jobFinishNotice);
    entry.job_USCOREfinish_USCOREnotice = &set.scan.job_finish_notice.entry;
  }
  SetGivenText(entry.box_USCOREpath, set.box_path, request.boxPath);
  *block = &entry;
  return true;
}

}  // namespace zr::netscan
