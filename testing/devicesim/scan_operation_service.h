/*
 * Declares the server side of the scan operations on top of the service class that gSOAP
 * generates. A macro writes one override per operation, so the signatures follow the generated
 * ones by naming pattern. The object itself holds only a reference to an AnswerReader, which has
 * to outlive it.
 */
#pragma once

#include "soapScanOperationSoapBindingService.h"
#include "testing/devicesim/answer_reader.h"

namespace zr::devicesim {

// ZR_SCAN_OPERATION(open_USCOREsession) declares an int open_USCOREsession that takes
// _zrscn__open_USCOREsessionRequest* and _zrscn__open_USCOREsessionResponse&. _USCORE is how gSOAP
// spells an underscore of the XML name, here open_session. Because of override, a name the base
// class lacks does not compile.
#define ZR_SCAN_OPERATION(name) \
  int name(_zrscn__##name##Request* request, _zrscn__##name##Response& response) override

// The device's scan-operation service: all 25 operations. One object per connection; the state it acts on
// is the device's (reached through the attached Exchange).
class ScanOperationService : public ScanOperationSoapBindingService {
 public:
  explicit ScanOperationService(AnswerReader& answers) : answers_(answers) {}
  // Cloning is not supported: the caller gets null, so a further service has to be constructed
  // with a reader of its own.
  ScanOperationSoapBindingService* copy() override { return nullptr; }

  ZR_SCAN_OPERATION(get_USCOREservice_USCOREinformation);
  ZR_SCAN_OPERATION(get_USCOREcapability);
  ZR_SCAN_OPERATION(get_USCOREdefault_USCOREconfiguration);
  ZR_SCAN_OPERATION(open_USCOREsession);
  ZR_SCAN_OPERATION(start_USCOREscan);
  ZR_SCAN_OPERATION(cancel_USCOREscan);
  ZR_SCAN_OPERATION(retrieve_USCOREimage);
  ZR_SCAN_OPERATION(close_USCOREsession);
  ZR_SCAN_OPERATION(get_USCOREscan_USCOREto_USCOREprint_USCOREcapability);
  ZR_SCAN_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREprint_USCOREconfiguration);
  ZR_SCAN_OPERATION(start_USCOREscan_USCOREto_USCOREprint);
  ZR_SCAN_OPERATION(get_USCOREscan_USCOREto_USCOREbox_USCOREcapability);
  ZR_SCAN_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREbox_USCOREconfiguration);
  ZR_SCAN_OPERATION(start_USCOREscan_USCOREto_USCOREbox);
  ZR_SCAN_OPERATION(get_USCOREscan_USCOREto_USCOREsend_USCOREcapability);
  ZR_SCAN_OPERATION(get_USCOREdefault_USCOREscan_USCOREto_USCOREsend_USCOREconfiguration);
  ZR_SCAN_OPERATION(start_USCOREscan_USCOREto_USCOREsend);
  ZR_SCAN_OPERATION(get_USCOREnext_USCOREaction);
  ZR_SCAN_OPERATION(get_USCOREnext_USCOREscan_USCOREcapability);
  ZR_SCAN_OPERATION(start_USCOREnext_USCOREscan);
  ZR_SCAN_OPERATION(end_USCOREcontinuous_USCOREscan);
  ZR_SCAN_OPERATION(send_USCOREdata);
  ZR_SCAN_OPERATION(get_USCOREwsd_USCOREscan_USCOREdestination);
  ZR_SCAN_OPERATION(get_USCOREdsm_USCOREsend_USCOREdestination);
  ZR_SCAN_OPERATION(get_USCOREscanner_USCOREinformation);

 private:
  AnswerReader& answers_;
};

#undef ZR_SCAN_OPERATION

}  // namespace zr::devicesim
