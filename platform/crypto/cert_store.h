// Certificate stores of the crypto stand-in: certificates read from a file (a PKCS #7 message such
// as a driver catalog, or one X.509 certificate), and the system stores of the computer and of the
// current user, kept in the registry at the paths Windows uses so that every process on a machine
// root sees one store:
//
//   HKLM (or HKCU)\SOFTWARE\Microsoft\SystemCertificates\<store>\Certificates\<SHA-1 thumbprint>
//
// Each certificate key holds a REG_BINARY value "Blob": a run of elements, each a 32-bit property
// id, a 32-bit 1, a 32-bit length (all little-endian) and that many bytes; the element with id 32
// carries the certificate's DER bytes, id 3 its SHA-1 hash.
//
// Failures return null or false and set the last error: ERROR_FILE_NOT_FOUND for a missing file or
// store opened with kCertStoreOpenExistingFlag, kCryptEFileError for a file that cannot be read or
// is too large, kCryptEAsn1BadTag for bytes that are neither, kCryptEExists when kCertStoreAddNew
// finds the certificate there, ERROR_ACCESS_DENIED for an add to a read-only or file store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

struct x509_st;

namespace zr::crypto {

// Encodings; a file store takes either or both.
inline constexpr uint32_t kX509AsnEncoding = 0x00000001;
inline constexpr uint32_t kPkcs7AsnEncoding = 0x00010000;

// Open flags. A system store names its location with one of the first two.
inline constexpr uint32_t kCertSystemStoreCurrentUser = 0x00010000;
inline constexpr uint32_t kCertSystemStoreLocalMachine = 0x00020000;
inline constexpr uint32_t kCertStoreOpenExistingFlag = 0x00004000;
inline constexpr uint32_t kCertStoreReadonlyFlag = 0x00008000;

// Add dispositions.
inline constexpr uint32_t kCertStoreAddNew = 1;
inline constexpr uint32_t kCertStoreAddUseExisting = 2;
inline constexpr uint32_t kCertStoreAddReplaceExisting = 3;
inline constexpr uint32_t kCertStoreAddAlways = 4;

// Name types and flags of Certificate::NameString.
inline constexpr uint32_t kCertNameEmailType = 1;
inline constexpr uint32_t kCertNameSimpleDisplayType = 4;
inline constexpr uint32_t kCertNameIssuerFlag = 0x00000001;

// Properties of Certificate::Property.
inline constexpr uint32_t kCertSha1HashPropId = 3;
inline constexpr uint32_t kCertSha256HashPropId = 107;
inline constexpr uint32_t kCertCertElementId = 32;

inline constexpr uint32_t kCryptENotFound = 0x80092004;
inline constexpr uint32_t kCryptEExists = 0x80092005;
inline constexpr uint32_t kCryptEFileError = 0x80092003;
inline constexpr uint32_t kCryptEAsn1BadTag = 0x8009310B;

// Limits on what is read from outside: a store file, the certificates of one message.
inline constexpr size_t kMaxStoreFileBytes = 16u * 1024 * 1024;
inline constexpr size_t kMaxStoreCertificates = 4096;

// One certificate (CERT_CONTEXT): its DER bytes and what is read from them.
class ZR_VISIBLE Certificate {
 public:
  // Parses exactly one DER certificate; null with kCryptEAsn1BadTag when the bytes are not one.
  static std::shared_ptr<const Certificate> FromDer(const uint8_t* data, size_t size);
  ~Certificate();
  Certificate(const Certificate&) = delete;
  Certificate& operator=(const Certificate&) = delete;

  const std::vector<uint8_t>& encoded() const { return der_; }
  std::array<uint8_t, 20> Sha1() const;
  std::array<uint8_t, 32> Sha256() const;

  // CertGetNameStringW. The simple display name is the subject's (the issuer's with
  // kCertNameIssuerFlag) first common name, else organisational unit, else organisation, else
  // e-mail address, else the first e-mail or DNS name of its alternative names; the e-mail type
  // is the e-mail address alone. Empty when there is none, or for other types.
  std::u16string NameString(uint32_t type, uint32_t flags) const;

  // CertGetCertificateContextProperty for the two hash properties; false (kCryptENotFound) for
  // any other id.
  bool Property(uint32_t id, std::vector<uint8_t>* value) const;

 private:
  Certificate(std::vector<uint8_t> der, x509_st* x509);
  std::vector<uint8_t> der_;
  x509_st* x509_;
};

using CertContext = std::shared_ptr<const Certificate>;

// The outcome of checking a PKCS #7 message's signature.
enum class SignatureState {
  kNotSigned,  // no signer (a bare list of certificates), or not a PKCS #7 message
  kVerified,   // every signer's signature over the content checks with its own certificate
  kBroken,     // a signature does not check, or its signer's certificate is missing
};

// A store (HCERTSTORE). Closing is destruction.
class ZR_VISIBLE CertStore {
 public:
  // CertOpenStore with the file-name provider: the certificates of a PKCS #7 SignedData message
  // (DER or PEM) when `encoding` holds kPkcs7AsnEncoding, or of one X.509 certificate (DER or PEM)
  // when it holds kX509AsnEncoding. The store is a read-only copy in memory.
  static std::unique_ptr<CertStore> OpenFile(std::u16string_view windows_path, uint32_t encoding, uint32_t flags);
  // The same over bytes already read (the PKCS #7 provider).
  static std::unique_ptr<CertStore> OpenMessage(const uint8_t* data, size_t size, uint32_t encoding);
  // CertOpenStore with the system provider: `name` ("TrustedPublisher", "Root", ...; no
  // backslash, else ERROR_INVALID_PARAMETER) under the location in `flags`. Created when missing
  // unless kCertStoreOpenExistingFlag is given.
  static std::unique_ptr<CertStore> OpenSystem(std::u16string_view name, uint32_t flags);
  ~CertStore();
  CertStore(const CertStore&) = delete;
  CertStore& operator=(const CertStore&) = delete;

  // CertEnumCertificatesInStore, all at once: a message's certificates in their order, a system
  // store's in thumbprint order. A system store entry whose blob is damaged is left out.
  std::vector<CertContext> Certificates() const;
  // CertFindCertificateInStore by SHA-1 hash; null (kCryptENotFound) when absent.
  CertContext FindBySha1(const std::array<uint8_t, 20>& sha1) const;
  // CertAddCertificateContextToStore. With kCertStoreAddNew a certificate already there stays
  // as it is and the call fails with kCryptEExists; kCertStoreAddUseExisting succeeds without a
  // write; the two others write the certificate's blob anew.
  bool Add(const Certificate& certificate, uint32_t disposition);

  // For a store read from a PKCS #7 message: whether its signature checks (kNotSigned otherwise).
  // The chain of the signer is not judged here: which publishers count is the caller's decision.
  SignatureState signature() const { return signature_; }

  struct Impl;

 private:
  explicit CertStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  SignatureState signature_ = SignatureState::kNotSigned;
};

// The certificates and signature state of a PKCS #7 message or single certificate in `data`
// (DER or PEM): what a file store holds. False with kCryptEAsn1BadTag when the bytes are neither,
// or hold more than kMaxStoreCertificates certificates; the outputs are then empty.
ZR_VISIBLE bool ReadCertificateMessage(const uint8_t* data, size_t size, uint32_t encoding,
                                       std::vector<CertContext>* certificates, SignatureState* signature);

// Upper-case hexadecimal of bytes, as thumbprints are written.
ZR_VISIBLE std::string HexThumbprint(const uint8_t* data, size_t size);

}  // namespace zr::crypto
