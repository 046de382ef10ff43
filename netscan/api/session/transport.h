// How a proxy reaches the device: time limits, and TLS with the peer verified.
#pragma once

#include <openssl/types.h>

#include <string>

#include "netscan/api/session/endpoints.h"

struct soap;

namespace orameksulve {

inline constexpr int kDefaultTimeoutSeconds = 30;

// A handle's transport, kept across a redirect so the rebuilt proxies behave as the first ones.
struct TransportSettings {
  int connect_timeout = kDefaultTimeoutSeconds;  // seconds, > 0
  int send_timeout = kDefaultTimeoutSeconds;
  int receive_timeout = kDefaultTimeoutSeconds;
  bool ignore_certificate_date = false;  // accept a certificate outside its validity dates
  bool ignore_certificate_name = false;  // accept a certificate issued to another host
};

// The certificates a handle's TLS contexts trust: the system store plus the file named by
// ZR_TLS_CA_FILE, when set. Read by the first context that needs them and shared by the others,
// since reading the system store is most of what setting up a TLS context costs.
class PeerTrust {
 public:
  PeerTrust() = default;
  PeerTrust(const PeerTrust&) = delete;
  PeerTrust& operator=(const PeerTrust&) = delete;
  ~PeerTrust();

  // Gives `tls` the trusted certificates, reading them first when no context had them yet. False
  // when they cannot be read.
  bool ApplyTo(SSL_CTX* tls);

 private:
  X509_STORE* store_ = nullptr;
};

// Sets up one proxy's context for its endpoint: the runtime limits, the device namespaces and the
// action header, UTF-8 text as is (MTOM input kept when `mtom_input`), the time-outs, no keep-alive,
// and for a TLS endpoint a client context that verifies the peer's chain against `trust` and its
// name against `endpoints.host`, relaxing only what `settings` allows. The bound on an answer's time
// counts what the context's reader returns: a reader of one's own goes in before this. Returns 0 or
// the runtime's error.
int PrepareContext(soap* context, const TransportSettings& settings, const ServiceEndpoints& endpoints,
                   bool mtom_input, PeerTrust& trust);

}  // namespace orameksulve
