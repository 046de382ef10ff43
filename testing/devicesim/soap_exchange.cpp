/*
 * Lets the gSOAP runtime read a request from memory and write its answer there, with no socket
 * involved. AttachExchange installs the two hooks and the user pointer through which they find
 * their Exchange, so it must run before the context reads or sends, and the Exchange must outlive
 * that use.
 */
#include "testing/devicesim/soap_exchange.h"

#include <algorithm>
#include <cstring>

#include "soapH.h"

namespace zr::devicesim {
namespace {

size_t ReceiveFromExchange(soap* ctx, char* data, size_t size) {
  Exchange& exchange = ExchangeOf(ctx);
  // Once the input is used up this gives 0, which the runtime takes as the end of the data.
  size_t n = std::min(size, exchange.input.size() - exchange.input_pos);
  std::memcpy(data, exchange.input.data() + exchange.input_pos, n);
  exchange.input_pos += n;
  return n;
}

int SendToExchange(soap* ctx, const char* data, size_t size) {
  ExchangeOf(ctx).output.append(data, size);
  return SOAP_OK;
}

}  // namespace

void Exchange::Violate(const std::string& rule, const std::string& detail) {
  device->record().AddViolation(Violation{record_index, rule, detail});
}

void AttachExchange(soap* ctx, Exchange* exchange) {
  ctx->user = exchange;
  ctx->frecv = ReceiveFromExchange;
  ctx->fsend = SendToExchange;
  soap_set_imode(ctx, SOAP_ENC_PLAIN | SOAP_C_UTFSTRING);
  soap_set_omode(ctx, SOAP_ENC_PLAIN | SOAP_C_UTFSTRING);
}

Exchange& ExchangeOf(soap* ctx) {
  return *static_cast<Exchange*>(ctx->user);
}

std::string NamespaceUri(soap* ctx, const char* prefix) {
  // The table ends at an entry whose id is null.
  for (const Namespace* ns = ctx->namespaces; ns != nullptr && ns->id != nullptr; ++ns) {
    if (std::strcmp(ns->id, prefix) == 0)
      return ns->ns != nullptr ? ns->ns : "";
  }
  return "";
}

int FaultHttpStatus(soap* ctx) {
  const char** code = soap_faultcode(ctx);
  // Searches for the word anywhere, so a prefixed code such as "SOAP-ENV:Sender" gives 400; a
  // missing code gives 500.
  return code != nullptr && *code != nullptr && std::strstr(*code, "Sender") != nullptr ? 400 : 500;
}

std::string FaultReason(soap* ctx) {
  const char** reason = soap_faultstring(ctx);
  return reason != nullptr && *reason != nullptr ? *reason : "";
}

}  // namespace zr::devicesim
