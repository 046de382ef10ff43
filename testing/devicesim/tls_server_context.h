#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "testing/devicesim/test_certificates.h"

namespace zr::devicesim {

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;

// A TLS server context presenting the certificate and key of `files`. nullptr with `error` set on failure.
SslContext MakeTlsServerContext(const CertificateFiles& files, std::string* error);

}  // namespace zr::devicesim
