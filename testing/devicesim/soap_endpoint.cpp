/*
 * Answers one HTTP request as the simulated device would, using gSOAP service contexts that read
 * from and write to memory. Handle records the request and passes it to Dispatch, which checks the
 * framing rules in order and ends in a plain text answer, a SOAP fault from Refuse or a real
 * service run in Serve. Serve takes the bytes the runtime wrote and then applies the scenario's
 * faults to them. All steps share one Exchange, which lives on Handle's stack and is reached by
 * the context through its user pointer, so an endpoint handles one request at a time.
 */
#include "testing/devicesim/soap_endpoint.h"

#include <cctype>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"
#include "testing/devicesim/dime_message.h"
#include "testing/devicesim/image_text_lines.h"
#include "testing/devicesim/part_order.h"
#include "testing/devicesim/sent_answer.h"

namespace zr::devicesim {
namespace {

// Caps only the copy of the body kept in the record; the service still reads the whole body.
constexpr std::size_t kRecordedBodyBytes = 64 * 1024;

// Removes one pair of quotes, and only when both are there. The size check keeps a lone quote
// character from counting as both the opening and the closing one.
std::string Unquote(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return text.substr(1, text.size() - 2);
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The media type of a Content-Type ("application/soap+xml"), lower case and trimmed.
std::string MediaType(const std::string& content_type) {
  // Without a ';' find returns npos and substr takes the whole text.
  std::string type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && type.back() == ' ')
    type.pop_back();
  while (!type.empty() && type.front() == ' ')
    type.erase(0, 1);
  return Lower(type);
}

// Matches the path exactly, with any query string cut off first. The result points at one of the
// inline constants, so callers can tell services apart by comparing addresses.
const ServiceInfo* ServiceOfPath(const std::string& target) {
  std::string path = target.substr(0, target.find('?'));
  for (const ServiceInfo* service : {&kScanService, &kAuthenticationService, &kDeviceInformationService}) {
    if (path == service->path)
      return service;
  }
  return nullptr;
}

constexpr char kSoap12Envelope[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kSoap11Envelope[] = "http://schemas.xmlsoap.org/soap/envelope/";

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (std::size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// Moves the answer's envelope (plain, the root part of a multipart body, or the first DIME record) to
// SOAP 1.1, as a device that speaks the older version would send it.
void AnswerInSoap11(std::string* body, std::string* content_type) {
  std::vector<DimeRecord> records;
  // DIME is tried first because its records carry their lengths: the 1.1 URI is two bytes longer
  // than the 1.2 one (41 against 39), so the message has to be serialized anew. Text and multipart
  // bodies hold no such lengths and can be edited in place.
  if (ParseDimeMessage(*body, &records) && !records.empty()) {
    ReplaceAll(&records[0].data, kSoap12Envelope, kSoap11Envelope);
    records[0].type = kSoap11Envelope;
    *body = SerializeDimeMessage(records);
    return;
  }
  ReplaceAll(body, kSoap12Envelope, kSoap11Envelope);
  // In a multipart type this changes the start-info parameter, while type="application/xop+xml"
  // stays.
  ReplaceAll(content_type, "application/soap+xml", "text/xml");
}

// For requests turned away before a service context is chosen, when there is nothing to write a
// SOAP fault with.
Answer PlainAnswer(int status, const std::string& text) {
  Answer answer;
  answer.response.status = status;
  answer.response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  answer.response.body = text + "\n";
  return answer;
}

}  // namespace

// The three services share `answers_`, which is declared before them and so is built first and
// destroyed last.
SoapEndpoint::SoapEndpoint(DeviceState& device)
    : device_(device), scan_(answers_), authentication_(answers_), device_information_(answers_) {
  for (soap* ctx : {static_cast<soap*>(&scan_), static_cast<soap*>(&authentication_),
                    static_cast<soap*>(&device_information_)}) {
    zr::schema::ApplyContextLimits(ctx);
  }
}

Answer SoapEndpoint::Handle(const HttpRequest& request, bool tls) {
  Exchange exchange;
  exchange.device = &device_;
  RecordedRequest& record = exchange.record;
  record.tls = tls;
  record.method = request.method;
  record.path = request.target;
  record.headers = request.headers;
  if (const std::string* type = request.Header("Content-Type")) {
    record.content_type = *type;
    record.action = ContentTypeParameter(*type, "action");
  }
  if (const std::string* action = request.Header("ZRSCN_SOAPAction"))
    record.action_header = Unquote(*action);
  record.body = request.body.substr(0, kRecordedBodyBytes);
  // Added before dispatching, because violations found on the way refer to the request by this
  // index.
  exchange.record_index = device_.record().Add(record);

  Answer answer = Dispatch(exchange, request);
  // What went out is read from the bytes written, not from what the scenario asked for.
  RequestRecord& requests = device_.record();
  // The callback leaves with the answer and may run when `exchange` is gone, so it holds a copy of
  // the index. The request record is held by reference and must outlive the answer.
  const std::size_t index = exchange.record_index;
  answer.sending = [&requests, index](const std::string& bytes) {
    requests.SetSent(index, ReadSentAnswer(bytes));
  };
  answers_.Release();
  // Status 0 stands for a dropped connection, whatever status the answer was given.
  record.status = answer.faults.drop ? 0 : answer.response.status;
  // `record` refers to exchange.record, so the service, fault and applied faults noted during
  // Dispatch are passed on here too.
  device_.record().Update(exchange.record_index, record);
  return answer;
}

// Each failed check returns at once, so a request that breaks several framing rules is reported
// for the first one only. The order matters: the SOAP faults of the later checks need the service
// that the path selects.
Answer SoapEndpoint::Dispatch(Exchange& exchange, const HttpRequest& request) {
  const RecordedRequest& record = exchange.record;
  if (!request.framing_problem.empty()) {
    exchange.Violate("http", request.framing_problem);
    return PlainAnswer(400, request.framing_problem);
  }
  exchange.service = ServiceOfPath(request.target);
  if (exchange.service == nullptr) {
    exchange.Violate("path", "no service at \"" + request.target + "\"");
    return PlainAnswer(404, "no service at this path");
  }
  if (request.method != "POST") {
    exchange.Violate("method", request.method + " instead of POST");
    return PlainAnswer(405, "only POST");
  }
  // Set only now, so requests answered with 404 or 405 are recorded without a service.
  exchange.record.service = exchange.service->key;
  soap* service = exchange.service == &kScanService             ? static_cast<soap*>(&scan_)
                  : exchange.service == &kAuthenticationService ? static_cast<soap*>(&authentication_)
                                                                : static_cast<soap*>(&device_information_);
  // Letter case and parameters of the media type do not matter here, but the action parameter must
  // be present and not empty.
  if (MediaType(record.content_type) != "application/soap+xml" || record.action.empty()) {
    exchange.Violate("content-type", "expected application/soap+xml with an action parameter, got \"" +
                                         record.content_type + "\"");
    return Refuse(exchange, service, "SOAP 1.2 content type with an action expected");
  }
  // Checked apart from the comparison below, where a missing header would look like an empty
  // action that differs.
  if (request.Header("ZRSCN_SOAPAction") == nullptr) {
    exchange.Violate("action-header", "no ZRSCN_SOAPAction header");
    return Refuse(exchange, service, "ZRSCN_SOAPAction header missing");
  }
  // The header's outer quotes are already removed, so "urn:a" in quotes matches the action urn:a.
  if (record.action_header != record.action) {
    exchange.Violate("action-header", "ZRSCN_SOAPAction \"" + record.action_header +
                                          "\" differs from the content type's action \"" + record.action +
                                          "\"");
    return Refuse(exchange, service, "ZRSCN_SOAPAction header does not match the action");
  }
  // A view, not a copy: the request must stay alive until the service has read it.
  exchange.input = request.body;
  return Serve(exchange, service);
}

Answer SoapEndpoint::Refuse(Exchange& exchange, soap* ctx, const std::string& reason) {
  // The context is reused between requests. soap_destroy has to come before soap_end, which frees
  // the remaining memory of the context.
  soap_destroy(ctx);
  soap_end(ctx);
  AttachExchange(ctx, &exchange);
  soap_sender_fault(ctx, reason.c_str(), nullptr);
  // Writes the fault through the send hook into exchange.output, which becomes the body below.
  soap_send_fault(ctx);
  exchange.record.fault = reason;
  Answer answer;
  answer.response.status = 400;
  answer.response.headers.emplace_back("Content-Type", "application/soap+xml; charset=utf-8");
  answer.response.body = std::move(exchange.output);
  return answer;
}

Answer SoapEndpoint::Serve(Exchange& exchange, soap* ctx) {
  soap_destroy(ctx);
  soap_end(ctx);
  AttachExchange(ctx, &exchange);
  // The reserve below is four bytes for every three of the chunk plus 8192: a chunk_size of 30000
  // gives 48192.
  if (ctx == &scan_) {
    // Room for an image chunk in base64, so a large answer is not copied while it grows.
    exchange.output.reserve(device_.scenario().image.chunk_size / 3 * 4 + 8192);
    if (device_.scenario().image.transfer == ImageTransfer::kMtom) {
      soap_set_omode(ctx, SOAP_ENC_MTOM);
      // The runtime checks the boundary it picks against every byte of every part held in memory,
      // a call a byte, unless parts are read through hooks; with a read hook set and no open hook
      // it sends the parts from memory all the same and leaves the check out. Its boundary is long
      // and random: an image chunk never holds it.
      ctx->fmimeread = [](soap*, void*, char*, size_t) -> size_t { return 0; };
    }
    if (device_.scenario().image.transfer == ImageTransfer::kDime)
      soap_set_omode(ctx, SOAP_ENC_DIME);
  }
  // Reads exchange.input and writes exchange.output through the hooks. The operation name and the
  // faults are looked at only after this call, since the service fills them in while it runs.
  int error = exchange.service == &kScanService             ? scan_.serve()
              : exchange.service == &kAuthenticationService ? authentication_.serve()
                                                            : device_information_.serve();
  // Done ahead of the early return below, so that path releases the state as well.
  zr::schema::ReleaseInflateState(ctx);
  Answer answer;
  answer.faults = exchange.faults;
  // A redirect wins over http_status when both are set. This path returns before the error
  // handling, so it records neither a fault text nor a violation.
  if (answer.faults.http_status != 0 || !answer.faults.redirect.empty()) {
    // The SOAP answer is thrown away: the scenario wants a bare HTTP status or a redirect.
    answer.response.status =
        answer.faults.redirect.empty() ? answer.faults.http_status : answer.faults.redirect_status;
    if (!answer.faults.redirect.empty())
      answer.response.headers.emplace_back("Location", answer.faults.redirect);
    return answer;
  }
  if (error != SOAP_OK) {
    answer.response.status = FaultHttpStatus(ctx);
    exchange.record.fault = FaultReason(ctx);
    // No operation matched the body element; the context's tag still holds its name for the
    // message.
    if (error == SOAP_NO_METHOD) {
      exchange.Violate("namespace", std::string("body element \"") + (ctx->tag[0] != '\0' ? ctx->tag : "") +
                                        "\" is no operation of the " + exchange.service->key + " service");
    } else if (exchange.record.operation.empty()) {
      // An empty operation name means the failure came before an operation was reached. A fault
      // from a named operation is recorded but is no violation.
      exchange.Violate("xml", "the request does not read: " + exchange.record.fault);
    }
  }
  std::string content_type = "application/soap+xml; charset=utf-8";
  // `mode` describes the message just written, while omode holds what was asked for. Without a
  // boundary and a start ID the plain SOAP type is kept.
  if ((ctx->mode & SOAP_ENC_MIME) != 0 || (ctx->mode & SOAP_ENC_MTOM) != 0) {
    if (ctx->mime.boundary != nullptr && ctx->mime.start != nullptr) {
      content_type = std::string("multipart/related; boundary=\"") + ctx->mime.boundary +
                     "\"; type=\"application/xop+xml\"; start=\"" + ctx->mime.start +
                     "\"; start-info=\"application/soap+xml; charset=utf-8\"";
    }
  }
  if ((ctx->mode & SOAP_ENC_DIME) != 0)
    content_type = "application/dime";
  // Only the header is added here; the body bytes are not encoded by this step.
  if (!answer.faults.content_encoding.empty())
    answer.response.headers.emplace_back("Content-Encoding", answer.faults.content_encoding);
  if (!answer.faults.base64_line_break.empty())
    BreakImageTextLines(&exchange.output, answer.faults.base64_line_break);
  // The envelope first: an image element form may put the message into another (a DIME message into
  // a MIME one), whose framing a rewrite of the envelope would break.
  if (answer.faults.envelope == "1.1") {
    AnswerInSoap11(&exchange.output, &content_type);
    exchange.record.applied_faults.push_back("envelope 1.1");
  }
  if (!answer.faults.image_element.empty()) {
    // The copy shows whether the rewrite changed anything; only then is the fault listed as
    // applied.
    const std::string before = exchange.output;
    RewriteImageElement(&exchange.output, answer.faults.image_element, &content_type);
    if (exchange.output != before)
      exchange.record.applied_faults.push_back("image_element " + answer.faults.image_element);
  }
  // Uses the content type as the steps above left it, since they may have changed the framing.
  if (answer.faults.message_part_last && PutMessagePartLast(&exchange.output, content_type))
    exchange.record.applied_faults.push_back("message_part_last");
  if (answer.faults.chunked)
    exchange.record.applied_faults.push_back("chunked");
  // Added last because the envelope and image element rewrites can change the content type.
  answer.response.headers.emplace_back("Content-Type", content_type);
  answer.response.body = std::move(exchange.output);
  return answer;
}

}  // namespace zr::devicesim
