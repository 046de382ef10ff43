// Certificates and signed PKCS #7 catalogs made by the openssl command line at test time, so the
// certificate code is checked against files it did not write itself.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zr::testing {

struct TestCertificate {
  std::filesystem::path key;  // PEM private key (P-256)
  std::filesystem::path pem;  // PEM self-signed certificate
  std::string der;
  std::string sha256;  // as openssl prints it: "AB:CD:..."
};

// A self-signed certificate with the subject in openssl's "/CN=..." form (UTF-8), its files named
// after `stem` in `folder`.
TestCertificate MakeCertificate(const std::filesystem::path& folder, const std::string& stem,
                                const std::string& subject);

// DER of a PKCS #7 SignedData over `content`, signed by `signer` (SHA-256), carrying the signer's
// and the `extra` certificates. With an `econtent_type` OID the content is of that type.
std::string MakeSignedCatalog(const std::filesystem::path& folder, const TestCertificate& signer,
                              const std::vector<TestCertificate>& extra, std::string_view content,
                              const std::string& econtent_type = {});

// DER of an unsigned PKCS #7 message that only lists certificates.
std::string MakeCertificateList(const std::filesystem::path& folder, const std::vector<TestCertificate>& certificates);

}  // namespace zr::testing
