#pragma once

#include <string>
#include <vector>

#include "testing/devicesim/simulated_device.h"

namespace zr::devicesim::testing {

// What came back from the device over a raw socket.
struct RawReply {
  bool connected = false;
  int status = 0;             // 0 when no status line arrived (connection dropped)
  std::string head;           // status line and headers
  std::string body;           // as much body as arrived
  std::size_t announced = 0;  // Content-Length
  bool complete = false;      // the whole announced body arrived
  std::string Header(const std::string& name) const;
};

// Sends `request` (a whole HTTP request, head and body) to `address`:`port` and reads one reply.
RawReply SendRaw(const std::string& address, int port, const std::string& request, int timeout_ms = 10000);

// A SOAP 1.2 request as the client library writes it, for one operation of one service.
struct SoapCall {
  std::string path;    // service path
  std::string action;  // full SOAP action ("" leaves the action parameter out)
  bool action_header = true;
  std::string action_header_value;  // "" uses `action`
  std::string body;                 // the envelope
};

// The envelope around `body_xml` with every device prefix declared, and a wsse:Security header carrying
// `token` when it is not empty.
std::string Envelope(const std::string& body_xml, const std::string& token = "");
// A call of `operation` of the service with `prefix` ("zrscn", "zrauth", "zrdevinf") with the right path
// and action; `members` goes inside the request element.
SoapCall MakeCall(const std::string& prefix, const std::string& operation, const std::string& members = "",
                  const std::string& token = "");
std::string Serialize(const SoapCall& call, const std::string& host);

// Text between <...:element> and </...:element> of the first such element, or "" when there is none.
std::string ElementText(const std::string& xml, const std::string& element);

}  // namespace zr::devicesim::testing
