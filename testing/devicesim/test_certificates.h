#pragma once

#include <filesystem>
#include <string>

namespace zr::devicesim {

// Which server certificate the device presents on its HTTPS port.
enum class CertificateKind {
  kTrusted,     // issued by the test CA for the device's address
  kSelfSigned,  // for the device's address, signed by its own key
  kExpired,     // issued by the test CA, validity ended yesterday
  kWrongName,   // issued by the test CA for another name and address
};

// Text form used by the scenario file and the command line: "trusted", "self-signed", "expired",
// "wrong-name".
bool CertificateKindFromText(const std::string& text, CertificateKind* kind);

// PEM files made at run time in `folder`: "ca.pem" (what a client should trust: the CA, or the certificate
// itself when it is self-signed), "server.pem" and "server-key.pem".
struct CertificateFiles {
  std::filesystem::path ca_file;
  std::filesystem::path certificate_file;
  std::filesystem::path key_file;
};

// Makes the files for a server on `ip_address` (also its common name). Returns false with `error` set.
bool MakeTestCertificates(const std::filesystem::path& folder, const std::string& ip_address,
                          CertificateKind kind, CertificateFiles* files, std::string* error);

}  // namespace zr::devicesim
