/*
 * Makes the PEM files for the device's HTTPS port with OpenSSL: a fresh test CA, a server
 * certificate that is good or flawed as the requested kind says, and the server's private key.
 * MakeTestCertificates creates both keys, then the CA, then the server certificate, and writes
 * files only when all of these exist. The unique_ptr aliases own the OpenSSL objects and free them
 * on every return path.
 */
#include "testing/devicesim/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace zr::devicesim {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// EC keys: a P-256 key is made in well under a millisecond, which keeps the device's start fast.
Key NewKey() {
  return Key(EVP_EC_gen("P-256"));
}

// Builds the extension from its configuration text form. The context supplies issuer and subject,
// which values such as "hash" are computed from.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr)
    return false;
  // Position -1 appends. The certificate keeps its own copy, so `ext` is freed whether or not this
  // worked.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `subject_key` named `common_name`, signed by `issuer_key` (issuer nullptr: self-issued).
Cert NewCertificate(EVP_PKEY* subject_key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
                    long serial, long not_before_seconds, long not_after_seconds, bool is_ca,
                    const std::string& alt_names) {
  Cert cert(X509_new());
  if (!cert)
    return nullptr;
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Both limits are offsets in seconds from now; a negative one lies in the past.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before_seconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after_seconds);
  // Must precede the extensions, because the subject key identifier is a hash of this public key.
  X509_set_pubkey(cert.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("devicesim"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // A self-issued certificate takes its issuer name from itself, so its subject name has to be
  // complete by now.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (is_ca) {
    ok = AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    ok = AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(cert.get(), signer, NID_subject_alt_name, alt_names.c_str());
  }
  // Signing comes last because the signature covers all the fields set above. X509_sign returns
  // the signature's size, or 0 on failure.
  if (!ok || X509_sign(cert.get(), issuer_key, EVP_sha256()) <= 0)
    return nullptr;
  return cert;
}

// Writes `cert` when it is given and `key` otherwise. The key goes out unencrypted, as no cipher
// is passed.
bool WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr)
    return false;
  bool ok = cert != nullptr ? PEM_write_X509(file, cert) == 1
                            : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose stands first so that the file is closed even after a failed write; an error while
  // flushing also counts as failure.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

// Matches the exact lower-case texts; for others it returns false and leaves `kind` untouched.
bool CertificateKindFromText(const std::string& text, CertificateKind* kind) {
  if (text == "trusted")
    *kind = CertificateKind::kTrusted;
  else if (text == "self-signed")
    *kind = CertificateKind::kSelfSigned;
  else if (text == "expired")
    *kind = CertificateKind::kExpired;
  else if (text == "wrong-name")
    *kind = CertificateKind::kWrongName;
  else
    return false;
  return true;
}

bool MakeTestCertificates(const std::filesystem::path& folder, const std::string& ip_address,
                          CertificateKind kind, CertificateFiles* files, std::string* error) {
  constexpr long kDay = 24 * 60 * 60;
  Key ca_key = NewKey();
  Key server_key = NewKey();
  if (!ca_key || !server_key) {
    *error = "key generation failed";
    return false;
  }
  // Valid from a day ago, so a clock that runs slightly behind still accepts it.
  Cert ca =
      NewCertificate(ca_key.get(), "devicesim test CA", nullptr, ca_key.get(), 1, -kDay, 30 * kDay, true, "");
  std::string name = ip_address;
  std::string alt_names = "IP:" + ip_address;
  long not_before = -kDay, not_after = 30 * kDay;
  if (kind == CertificateKind::kWrongName) {
    name = "other-device.invalid";
    alt_names = "DNS:other-device.invalid,IP:192.0.2.1";
  } else if (kind == CertificateKind::kExpired) {
    // The validity ran from 30 days ago to one day ago. The CA keeps its own dates, so only the
    // server certificate has expired.
    not_before = -30 * kDay;
    not_after = -kDay;
  }
  Cert server = kind == CertificateKind::kSelfSigned
                    ? NewCertificate(server_key.get(), name, nullptr, server_key.get(), 2, not_before,
                                     not_after, false, alt_names)
                    : NewCertificate(server_key.get(), name, ca.get(), ca_key.get(), 2, not_before, not_after,
                                     false, alt_names);
  // Checking `ca` matters even when `server` exists: with a null issuer NewCertificate makes a
  // self-issued certificate instead of failing.
  if (!ca || !server) {
    *error = "certificate signing failed";
    return false;
  }
  files->ca_file = folder / "ca.pem";
  files->certificate_file = folder / "server.pem";
  files->key_file = folder / "server-key.pem";
  // No CA stands behind a self-signed certificate, so a client has to trust the certificate
  // itself.
  X509* trust_anchor = kind == CertificateKind::kSelfSigned ? server.get() : ca.get();
  if (!WritePem(files->ca_file, trust_anchor, nullptr) ||
      !WritePem(files->certificate_file, server.get(), nullptr) ||
      !WritePem(files->key_file, nullptr, server_key.get())) {
    *error = "cannot write certificate files into " + folder.string();
    return false;
  }
  return true;
}

}  // namespace zr::devicesim
