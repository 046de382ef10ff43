/*
 * Turns the caller's store-job and finish-notice fields into schema entries that live in the
 * caller's configuration set, so the set has to outlast the request that points into it. The
 * notice entry is filled first and then linked from the store-job entry. Nothing is validated, and
 * both builders report success on every path.
 */
#include "netscan/convert/store_job_builder.h"

#include "netscan/convert/request_slots.h"
#include "netscan/convert/value_tables.h"

namespace zr::netscan {

namespace {
constexpr int32_t kOn = 2;  // one-based ON/OFF code
}  // namespace

bool BuildJobFinishNotice(zrscn__JOB__FINISH__NOTICE__ENTRY& entry, ScanConfigurationSet& set,
                          const JobFinishNoticeFields& notice) {
  JobFinishNoticeSlots& slots = set.job_finish_notice;
  SetOptionalText(entry.mode, slots.mode, OnOffOneBasedToText(notice.mode));
  // Anything but 2 stops here, so a notice with mode 1 carries its mode alone and the address
  // fields are not read.
  if (notice.mode != kOn) {
    return true;
  }
  SetOptionalText(entry.address_USCOREselect_USCOREmode, slots.address_select_mode,
                  AddressSelectModeToText(notice.addressSelectMode));
  SetNumber(entry.address_USCOREid, slots.address_id, notice.addressId);
  SetGivenText(entry.email_USCOREaddress, slots.email_address, notice.emailAddress);
  SetOptionalText(entry.suspend_USCOREnotice_USCOREmode, slots.suspend_notice_mode,
                  OnOffOneBasedToText(notice.suspendNoticeMode));
  return true;
}

bool BuildStoreJobSetting(zrscn__STORE__JOB__SETTING__ENTRY** block, StoreJobSettingSet& set,
                          const StoreJobFields& part) {
  zrscn__STORE__JOB__SETTING__ENTRY& entry = set.store_job_setting;
  entry.box_USCOREtype = BoxTypeToText(part.boxType);
  entry.box_USCOREnumber = part.boxNumber;
  SetGivenText(entry.fax_USCOREsub_USCOREaddress, set.fax_sub_address, part.faxSubAddress);
  SetGivenText(entry.fax_USCOREsub_USCOREaddress_USCOREpassword, set.fax_sub_address_password,
               part.faxSubAddressPassword);
  if (part.jobFinishNotice != nullptr) {
    // The notice sits in the nested scan set, not in the store-job set's own slots.
    BuildJobFinishNotice(set.scan.job_finish_notice.entry, set.scan, *part.jobFinishNotice);
    entry.job_USCOREfinish_USCOREnotice = &set.scan.job_finish_notice.entry;
  }
  SetGivenText(entry.box_USCOREpath, set.box_path, part.boxPath);
  *block = &entry;
  return true;
}

}  // namespace zr::netscan
