// Driver catalogs and certificate files as a file store reads them: the PKCS #7 or certificate
// parse, the signature check and the names and hashes of every certificate found.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/crypto/cert_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zr::crypto;
  std::vector<CertContext> certificates;
  SignatureState signature = SignatureState::kNotSigned;
  if (!ReadCertificateMessage(data, size, kPkcs7AsnEncoding | kX509AsnEncoding, &certificates, &signature)) {
    return 0;
  }
  for (const CertContext& certificate : certificates) {
    certificate->NameString(kCertNameSimpleDisplayType, 0);
    certificate->NameString(kCertNameSimpleDisplayType, kCertNameIssuerFlag);
    certificate->NameString(kCertNameEmailType, 0);
    certificate->Sha256();
  }
  return 0;
}
