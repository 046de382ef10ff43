// Our hooks on the HTTP layer with what a device or a peer sends through them:
//  - a request read by a server context with the action-header parse hook (as the simulated device
//    reads the client's requests): whatever its header lines, the read ends and the action taken is
//    a whole text;
//  - an answer read by a client context set up as a proxy's (limits, action header, text modes,
//    time-outs): the HTTP header, then the SOAP answer;
//  - a redirect's Location checked against the current endpoint: a location is followed only to
//    the same host, never from https down to http, and the address it gives builds endpoints on
//    that host again;
//  - a TLS context set up for an address of any shape, the peer's name or IP check made from its
//    host: set up, or refused with an error.
//
// Input: [what: 1 byte][the rest]. For a redirect the rest is "<current endpoint>\n<location>"; for
// a TLS context, the address.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "netscan/api/session/endpoints.h"
#include "netscan/api/session/transport.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_names.h"
#include "netscan/schema/soap_action_header.h"

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// Reads `bytes` on `context` up to the body, as soap_begin_serve does without the fault it would
// send back, runs `in_body` there when the read got that far, then ends the read and frees the
// context.
template <typename InBody>
void ReadAndFree(soap* context, const std::string& bytes, InBody in_body) {
  std::istringstream in(bytes);
  context->is = &in;
  if (soap_begin_recv(context) == SOAP_OK && soap_envelope_begin_in(context) == SOAP_OK &&
      soap_recv_header(context) == SOAP_OK && soap_body_begin_in(context) == SOAP_OK)
    in_body();
  soap_end_recv(context);
  zr::schema::ReleaseInflateState(context);
  context->is = nullptr;
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
}

void ServerReads(const std::string& bytes) {
  soap* context = soap_new();
  zr::schema::ApplyContextLimits(context);
  Check(zr::schema::InstallActionHeaderParse(context) == SOAP_OK);
  Check(zr::schema::InstallActionHeaderParse(context) == SOAP_OK);  // twice changes nothing
  // A copy of the context carries the hook with it, as a server's per-request copies do.
  if (soap* copy = soap_copy(context))
    soap_free(copy);
  ReadAndFree(context, bytes, [&] {
    if (context->action != nullptr)
      (void)std::strlen(context->action);
  });
}

void ClientReads(const std::string& bytes, uint8_t what) {
  soap* context = soap_new();
  orameksulve::TransportSettings settings;
  settings.receive_timeout = 1 + (what >> 4);
  static orameksulve::PeerTrust trust;  // unused by a plain endpoint
  const auto endpoints = orameksulve::BuildServiceEndpoints("192.0.2.7");
  Check(endpoints.has_value() && !endpoints->tls);
  Check(orameksulve::PrepareContext(context, settings, *endpoints, (what & 2) != 0, trust) == SOAP_OK);
  _zrscn__close__sessionResponse answer;
  answer.soap_default(context);
  ReadAndFree(context, bytes, [&] { answer.soap_get(context, "zrscn:close_sessionResponse", nullptr); });
}

std::string_view HostOf(std::string_view url) {
  const auto parts = orameksulve::ParseUrl(url);
  Check(parts.has_value());
  return url.substr(url.find(parts->host), parts->host.size());
}

void Redirect(const std::string& text) {
  const size_t cut = text.find('\n');
  const std::string current = text.substr(0, cut);
  const std::string location = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  const std::string address = orameksulve::ParseRedirectLocation(location, current);
  if (address.empty())
    return;
  const auto from = orameksulve::ParseUrl(current);
  const auto to = orameksulve::ParseUrl(location);
  Check(from.has_value() && to.has_value());
  Check(from->host.size() == to->host.size() &&
        strncasecmp(from->host.c_str(), to->host.c_str(), from->host.size()) == 0);
  Check(from->scheme != "https" || to->scheme == "https");
  const auto rebuilt = orameksulve::BuildServiceEndpoints(address);
  Check(rebuilt.has_value() && rebuilt->tls == (to->scheme == "https"));
  Check(rebuilt->host == to->host);
  for (const std::string* endpoint :
       {&rebuilt->scan_operation, &rebuilt->authentication, &rebuilt->device_information})
    Check(HostOf(*endpoint) == to->host);
}

void TlsFor(const std::string& address, uint8_t what) {
  const auto endpoints = orameksulve::BuildServiceEndpoints(address);
  if (!endpoints.has_value())
    return;
  Check(endpoints->host.empty() || address.find(endpoints->host) != std::string::npos);
  static orameksulve::PeerTrust trust;
  orameksulve::TransportSettings settings;
  settings.ignore_certificate_date = (what & 0x10) != 0;
  settings.ignore_certificate_name = (what & 0x20) != 0;
  soap* context = soap_new();
  const int rc = orameksulve::PrepareContext(context, settings, *endpoints, false, trust);
  Check(rc == SOAP_OK || endpoints->tls);
  if (endpoints->tls && endpoints->host.empty())
    Check(rc != SOAP_OK);
  soap_destroy(context);
  soap_end(context);
  soap_free(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t what = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (what % 4) {
    case 0:
      ServerReads(rest);
      break;
    case 1:
      ClientReads(rest, what);
      break;
    case 2:
      Redirect(rest);
      break;
    default:
      TlsFor(rest, what);
      break;
  }
  return 0;
}
