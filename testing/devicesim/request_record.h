#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "testing/devicesim/http_message.h"
#include "testing/devicesim/sent_answer.h"

namespace zr::devicesim {

// One request as the device saw it, and how it answered.
struct RecordedRequest {
  std::size_t index = 0;  // position in arrival order, from 0
  bool tls = false;
  std::string method;
  std::string path;
  HeaderList headers;
  std::string content_type;   // the Content-Type header
  std::string action;         // the action parameter of the Content-Type, unquoted
  std::string action_header;  // the ZRSCN_SOAPAction header, unquoted
  std::string service;        // "scan_operation", "authentication_authorization", "device_information" or ""
  std::string operation;      // the body's operation ("start_scan"), when the body was read that far
  std::string user_token;     // Username of the wsse:Security header, when one was sent
  bool has_security_header = false;
  std::string operation_id;  // the request's operation_id, when it has one
  std::string body;          // the request body, cut at 64 KiB
  int status = 0;            // HTTP status answered; 0 when the connection was dropped
  std::string result;        // result text answered, when the answer was a response
  std::string fault;         // fault reason answered, when the answer was a SOAP fault
  // The rewrites of the answer's body that changed it ("image_element two_references", "envelope 1.1"):
  // a fault whose form did not fit the answer is not among them.
  std::vector<std::string> applied_faults;
  // What the answer carried, read from the bytes written to the connection; empty when none went out.
  SentAnswer sent;
};

// A rule the client broke. The request was answered with a fault (or the result the device gives for it).
struct Violation {
  std::size_t request_index = 0;
  std::string
      rule;  // short name: "path", "content-type", "action-header", "action", "namespace", "token", ...
  std::string detail;  // what was expected and what came
};

// Everything the device saw, in order. Thread-safe.
class RequestRecord {
 public:
  std::size_t Add(RecordedRequest request);
  void Update(std::size_t index, const RecordedRequest& request);
  // Records what the answer to request `index` carried, from the bytes about to be written.
  void SetSent(std::size_t index, SentAnswer sent);
  void AddViolation(Violation violation);

  std::vector<RecordedRequest> Requests() const;
  std::vector<Violation> Violations() const;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<Violation> violations_;
};

}  // namespace zr::devicesim
