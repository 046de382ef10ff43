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

  // Fills `response` from `xml` (the members after `result`). False when it does not read (recorded).
  template <class Response>
  bool ReadXml(Response& response, const std::string& xml) {
    std::string error;
    if (answers_.Read(ResponseElement(), xml, response, &error)) {
      if (result_->empty())
        *result_ = "SUCCESS";
      return true;
    }
    ExchangeOf(ctx_).Violate("scenario", operation_ + ": " + error);
    return false;
  }

  // The scenario's XML answer of this operation, or nullptr.
  const std::string* ScenarioAnswer() const;

  DeviceState& device() { return *ExchangeOf(ctx_).device; }
  soap* ctx() { return ctx_; }

 private:
  std::string ResponseElement() const;

  soap* ctx_;
  AnswerReader& answers_;
  std::string operation_;
  std::string* result_;
};

// Answers one operation: the rules, the injected faults, the operation id when the request carries one,
// then the scenario's XML answer when it has one for the operation, else `answer(call)`, which fills the
// device's own answer and returns SOAP_OK (or a fault).
template <class Request, class Response, class Answer>
int AnswerOperation(soap* ctx, AnswerReader& answers, const char* operation, Request* request,
                    Response& response, Answer answer) {
  OperationCall call(ctx, answers, operation, &response.result);
  if (int fault = call.CheckRules())
    return fault;
  if (call.TakeFaults())
    return SOAP_OK;
  if constexpr (requires { request->operation_USCOREid; }) {
    if (request == nullptr || !call.CheckOperationId(request->operation_USCOREid))
      return SOAP_OK;
  }
  if (const std::string* xml = call.ScenarioAnswer()) {
    call.ReadXml(response, *xml);
    return SOAP_OK;
  }
  return answer(call);
}

// For operations whose own answer is just "SUCCESS".
inline int Succeed(OperationCall&) {
  return SOAP_OK;
}

}  // namespace zr::devicesim
