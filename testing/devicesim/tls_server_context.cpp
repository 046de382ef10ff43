/*
 * Builds an OpenSSL server context from certificate and key files, refusing TLS below 1.2 and a
 * key that does not match the certificate.
 */
#include "testing/devicesim/tls_server_context.h"

#include <openssl/err.h>

namespace zr::devicesim {

SslContext MakeTlsServerContext(const CertificateFiles& files, std::string* error) {
  SslContext context(SSL_CTX_new(TLS_server_method()));
  if (!context) {
    *error = "SSL_CTX_new failed";
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(context.get(), files.certificate_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), files.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    *error = std::string("cannot load the server certificate: ") + text;
    // ERR_get_error took one entry; any left in the thread's queue could be mistaken for the error
    // of a later OpenSSL call.
    ERR_clear_error();
    return nullptr;
  }
  return context;
}

}  // namespace zr::devicesim
