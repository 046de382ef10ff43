/*
 * Carries out the steps that surround each operation's own answer. The constructor notes the
 * operation in the exchange's record and presets the result to "SUCCESS"; the checks may replace
 * that text or return a fault, and the destructor copies the text that is left into the record.
 * The methods share their state through the Exchange found from the soap context. AnswerOperation
 * calls CheckRules first, so a request that breaks a rule never reaches the injected faults.
 */
#include "testing/devicesim/operation_call.h"

namespace zr::devicesim {

OperationCall::OperationCall(soap* ctx, AnswerReader& answers, const char* operation, std::string* result)
    : ctx_(ctx), answers_(answers), operation_(operation), result_(result) {
  ExchangeOf(ctx_).record.operation = operation_;
  *result_ = "SUCCESS";
}

OperationCall::~OperationCall() {
  // Runs on every way out of AnswerOperation, so a result set late by the handler is recorded too.
  // `result_` points into the response, which must outlive this object.
  ExchangeOf(ctx_).record.result = *result_;
}

std::string OperationCall::ResponseElement() const {
  return std::string(ExchangeOf(ctx_).service->prefix) + ":" + operation_ + "Response";
}

int OperationCall::CheckRules() {
  Exchange& exchange = ExchangeOf(ctx_);
  RecordedRequest& record = exchange.record;
  if (ctx_->version != 2) {
    // The runtime reads a SOAP 1.1 envelope too; the device speaks only 1.2.
    exchange.Violate("envelope", operation_ + " in a SOAP 1.1 envelope");
    return soap_sender_fault(ctx_, "SOAP 1.2 envelope expected", nullptr);
  }
  // The action is the service's namespace, a slash and the operation, compared exactly; a request
  // with no action fails here as well.
  const std::string expected = NamespaceUri(ctx_, exchange.service->prefix) + "/" + operation_;
  if (record.action != expected) {
    exchange.Violate("action", "expected \"" + expected + "\", got \"" + record.action + "\"");
    return soap_sender_fault(ctx_, "The SOAP action does not name this operation", nullptr);
  }

  const SOAP_ENV__Header* header = ctx_->header;
  const _wsse__Security* security = header != nullptr ? header->wsse__Security : nullptr;
  // Noted before the token rules, so that the record shows the header and the user name of refused
  // requests too.
  record.has_security_header = security != nullptr;
  if (security != nullptr && security->UsernameToken != nullptr &&
      security->UsernameToken->Username != nullptr) {
    record.user_token = security->UsernameToken->Username;
  }
  // Only the scan service takes a token; for other services the mere presence of the header is a
  // violation, even with no user name in it.
  if (exchange.service != &kScanService) {
    if (security != nullptr) {
      exchange.Violate("token",
                       std::string("security header sent to the ") + exchange.service->key + " service");
      return soap_sender_fault(ctx_, "No security header is expected by this service", nullptr);
    }
    return SOAP_OK;
  }
  // With mode "OFF" the token still becomes compulsory once any login has succeeded; until then
  // the request passes without a look at its token.
  const bool login_required = device().scenario().authentication.mode != "OFF";
  if (!login_required && !device().AnyLoginSucceeded())
    return SOAP_OK;
  if (security == nullptr) {
    exchange.Violate("token", operation_ + " without the user token of the login");
    return soap_sender_fault(ctx_, "The user token is missing", nullptr);
  }
  if (!device().IsIssuedToken(record.user_token)) {
    exchange.Violate("token", operation_ + " with an unknown user token \"" + record.user_token + "\"");
    return soap_sender_fault(ctx_, "The user token is not valid", nullptr);
  }
  return SOAP_OK;
}

bool OperationCall::TakeFaults() {
  Exchange& exchange = ExchangeOf(ctx_);
  // Kept in the exchange even when they do not decide the answer: the handler then goes on with
  // those effects still set there.
  exchange.faults = device().faults().Next(exchange.service->key, operation_);
  const FaultEffects& faults = exchange.faults;
  if (faults.http_status != 0 || !faults.redirect.empty() || faults.drop)
    return true;
  if (faults.result) {
    *result_ = *faults.result;
    return true;
  }
  return false;
}

bool OperationCall::CheckOperationId(const std::string& operation_id) {
  Exchange& exchange = ExchangeOf(ctx_);
  // Recorded before the check, so that an id with no session can be seen in the record.
  exchange.record.operation_id = operation_id;
  if (device().IsOpenSession(operation_id))
    return true;
  exchange.Violate("operation-id",
                   operation_ + " with operation id \"" + operation_id + "\", no such session");
  *result_ = "INVALID_OPERATION_ID_ERROR";
  return false;
}

const std::string* OperationCall::ScenarioAnswer() const {
  const auto& answers = ExchangeOf(ctx_).device->scenario().answers;
  auto it = answers.find(operation_);
  return it != answers.end() ? &it->second : nullptr;
}

}  // namespace zr::devicesim
