#include "netscan/api/session/transport.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cstdlib>
#include <mutex>

#include "netscan/api/session/answer_time.h"
#include "netscan/api/session/head_lines.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/soap_action_header.h"
#include "platform/base/environment.h"
#include "stdsoap2.h"

namespace orameksulve {
namespace {

constexpr size_t kTlsReadBuffer = 1024 * 1024;

void InitTlsOnce() {
  static std::once_flag once;
  std::call_once(once, [] { soap_ssl_init(); });
}

// The chain verdict as OpenSSL gives it.
int VerifyStrictly(int ok, X509_STORE_CTX* /*store*/) {
  return ok;
}

// The same, except that a certificate outside its validity dates passes. Nothing else is forgiven:
// an unknown issuer, a self-signed certificate or a wrong name still fail.
int VerifyIgnoringDates(int ok, X509_STORE_CTX* store) {
  if (ok == 0) {
    const int error = X509_STORE_CTX_get_error(store);
    if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID) {
      X509_STORE_CTX_set_error(store, X509_V_OK);
      return 1;
    }
  }
  return ok;
}

bool IsIpLiteral(const std::string& host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return true;
  }
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

int PrepareTls(soap* context, const TransportSettings& settings, const ServiceEndpoints& endpoints,
               PeerTrust& trust) {
  InitTlsOnce();
  // An address whose host cannot be taken apart is never connected to: the runtime would find some
  // host in it, and an empty name given to OpenSSL would clear the check instead of making it.
  if (endpoints.host.empty()) {
    return SOAP_SSL_ERROR;
  }
  // Host names are checked by OpenSSL during the chain verification (set below), not by the runtime.
  // The trusted certificates come from `trust`: the runtime does not read the system store itself.
  const unsigned short flags = SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK |
                               SOAP_SSL_NO_DEFAULT_CA_PATH | SOAP_TLSv1_2;
  context->fsslverify = settings.ignore_certificate_date ? VerifyIgnoringDates : VerifyStrictly;
  if (soap_ssl_client_context(context, flags, nullptr, nullptr, nullptr, nullptr, nullptr) != SOAP_OK) {
    return context->error;
  }
  SSL_CTX* tls = context->ctx;
  if (tls == nullptr) {
    return SOAP_SSL_ERROR;
  }
  SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, context->fsslverify);
  // An image answer is hundreds of records: let each read from the socket take several of them
  // instead of one read for a record's header and another for its body.
  SSL_CTX_set_read_ahead(tls, 1);
  SSL_CTX_set_default_read_buffer_len(tls, kTlsReadBuffer);
  if (!BoundHandshakeTime(context)) {
    return SOAP_SSL_ERROR;
  }
  if (!trust.ApplyTo(tls)) {
    return SOAP_SSL_ERROR;
  }
  if (!settings.ignore_certificate_name) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(tls);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const std::string& host = endpoints.host;
    int set = 0;
    if (IsIpLiteral(host)) {
      const std::string ip = host.front() == '[' ? host.substr(1, host.size() - 2) : host;
      set = X509_VERIFY_PARAM_set1_ip_asc(param, ip.c_str());
    } else {
      set = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }
    if (set != 1) {
      return SOAP_SSL_ERROR;
    }
  }
  return SOAP_OK;
}

}  // namespace

PeerTrust::~PeerTrust() {
  X509_STORE_free(store_);
}

bool PeerTrust::ApplyTo(SSL_CTX* tls) {
  if (store_ != nullptr) {
    SSL_CTX_set1_cert_store(tls, store_);
    return true;
  }
  // The library reads SSL_CERT_FILE and SSL_CERT_DIR itself: not while a variable changes.
  bool defaults = false;
  zr::HoldEnvironmentSteady([&] { defaults = SSL_CTX_set_default_verify_paths(tls) == 1; });
  if (!defaults) {
    return false;
  }
  if (const std::optional<std::string> ca_file = zr::EnvironmentValue("ZR_TLS_CA_FILE"); ca_file && !ca_file->empty()) {
    if (SSL_CTX_load_verify_locations(tls, ca_file->c_str(), nullptr) != 1) {
      return false;
    }
  }
  // Kept for the next contexts; without the extra reference each simply reads its own.
  X509_STORE* store = SSL_CTX_get_cert_store(tls);
  if (X509_STORE_up_ref(store) == 1) {
    store_ = store;
  }
  return true;
}

int PrepareContext(soap* context, const TransportSettings& settings, const ServiceEndpoints& endpoints,
                   bool mtom_input, PeerTrust& trust) {
  zr::schema::ApplyContextLimits(context);
  if (const int rc = zr::schema::InstallActionHeaderRename(context); rc != SOAP_OK) {
    return rc;
  }
  // Texts travel as the caller's UTF-8 bytes and come back as the device's, whatever the process
  // locale: the runtime's multibyte mode would convert them through the C library's locale (in a
  // process that never set one, every byte above 0x7F would be encoded once more). Bytes that are
  // not valid UTF-8 are passed on unchanged as well; the device judges them.
  // Only the scan service may answer with an attachment. No keep-alive: every call has its own
  // connection.
  context->imode = SOAP_C_UTFSTRING | (mtom_input ? SOAP_ENC_MTOM : 0);
  context->omode = SOAP_C_UTFSTRING;
  context->connect_timeout = settings.connect_timeout;
  context->send_timeout = settings.send_timeout;
  context->recv_timeout = settings.receive_timeout;
  // A peer that drops the connection must give an error, not end the caller's process.
  context->socket_flags = MSG_NOSIGNAL;
  // The receive time-out is each read's wait. The runtime's own bound on a whole answer would end a
  // sound device on a slow link once its answer took longer than that: the answer's bound is twice
  // the time-out plus its bytes at a floor rate instead, which also bounds the work its blocks cost.
  context->transfer_timeout = 0;
  if (!BoundAnswerTime(context)) {
    return SOAP_EOM;
  }
  // Header lines without a colon, and interim heads, reach no header hook: the head's lines are
  // counted as the runtime reads them (after the answer's reader, which reads TLS itself).
  if (!BoundHeadLines(context)) {
    return SOAP_EOM;
  }
  if (endpoints.tls) {
    return PrepareTls(context, settings, endpoints, trust);
  }
  return SOAP_OK;
}

}  // namespace orameksulve
