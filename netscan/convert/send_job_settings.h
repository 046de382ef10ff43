// The send-job and fax send-job blocks of a start_scan_to_send request, built from the send-job
// part of a StartScanToSendReq, and the stack container that owns every entry and text they point
// to for the one device call.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "netacquire.h"
#include "netscan/convert/scan_configuration_set.h"
#include "netscan/schema/schema_names.h"

namespace zr::netscan {

class SendJobSettingSet {
 public:
  SendJobSettingSet() = default;
  // Wipes the passwords the destinations carried.
  ~SendJobSettingSet();
  SendJobSettingSet(const SendJobSettingSet&) = delete;
  SendJobSettingSet& operator=(const SendJobSettingSet&) = delete;

  // The three configuration blocks and the job-finish notice.
  ScanConfigurationSet scan;

  zrscn__SEND__JOB__SETTING__ENTRY send_job_setting;
  std::string result_report_setting;
  std::string send_and_print;
  std::string file_size_confirmation;
  std::string ftp_secure_send;

  zrscn__MAIL__INFORMATION__ENTRY mail_information;
  std::string email_subject;
  std::string email_body;
  std::string ifax_subject;
  std::string ifax_body;

  zrscn__SEND__AND__STORE__SETTING__ENTRY send_and_store;
  std::string send_and_store_mode;
  int box_number = 0;

  zrscn__JOB__CHILD__ELEMENT__ENTRY destination;
  zrscn__JOB__CHILD__ELEMENT__DSM__SCAN__ENTRY dsm_scan;
  zrscn__DSM__SCAN__PROCESS dsm_scan_process;
  zrscn__JOB__CHILD__ELEMENT__WSD__SCAN__ENTRY wsd_scan;
  zrscn__WSD__SCAN__DESTINATION__ENTRY wsd_scan_destination;

  zrscn__FAX__SEND__JOB__SETTING__ENTRY fax_send_job_setting;
  std::string fax_direct_transmission;
  std::string fax_polling_rx;
  std::string long_size_original;
  std::string fax_tx_resolution;
  zrscn__TIMER__SEND__SETTING__ENTRY timer_send_setting;
  std::string timer_mode;
  std::string timer;

  // The destination entry arrays (see ReleaseSendJobArrays) and the values their optional members
  // point to. A deque keeps the address of every element while more are added.
  std::vector<zrscn__JOB__CHILD__ELEMENT__EMAIL__ENTRY> email_entries;
  std::vector<zrscn__JOB__CHILD__ELEMENT__FTP__ENTRY> ftp_entries;
  std::vector<zrscn__JOB__CHILD__ELEMENT__SMB__ENTRY> smb_entries;
  std::vector<zrscn__JOB__CHILD__ELEMENT__IFAX__ENTRY> ifax_entries;
  std::vector<zrscn__JOB__CHILD__ELEMENT__FAX__ENTRY> fax_entries;
  std::deque<std::string> texts;
  std::deque<std::string> secrets;
  std::deque<int> numbers;
};

// Fills the set's send job setting from the send-job part of `request` and stores its address in
// `*block`. The mail information, send-and-store setting, job-finish notice and destination are
// sent whenever their record is given; a NULL destination record leaves the required destination
// element empty. A code without a value name leaves its element out. False only when a
// destination array cannot be allocated (a negative count counts as none); nothing is to be sent
// then.
bool BuildSendJobSetting(zrscn__SEND__JOB__SETTING__ENTRY** block, SendJobSettingSet& set,
                         const StartScanToSendReq& request);

// Fills the set's fax send job setting from the fax part of `request` and stores its address in
// `*block`. Always true.
bool BuildFaxSendJobSetting(zrscn__FAX__SEND__JOB__SETTING__ENTRY** block, SendJobSettingSet& set,
                            const StartScanToSendReq& request);

// Fill the set's DSM scan process or WSD scan destination from one entry of a destination list
// and store its address in `*out`. A NULL text (inside the three text lists too) is sent as an
// empty text. Always true.
bool BuildDsmScanProcess(zrscn__DSM__SCAN__PROCESS** out, SendJobSettingSet& set,
                         const DsmSendDestination& destination);
bool BuildWsdScanDestination(zrscn__WSD__SCAN__DESTINATION__ENTRY** out, SendJobSettingSet& set,
                             const WsdScanDestination& destination);

// Drops the five destination entry arrays and the values their entries own (wiping the
// passwords); the set's destination entry then lists nothing.
void ReleaseSendJobArrays(SendJobSettingSet& set);

}  // namespace zr::netscan
