/*
 * Turns the caller's send-job and fax send-job records into the schema blocks of one scan-to-send
 * request. The blocks hold pointers into the SendJobSettingSet, so the set must outlive the call
 * that sends them. Destinations are built kind by kind: an entry vector is sized once and filled,
 * and the address of each entry is appended to the destination's list, while optional texts,
 * passwords and numbers go into deques that the entries point to. An oversized count or a failed
 * allocation among the destinations releases the arrays and makes the build return false.
 */
#include "netscan/convert/send_job_settings.h"

#include <new>

#include "netscan/convert/request_slots.h"
#include "netscan/convert/store_job_builder.h"
#include "netscan/convert/value_tables.h"
#include "netscan/schema/context_limits.h"

namespace zr::netscan {

namespace {

// A device reads no more items of one repeated element than this, so a longer destination list
// can only be a caller's mistake (or a count that does not match its array).
constexpr int32_t kMaxDestinationsPerKind = static_cast<int32_t>(zr::schema::kMaxOccurs);

// The number of entries to build for a caller's array and count: none without an array or with
// a negative count; -1 for a count too large to be real.
int32_t EntryCount(const void* array, int32_t count) {
  // The array is tested before the size limit, so a NULL array gives 0 even with an oversized
  // count. With a real array, a count of -3 gives 0, 2 gives 2, and kMaxDestinationsPerKind + 1
  // gives -1.
  if (array == nullptr || count <= 0) {
    return 0;
  }
  return count <= kMaxDestinationsPerKind ? count : -1;
}

// Optional members of destination entries point into the set's deques.
std::string* KeepText(SendJobSettingSet& set, const char* text) {
  // emplace_back returns a reference to the new element, and a deque does not move its elements
  // when it grows at the end, so the returned address stays good while later texts are added.
  return &set.texts.emplace_back(TextOrEmpty(text));
}

// NULL leaves the member unset and so its element out, while an empty text is kept and sent as an
// empty element.
void SetText(std::string*& member, SendJobSettingSet& set, const char* text) {
  if (text != nullptr) {
    member = KeepText(set, text);
  }
}

// Passwords get their own deque so that ReleaseSendJobArrays can find and wipe them. The string is
// constructed directly in the deque, which avoids a temporary std::string copy that nothing would
// wipe.
void SetSecret(std::string*& member, SendJobSettingSet& set, const char* text) {
  if (text != nullptr) {
    member = &set.secrets.emplace_back(text);
  }
}

// The value tables answer an unknown code with an empty text, which here means leaving the element
// out. Contrast SetText, where an empty text from the caller is still sent.
void SetCode(std::string*& member, SendJobSettingSet& set, std::string text) {
  if (!text.empty()) {
    member = &set.texts.emplace_back(std::move(text));
  }
}

// Gives a plain number an address that an optional member can point to; like the texts, it stays
// put while more numbers are added.
int* KeepNumber(SendJobSettingSet& set, int value) {
  return &set.numbers.emplace_back(value);
}

// Zero and negative values count as not given: 0 leaves the member unset, 1 is stored and sent.
void SetPositiveNumber(int*& member, SendJobSettingSet& set, int value) {
  if (value > 0) {
    member = KeepNumber(set, value);
  }
}

// The members FTP and SMB destinations share; the port is sent whatever its value.
template <typename Entry, typename Record>
void FillServerEntry(Entry& entry, SendJobSettingSet& set, const Record& record) {
  // Path and login name may be absent, so a NULL one leaves its pointer unset.
  SetText(entry.file_USCOREpath, set, record.filePath);
  SetText(entry.login_USCOREname, set, record.loginName);
  SetSecret(entry.login_USCOREpassword, set, record.loginPassword);
  // The server name is not an optional pointer member, so a NULL name becomes an empty text
  // instead of a missing element.
  entry.server_USCOREname = TextOrEmpty(record.serverName);
  // No positive check here, unlike the fax numbers: port 0 still gets a stored value and a pointer
  // to it.
  entry.port_USCOREnumber = KeepNumber(set, record.portNumber);
}

// Shows the pattern the other four builders follow: check the count, size the vector, fill each
// entry, then list its address. It appends to the destination's pointer list, so that list is
// expected to be empty at the start.
bool BuildEmailEntries(SendJobSettingSet& set, const SendDestinations& destinations) {
  const int32_t count = EntryCount(destinations.emailAddresses, destinations.emailAddressCount);
  if (count < 0)
    return false;
  // The vector gets its final size before the first address is taken. Growing it inside the loop
  // could move the entries and leave the pointers already listed dangling. For a count of 3 there
  // are three entries first, then three pointers to them in the caller's order.
  set.email_entries.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    auto& entry = set.email_entries[static_cast<size_t>(i)];
    entry.address = TextOrEmpty(destinations.emailAddresses[i]);
    set.destination.email_USCOREinformation.push_back(&entry);
  }
  return true;
}

bool BuildFtpEntries(SendJobSettingSet& set, const SendDestinations& destinations) {
  const int32_t count = EntryCount(destinations.ftpDestinations, destinations.ftpDestinationCount);
  if (count < 0)
    return false;
  // Sized once, before the loop stores addresses of its elements.
  set.ftp_entries.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const FtpDestination& record = destinations.ftpDestinations[i];
    auto& entry = set.ftp_entries[static_cast<size_t>(i)];
    FillServerEntry(entry, set, record);
    // Each FTP entry carries its own secure-send text, separate from the job-wide ftp_secure_send
    // that BuildSendJobSetting fills.
    SetCode(entry.secure_USCOREsend, set, OnOffOneBasedToText(record.secureSend));
    set.destination.ftp_USCOREinformation.push_back(&entry);
  }
  return true;
}

// Works like the FTP builder but has no secure-send member; everything an SMB entry needs comes
// from FillServerEntry.
bool BuildSmbEntries(SendJobSettingSet& set, const SendDestinations& destinations) {
  const int32_t count = EntryCount(destinations.smbDestinations, destinations.smbDestinationCount);
  if (count < 0)
    return false;
  set.smb_entries.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const SmbDestination& record = destinations.smbDestinations[i];
    auto& entry = set.smb_entries[static_cast<size_t>(i)];
    FillServerEntry(entry, set, record);
    set.destination.smb_USCOREinformation.push_back(&entry);
  }
  return true;
}

// Besides the outer array, each record brings its own list of resolutions, so this builder can
// fail halfway through. Entries listed up to that point stay in the set until the caller releases
// them.
bool BuildIfaxEntries(SendJobSettingSet& set, const SendDestinations& destinations) {
  const int32_t count = EntryCount(destinations.ifaxDestinations, destinations.ifaxDestinationCount);
  if (count < 0)
    return false;
  set.ifax_entries.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const IfaxDestination& record = destinations.ifaxDestinations[i];
    auto& entry = set.ifax_entries[static_cast<size_t>(i)];
    entry.address = TextOrEmpty(record.address);
    SetCode(entry.file_USCOREformat, set, IfaxImageFileFormatToText(record.fileFormat));
    SetCode(entry.file_USCOREsize, set, IfaxSendingSizeToText(record.fileSize));
    SetCode(entry.mode, set, IfaxModeToText(record.mode));
    SetCode(entry.sending_USCOREmode, set, SendingModeToText(record.sendingMode));
    // The inner list obeys the same limit as the destination arrays. One oversized list fails the
    // whole build, not just this entry.
    const int32_t resolutions = EntryCount(record.sendResolutions, record.sendResolutionCount);
    if (resolutions < 0)
      return false;
    for (int32_t r = 0; r < resolutions; ++r) {
      // A resolution code without a text is skipped, so the sent list can be shorter than the
      // caller's: three codes with an unknown one in the middle give two texts, in their original
      // order.
      std::string text = ScanResolutionToText(record.sendResolutions[r]);
      if (!text.empty()) {
        entry.send_USCOREresolution.push_back(std::move(text));
      }
    }
    // Listed last, once its resolutions are complete, so an entry whose resolution count is
    // refused never reaches the destination's list.
    set.destination.ifax_USCOREinformation.push_back(&entry);
  }
  return true;
}

bool BuildFaxEntries(SendJobSettingSet& set, const SendDestinations& destinations) {
  const int32_t count = EntryCount(destinations.faxDestinations, destinations.faxDestinationCount);
  if (count < 0)
    return false;
  set.fax_entries.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const FaxDestination& record = destinations.faxDestinations[i];
    auto& entry = set.fax_entries[static_cast<size_t>(i)];
    // The three numbers go out only when positive, so a record left at zero sends none of them.
    SetPositiveNumber(entry.code_USCOREbox_USCOREnumber, set, record.codeBoxNumber);
    SetPositiveNumber(entry.code_USCOREkey_USCOREid, set, record.codeKeyId);
    SetPositiveNumber(entry.connection_USCOREbeginning_USCOREspeed, set, record.connectionBeginningSpeed);
    SetCode(entry.code_USCOREbox_USCOREsetting, set, OnOffOneBasedToText(record.codeBoxSetting));
    SetCode(entry.code_USCOREsend_USCOREsetting, set, OnOffOneBasedToText(record.codeSendSetting));
    SetCode(entry.ecm, set, OnOffOneBasedToText(record.ecm));
    // Sent for each fax entry, as an empty text when the caller gave no number; the optional
    // members around it are left out instead.
    entry.fax_USCOREnumber = TextOrEmpty(record.faxNumber);
    // Goes to the secrets deque and is wiped with the login passwords, whereas the sub-address
    // below is kept as an ordinary text.
    SetSecret(entry.fcode_USCOREpassword, set, record.fcodePassword);
    SetText(entry.fcode_USCOREsub_USCOREaddress, set, record.fcodeSubAddress);
    set.destination.fax_USCOREinformation.push_back(&entry);
  }
  return true;
}

// Runs the five array builders in turn and stops at the first that fails. The kinds built before
// it remain in the set, so a false result obliges the caller to call ReleaseSendJobArrays, as
// BuildSendJobSetting does.
bool BuildDestination(SendJobSettingSet& set, const SendDestinations& destinations) {
  if (!BuildEmailEntries(set, destinations) || !BuildFtpEntries(set, destinations) ||
      !BuildSmbEntries(set, destinations) || !BuildIfaxEntries(set, destinations) ||
      !BuildFaxEntries(set, destinations)) {
    return false;
  }
  // DSM and WSD are single optional records, not arrays, so there is no count to check and their
  // entries are plain members of the set. The process pointer ends up at set.dsm_scan_process.
  if (destinations.dsmDestination != nullptr) {
    zrscn__DSM__SCAN__PROCESS* process = nullptr;
    BuildDsmScanProcess(&process, set, *destinations.dsmDestination);
    // The choice is written only with its selector set; without it the element would go out empty.
    set.dsm_scan.__union_JOB_USCORECHILD_USCOREELEMENT_USCOREDSM_USCORESCAN_USCOREENTRY =
        SOAP_UNION__zrscn__union_JOB_USCORECHILD_USCOREELEMENT_USCOREDSM_USCORESCAN_USCOREENTRY_dsm_USCOREscan_USCOREprocess;
    set.dsm_scan.union_JOB_USCORECHILD_USCOREELEMENT_USCOREDSM_USCORESCAN_USCOREENTRY
        .dsm_USCOREscan_USCOREprocess = process;
    set.destination.dsm_USCOREscan_USCOREinformation = &set.dsm_scan;
  }
  if (destinations.wsdDestination != nullptr) {
    zrscn__WSD__SCAN__DESTINATION__ENTRY* destination = nullptr;
    BuildWsdScanDestination(&destination, set, *destinations.wsdDestination);
    // Selector and member must name the same alternative, as for the DSM choice above: the
    // serializer picks the member to write by the selector.
    set.wsd_scan.__union_JOB_USCORECHILD_USCOREELEMENT_USCOREWSD_USCORESCAN_USCOREENTRY =
        SOAP_UNION__zrscn__union_JOB_USCORECHILD_USCOREELEMENT_USCOREWSD_USCORESCAN_USCOREENTRY_wsd_USCOREscan_USCOREdestination;
    set.wsd_scan.union_JOB_USCORECHILD_USCOREELEMENT_USCOREWSD_USCORESCAN_USCOREENTRY
        .wsd_USCOREscan_USCOREdestination = destination;
    set.destination.wsd_USCOREscan_USCOREinformation = &set.wsd_scan;
  }
  return true;
}

// A caller's text list: `count` texts, a NULL one sent as an empty text.
std::vector<std::string> TextList(char** texts, int32_t count) {
  std::vector<std::string> list;
  const int32_t entries = EntryCount(texts, count);
  for (int32_t i = 0; i < entries; ++i) {
    // The list owns its strings by value, so unlike KeepText nothing has to be stored in the set's
    // deques.
    list.push_back(TextOrEmpty(texts[i]));
  }
  return list;
}

}  // namespace

// The destructor body runs before the members are destroyed, so the password strings still exist
// when they are wiped. After a failed build has already released them, the lists are empty and
// this second release has nothing to do.
SendJobSettingSet::~SendJobSettingSet() {
  ReleaseSendJobArrays(*this);
}

// Fills the block member by member and writes *block as the last step, so a failed build leaves
// the caller's pointer as it was. Expects a fresh set, because the destination builders append to
// lists and nothing here resets members left from an earlier build.
bool BuildSendJobSetting(zrscn__SEND__JOB__SETTING__ENTRY** block, SendJobSettingSet& set,
                         const StartScanToSendReq& request) {
  zrscn__SEND__JOB__SETTING__ENTRY& entry = set.send_job_setting;
  SetOptionalText(entry.send_USCOREand_USCOREprint, set.send_and_print,
                  OnOffOneBasedToText(request.sendAndPrint));
  SetOptionalText(entry.file_USCOREsize_USCOREconfirmation, set.file_size_confirmation,
                  OnOffOneBasedToText(request.fileSizeConfirmation));
  SetOptionalText(entry.ftp_USCOREsecure_USCOREsend, set.ftp_secure_send,
                  OnOffOneBasedToText(request.ftpSecureSend));
  SetOptionalText(entry.result_USCOREreport_USCOREsetting, set.result_report_setting,
                  SendingReportToText(request.resultReportSetting));
  if (request.sendAndStoreSetting != nullptr) {
    SetOptionalText(set.send_and_store.mode, set.send_and_store_mode,
                    OnOffOneBasedToText(request.sendAndStoreSetting->mode));
    // The box number is taken over whatever the mode says; the record being present is the only
    // condition.
    SetNumber(set.send_and_store.box_USCOREnumber, set.box_number, request.sendAndStoreSetting->boxNumber);
    entry.send_USCOREand_USCOREstore_USCOREsetting = &set.send_and_store;
  }
  if (request.mailInformation != nullptr) {
    const MailInformationSetting& mail = *request.mailInformation;
    // These are the caller's own texts rather than codes: a NULL one leaves its element out, an
    // empty one is sent empty.
    SetGivenText(set.mail_information.email_USCOREbody, set.email_body, mail.emailBody);
    SetGivenText(set.mail_information.email_USCOREsubject, set.email_subject, mail.emailSubject);
    SetGivenText(set.mail_information.ifax_USCOREbody, set.ifax_body, mail.ifaxBody);
    SetGivenText(set.mail_information.ifax_USCOREsubject, set.ifax_subject, mail.ifaxSubject);
    entry.mail_USCOREinformation = &set.mail_information;
  }
  if (request.jobFinishNotice != nullptr) {
    // The notice is stored in the embedded scan configuration set, so it lives as long as the
    // blocks that point to it.
    BuildJobFinishNotice(set.scan.job_finish_notice.entry, set.scan,
                         JobFinishNoticeFieldsOf(*request.jobFinishNotice));
    entry.job_USCOREfinish_USCOREnotice = &set.scan.job_finish_notice.entry;
  }
  if (request.destination != nullptr) {
    // Sizing the vectors, listing pointers and storing texts can all throw bad_alloc. It is caught
    // here and reported as false, the same result as for an oversized count.
    try {
      if (!BuildDestination(set, *request.destination)) {
        // Drops the half-built entries and wipes passwords already copied, without waiting for the
        // set's destructor.
        ReleaseSendJobArrays(set);
        return false;
      }
    } catch (const std::bad_alloc&) {
      ReleaseSendJobArrays(set);
      return false;
    }
    // Attached only after the whole destination was built, so the block never points at a partial
    // one.
    entry.destination = &set.destination;
  }
  *block = &entry;
  return true;
}

// Needs no failure path of its own, since it fills single members and no arrays. It uses its own
// members of the set, apart from those of BuildSendJobSetting.
bool BuildFaxSendJobSetting(zrscn__FAX__SEND__JOB__SETTING__ENTRY** block, SendJobSettingSet& set,
                            const StartScanToSendReq& request) {
  zrscn__FAX__SEND__JOB__SETTING__ENTRY& entry = set.fax_send_job_setting;
  SetOptionalText(entry.fax_USCOREdirect_USCOREtransmission, set.fax_direct_transmission,
                  FaxDirectTransmissionToText(request.faxDirectTransmission));
  SetOptionalText(entry.fax_USCOREpolling_USCORErx, set.fax_polling_rx,
                  OnOffOneBasedToText(request.faxPollingRx));
  if (request.faxTimerSendSetting != nullptr) {
    SetOptionalText(set.timer_send_setting.mode, set.timer_mode,
                    OnOffOneBasedToText(request.faxTimerSendSetting->mode));
    SetGivenText(set.timer_send_setting.timer, set.timer, request.faxTimerSendSetting->timer);
    // Attached whenever the caller gave the record, even if the mode had no text and the timer was
    // NULL.
    entry.fax_USCOREtimer_USCOREsend_USCOREsetting = &set.timer_send_setting;
  }
  SetOptionalText(entry.fax_USCOREtx_USCOREresolution, set.fax_tx_resolution,
                  ScanResolutionToText(request.faxTxResolution));
  SetOptionalText(entry.long_USCOREsize_USCOREoriginal, set.long_size_original,
                  OnOffOneBasedToText(request.longSizeOriginal));
  *block = &entry;
  return true;
}

// Codes and the description become optional pointers into set.texts, while the lists and the last
// three texts are stored in the process itself. The process is a member of the set, so the address
// written to *out is valid as long as the set.
bool BuildDsmScanProcess(zrscn__DSM__SCAN__PROCESS** out, SendJobSettingSet& set,
                         const DsmSendDestination& destination) {
  zrscn__DSM__SCAN__PROCESS& process = set.dsm_scan_process;
  SetCode(process.can_USCOREadd_USCOREaddresses, set, OnOffOneBasedToText(destination.canAddAddresses));
  SetCode(process.color_USCOREselection_USCOREmust_USCOREhonor, set,
          OnOffOneBasedToText(destination.colorSelectionMustHonor));
  SetCode(process.scan_USCOREresolution_USCOREmust_USCOREhonor, set,
          OnOffOneBasedToText(destination.scanResolutionMustHonor));
  SetCode(process.image_USCOREfile_USCOREformat_USCOREmust_USCOREhonor, set,
          OnOffOneBasedToText(destination.imageFileFormatMustHonor));
  SetCode(process.color_USCOREselection, set, ColorSelectionToText(destination.colorSelection));
  SetCode(process.scan_USCOREresolution, set, ScanResolutionToText(destination.scanResolution));
  SetCode(process.image_USCOREfile_USCOREformat, set, ImageFileFormatToText(destination.imageFileFormat));
  SetText(process.description, set, destination.description);
  process.e_USCOREmail = TextList(destination.emailAddresses, destination.emailAddressCount);
  process.folder = TextList(destination.folders, destination.folderCount);
  process.sharepoint = TextList(destination.sharepoints, destination.sharepointCount);
  // These three are always filled, so a NULL from the caller reaches the device as an empty text
  // rather than a missing element.
  process.psp_USCOREid = TextOrEmpty(destination.pspId);
  process.scan_USCOREprocess_USCOREname = TextOrEmpty(destination.scanProcessName);
  process.scan_USCOREserver = TextOrEmpty(destination.scanServer);
  *out = &process;
  return true;
}

bool BuildWsdScanDestination(zrscn__WSD__SCAN__DESTINATION__ENTRY** out, SendJobSettingSet& set,
                             const WsdScanDestination& destination) {
  set.wsd_scan_destination.display_USCOREname = TextOrEmpty(destination.displayName);
  set.wsd_scan_destination.subscription_USCOREid = TextOrEmpty(destination.subscriptionId);
  *out = &set.wsd_scan_destination;
  return true;
}

// Empties the pointer lists before the entries they refer to, so no list points at a destroyed
// entry at any step. The texts and numbers deques are left alone: dsm_scan_process may still point
// into texts. Calling it again on a released set changes nothing.
void ReleaseSendJobArrays(SendJobSettingSet& set) {
  set.destination.email_USCOREinformation.clear();
  set.destination.ftp_USCOREinformation.clear();
  set.destination.smb_USCOREinformation.clear();
  set.destination.ifax_USCOREinformation.clear();
  set.destination.fax_USCOREinformation.clear();
  set.email_entries.clear();
  set.ftp_entries.clear();
  set.smb_entries.clear();
  set.ifax_entries.clear();
  set.fax_entries.clear();
  // Wiping must come before clear(), which would free the strings with their characters still in
  // memory.
  for (std::string& secret : set.secrets) {
    WipeText(secret);
  }
  set.secrets.clear();
}

}  // namespace zr::netscan
