// PKCS #7 messages and single certificates as a file store reads them, and the check of a
// message's signature. A driver catalog is a SignedData message whose content is a certificate
// trust list rather than plain data; its signed digest covers the content's value bytes (the DER
// without the outer tag and length), so that case is fed to the digest by hand.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "platform/base/win_error.h"
#include "platform/crypto/cert_store.h"

namespace zr::crypto {
namespace {

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct BioFreeAll {
  void operator()(BIO* p) const { BIO_free_all(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Free>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFreeAll>;

bool IsPem(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  static constexpr char kBegin[] = "-----BEGIN ";
  return size - i >= sizeof(kBegin) - 1 && std::memcmp(data + i, kBegin, sizeof(kBegin) - 1) == 0;
}

BioPtr MemoryBio(const uint8_t* data, size_t size) {
  return BioPtr(BIO_new_mem_buf(data, static_cast<int>(size)));
}

Pkcs7Ptr ParsePkcs7(const uint8_t* data, size_t size, bool pem) {
  if (pem) {
    BioPtr bio = MemoryBio(data, size);
    return Pkcs7Ptr(bio ? PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  }
  // Signed files may carry padding after the message; only the message itself is read.
  const unsigned char* cursor = data;
  return Pkcs7Ptr(d2i_PKCS7(nullptr, &cursor, static_cast<long>(size)));
}

X509Ptr ParseX509(const uint8_t* data, size_t size, bool pem) {
  if (pem) {
    BioPtr bio = MemoryBio(data, size);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  }
  const unsigned char* cursor = data;
  X509Ptr x509(d2i_X509(nullptr, &cursor, static_cast<long>(size)));
  if (x509 && cursor != data + size) x509.reset();
  return x509;
}

CertContext ContextOf(X509* x509) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(x509, &der);
  if (length <= 0) return nullptr;
  CertContext certificate = Certificate::FromDer(der, static_cast<size_t>(length));
  OPENSSL_free(der);
  return certificate;
}

// The object identifier of a certificate trust list, the content of a catalog.
constexpr char kTrustListOid[] = "1.3.6.1.4.1.311.10.1";

// Whether the content is of a type a catalog carries: plain data or a trust list. Any other type is
// not a member list, and openssl keeps the types it knows (a nested signed message among them) in
// structures of their own that must not be read as an undecoded value.
bool CatalogContentType(const PKCS7* inner) {
  if (PKCS7_type_is_data(inner))
    return true;
  char oid[64] = {};
  const int written = OBJ_obj2txt(oid, sizeof(oid), inner->type, 1);
  return written > 0 && static_cast<size_t>(written) < sizeof(oid) && std::strcmp(oid, kTrustListOid) == 0;
}

// The bytes the signers' digests cover: plain data as it stands, a trust list as the value bytes
// of its DER. False when there is no content (a detached signature, which a file alone cannot
// check) or content of another type.
bool SignedContent(PKCS7* message, const unsigned char** bytes, long* length) {
  PKCS7* inner = message->d.sign->contents;
  if (inner == nullptr || inner->type == nullptr || inner->d.ptr == nullptr || !CatalogContentType(inner))
    return false;
  if (PKCS7_type_is_data(inner)) {
    *bytes = inner->d.data->data;
    *length = inner->d.data->length;
    return true;
  }
  const ASN1_TYPE* other = inner->d.other;
  if (other->type == V_ASN1_OCTET_STRING) {
    *bytes = other->value.octet_string->data;
    *length = other->value.octet_string->length;
    return true;
  }
  if (other->type != V_ASN1_SEQUENCE) return false;
  const unsigned char* cursor = other->value.sequence->data;
  long value_length = 0;
  int tag = 0, tag_class = 0;
  const int info = ASN1_get_object(&cursor, &value_length, &tag, &tag_class, other->value.sequence->length);
  if (info & 0x80) return false;
  *bytes = cursor;
  *length = value_length;
  return true;
}

SignatureState CheckSignature(PKCS7* message) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(message);
  if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) == 0) return SignatureState::kNotSigned;
  const unsigned char* content = nullptr;
  long length = 0;
  if (!SignedContent(message, &content, &length)) return SignatureState::kBroken;
  BIO* source = BIO_new_mem_buf(content, static_cast<int>(length));
  if (source == nullptr) return SignatureState::kBroken;
  // PKCS7_dataInit puts one digest filter per algorithm in front of the source.
  BioPtr chain(PKCS7_dataInit(message, source));
  if (!chain) {
    BIO_free(source);
    return SignatureState::kBroken;
  }
  char buffer[4096];
  while (BIO_read(chain.get(), buffer, sizeof(buffer)) > 0) {
  }
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i) {
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(signers, i);
    X509* certificate = PKCS7_cert_from_signer_info(message, signer);
    if (certificate == nullptr || PKCS7_signatureVerify(chain.get(), message, signer, certificate) <= 0) {
      return SignatureState::kBroken;
    }
  }
  return SignatureState::kVerified;
}

bool ReadPkcs7(const uint8_t* data, size_t size, bool pem, std::vector<CertContext>* certificates,
               SignatureState* signature) {
  Pkcs7Ptr message = ParsePkcs7(data, size, pem);
  if (!message || !PKCS7_type_is_signed(message.get()) || message->d.sign == nullptr) return false;
  STACK_OF(X509)* list = message->d.sign->cert;
  const int count = list ? sk_X509_num(list) : 0;
  if (count < 0 || static_cast<size_t>(count) > kMaxStoreCertificates) return false;
  for (int i = 0; i < count; ++i) {
    CertContext certificate = ContextOf(sk_X509_value(list, i));
    if (!certificate) return false;
    certificates->push_back(std::move(certificate));
  }
  *signature = CheckSignature(message.get());
  return true;
}

}  // namespace

bool ReadCertificateMessage(const uint8_t* data, size_t size, uint32_t encoding,
                            std::vector<CertContext>* certificates, SignatureState* signature) {
  certificates->clear();
  *signature = SignatureState::kNotSigned;
  bool read = false;
  if (data != nullptr && size > 0 && size <= kMaxStoreFileBytes) {
    const bool pem = IsPem(data, size);
    if (encoding & kPkcs7AsnEncoding) read = ReadPkcs7(data, size, pem, certificates, signature);
    if (!read && (encoding & kX509AsnEncoding)) {
      certificates->clear();
      *signature = SignatureState::kNotSigned;
      X509Ptr x509 = ParseX509(data, size, pem);
      CertContext certificate = x509 ? ContextOf(x509.get()) : nullptr;
      if (certificate) {
        certificates->push_back(std::move(certificate));
        read = true;
      }
    }
  }
  ERR_clear_error();
  if (!read) {
    certificates->clear();
    *signature = SignatureState::kNotSigned;
    SetLastError(kCryptEAsn1BadTag);
  }
  return read;
}

}  // namespace zr::crypto
