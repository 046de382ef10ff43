// One certificate of the crypto stand-in: DER bytes parsed by OpenSSL, its hashes and its names.
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>

#include "platform/base/win_error.h"
#include "platform/crypto/cert_store.h"
#include "platform/crypto/openssl_context.h"
#include "platform/text/text.h"

namespace zr::crypto {
namespace {

// An ASN.1 text as UTF-16, cut at a NUL as a C string would end there.
std::u16string AsnText(const ASN1_STRING* value) {
  if (value == nullptr) return {};
  unsigned char* utf8 = nullptr;
  // OpenSSL allocates the buffer only on success, so the negative return below has nothing to
  // free.
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return Utf8ToUtf16(text);
}

// Takes the first entry of the given kind; the -1 makes the search start at index 0. A missing
// entry gives an empty text, which NameString treats as a reason to try the next source.
std::u16string FirstEntry(const X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  return AsnText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

// The first alternative name of one of `kinds`, in the order the kinds are given.
std::u16string AlternativeName(const X509* x509, int extension, std::initializer_list<int> kinds) {
  // The decoded list is a fresh allocation owned here, which is why the loops below break out to
  // the single free instead of returning.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x509, extension, nullptr, nullptr));
  if (names == nullptr) return {};
  std::u16string found;
  for (int kind : kinds) {
    // Kinds are the outer loop, so their order beats the certificate's: with GEN_EMAIL before
    // GEN_DNS, an e-mail name wins even when a DNS name is listed ahead of it. Empty names are
    // passed over.
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && found.empty(); ++i) {
      const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
      // The ia5 member of the union is valid for e-mail and DNS names, the kinds requested here; a
      // directory name, for instance, holds another type.
      if (entry->type == kind) found = AsnText(entry->d.ia5);
    }
    if (!found.empty()) break;
  }
  GENERAL_NAMES_free(names);
  return found;
}

// N must be the digest's own size. A failure or another length gives all zeros, never a partial
// digest.
template <size_t N>
std::array<uint8_t, N> Digest(const char* name, const std::vector<uint8_t>& data) {
  std::array<uint8_t, N> out{};
  size_t length = 0;
  if (!EVP_Q_digest(Context().context(), name, nullptr, data.data(), data.size(), out.data(), &length) ||
      length != N) {
    out.fill(0);
  }
  return out;
}

}  // namespace

// Takes ownership of x509, which the destructor frees.
Certificate::Certificate(std::vector<uint8_t> der, x509_st* x509) : der_(std::move(der)), x509_(x509) {}

Certificate::~Certificate() { X509_free(x509_); }

std::shared_ptr<const Certificate> Certificate::FromDer(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0 || size > kMaxStoreFileBytes) {
    SetLastError(kCryptEAsn1BadTag);
    return nullptr;
  }
  const unsigned char* cursor = data;
  X509* x509 = d2i_X509(nullptr, &cursor, static_cast<long>(size));
  // The parser moves cursor past what it consumed, so trailing bytes are refused: a 900-byte
  // certificate in a 904-byte buffer fails. X509_free accepts null, so one path serves both cases.
  if (x509 == nullptr || cursor != data + size) {
    X509_free(x509);
    SetLastError(kCryptEAsn1BadTag);
    return nullptr;
  }
  return std::shared_ptr<const Certificate>(new Certificate(std::vector<uint8_t>(data, data + size), x509));
}

// Hashes the exact bytes given to FromDer, anew on each call.
std::array<uint8_t, 20> Certificate::Sha1() const { return Digest<20>("SHA1", der_); }

std::array<uint8_t, 32> Certificate::Sha256() const { return Digest<32>("SHA256", der_); }

std::u16string Certificate::NameString(uint32_t type, uint32_t flags) const {
  const bool issuer = (flags & kCertNameIssuerFlag) != 0;
  const X509_NAME* name = issuer ? X509_get_issuer_name(x509_) : X509_get_subject_name(x509_);
  const int alternative = issuer ? NID_issuer_alt_name : NID_subject_alt_name;
  if (type == kCertNameEmailType) {
    std::u16string email = AlternativeName(x509_, alternative, {GEN_EMAIL});
    return email.empty() ? FirstEntry(name, NID_pkcs9_emailAddress) : email;
  }
  if (type != kCertNameSimpleDisplayType) return {};
  // The first non-empty entry wins, from common name down to e-mail address; only when all four
  // are empty are the alternative names tried.
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    std::u16string text = FirstEntry(name, nid);
    if (!text.empty()) return text;
  }
  return AlternativeName(x509_, alternative, {GEN_EMAIL, GEN_DNS});
}

// Computes the two hash properties on demand; for any other id the value is left untouched.
bool Certificate::Property(uint32_t id, std::vector<uint8_t>* value) const {
  if (id == kCertSha1HashPropId) {
    const auto hash = Sha1();
    value->assign(hash.begin(), hash.end());
    return true;
  }
  if (id == kCertSha256HashPropId) {
    const auto hash = Sha256();
    value->assign(hash.begin(), hash.end());
    return true;
  }
  SetLastError(kCryptENotFound);
  return false;
}

std::string HexThumbprint(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(size * 2);
  // The high half of each byte comes first: 0xA7 gives "A7".
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 15];
  }
  return hex;
}

}  // namespace zr::crypto
