#pragma once

#include <string>

#include "soapH.h"
#include "testing/devicesim/answer_reader.h"
#include "testing/devicesim/soap_exchange.h"

namespace zr::devicesim {

// The part of answering one operation that every operation shares: the rules the request must keep, the
// faults the scenario injects, answers the scenario gives as XML, and the record of what was answered.
class OperationCall {
 public:
  // `result` is the response's result text; whatever it holds when the call ends is recorded.
  OperationCall(soap* ctx, AnswerReader& answers, const char* operation, std::string* result);
  ~OperationCall();
  OperationCall(const OperationCall&) = delete;
  OperationCall& operator=(const OperationCall&) = delete;

  // Checks the SOAP action and the security header. Returns SOAP_OK, or the sender fault the handler
  // must return (the violation is recorded).
  int CheckRules();

  // Takes this call's injected faults. True when they decide the answer already: a result text, an HTTP
  // status, a redirect or a dropped connection (the handler then answers nothing else).
  bool TakeFaults();

  // An operation id that does not name an open session: recorded, and answered as the device does.
  bool CheckOperationId(const std::string& operation_id);

  // Fills `response` from the scenario's XML for this operation, or from `built_in` when the scenario has
  // none and `built_in` is not empty. False when neither applies or the XML does not read (recorded).
  template <class Response>
  bool ReadAnswer(Response& response, const char* built_in = "") {
    const std::string* xml = AnswerXml(built_in);
    if (xml == nullptr)
      return false;
    std::string error;
    if (answers_.Read(ResponseElement(), *xml, response, &error)) {
      if (result_->empty())
        *result_ = "SUCCESS";
      return true;
    }
    Exchange& exchange = ExchangeOf(ctx_);
    exchange.Violate("scenario", operation_ + ": " + error);
    return false;
  }

  DeviceState& device() { return *ExchangeOf(ctx_).device; }
  soap* ctx() { return ctx_; }

 private:
  const std::string* AnswerXml(const char* built_in);
  std::string ResponseElement() const;

  soap* ctx_;
  AnswerReader& answers_;
  std::string operation_;
  std::string* result_;
  std::string built_in_;
};

}  // namespace zr::devicesim
