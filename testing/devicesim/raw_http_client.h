#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/devicesim/simulated_device.h"

namespace zr::devicesim::client {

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

// Sends `requests` on one connection and returns every byte that came back until the device closed it.
std::string SendUntilClosed(const std::string& address, int port, const std::string& requests);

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

}  // namespace zr::devicesim::client

namespace zr::devicesim::client {

// Standard base64 text to bytes (blanks and line breaks ignored); nullopt when it is not base64.
std::optional<std::string> DecodeBase64(const std::string& text);

// Runs `argv` (argv[0] an absolute path) and returns its exit status (-1 when it could not run or was
// killed); standard output goes to `output` when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace zr::devicesim::client
