// Certificate stores: catalogs and certificates made by the openssl command line, read as file
// stores; the computer's system stores in the registry.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <fstream>

#include "platform/base/win_error.h"
#include "platform/crypto/cert_store.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/openssl_cli/openssl_cli.h"
#include "testing/openssl_cli/test_certificates.h"
#include "testing/rows/table_rows.h"

namespace zr::crypto {
namespace {

using zr::testing::TestCertificate;

// DER keeps these bytes verbatim, so the tests can find zrdrv inside an encoded message and alter
// it there.
constexpr char kContent[] = "catalog member list: zrdrv.dll zrui.dll";

// Writes the hash as hex pairs with colons between them, the form TestCertificate::sha256 is
// compared in. HexThumbprint gets one byte per call so that the separators can go in here.
std::string Sha256Text(const Certificate& certificate) {
  const auto hash = certificate.Sha256();
  std::string text;
  for (size_t i = 0; i < hash.size(); ++i) {
    if (i) text += ':';
    text += HexThumbprint(&hash[i], 1);
  }
  return text;
}

// A signed message around `inner` (taken over), signed by `signer` with the content type `type`
// over `digested`: openssl's tools cannot make the catalogs below, so they are put together here.
std::string SignedAround(const TestCertificate& signer, PKCS7* inner, ASN1_OBJECT* type, const void* digested,
                         size_t length) {
  BIO* key_file = BIO_new_file(signer.key.c_str(), "r");
  BIO* cert_file = BIO_new_file(signer.pem.c_str(), "r");
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_file, nullptr, nullptr, nullptr);
  X509* cert = PEM_read_bio_X509(cert_file, nullptr, nullptr, nullptr);
  BIO_free(key_file);
  BIO_free(cert_file);
  std::string der;
  PKCS7* message = PKCS7_new();
  // The type has to be set first: it allocates the signed-data part that the signer and the
  // certificate are then added to.
  PKCS7_set_type(message, NID_pkcs7_signed);
  // The message owns info and frees it with itself. It also holds its own references to the key
  // and the certificate, which is why both are released below whether or not the signing works.
  PKCS7_SIGNER_INFO* info = PKCS7_add_signature(message, cert, key, EVP_sha256());
  PKCS7_add_certificate(message, cert);
  unsigned char digest[32];
  unsigned int digest_length = 0;
  // The digest is computed by hand because it goes in as the messageDigest attribute; the
  // signature itself then covers the attributes, not the content directly.
  EVP_Digest(digested, length, digest, &digest_length, EVP_sha256(), nullptr);
  // The order matters: the signature is made over the encoded attributes, so content type and
  // digest must be in place before PKCS7_SIGNER_INFO_sign. On success the message takes over
  // inner, and the attribute takes over type. A failing step ends the chain and leaves der empty.
  if (inner != nullptr && PKCS7_set_content(message, inner) && info != nullptr &&
      PKCS7_add_signed_attribute(info, NID_pkcs9_contentType, V_ASN1_OBJECT, type) &&
      PKCS7_add1_attrib_digest(info, digest, static_cast<int>(digest_length)) &&
      PKCS7_SIGNER_INFO_sign(info)) {
    unsigned char* bytes = nullptr;
    const int made = i2d_PKCS7(message, &bytes);
    if (made > 0)
      der.assign(reinterpret_cast<char*>(bytes), static_cast<size_t>(made));
    OPENSSL_free(bytes);
  }
  PKCS7_free(message);
  X509_free(cert);
  EVP_PKEY_free(key);
  // ASSERT macros need a void function, so this reports the failure and the caller goes on with an
  // empty string.
  EXPECT_FALSE(der.empty()) << "the catalog could not be made";
  return der;
}

// A catalog as Windows writes them: the signed content is a certificate trust list (a SEQUENCE,
// where openssl's tools write an OCTET STRING) and the signature covers the list's value bytes.
std::string TrustListCatalog(const TestCertificate& signer) {
  static const unsigned char kList[] = {0x30, 0x19, 0x30, 0x0C, 0x06, 0x0A, 0x2B, 0x06, 0x01,
                                        0x04, 0x01, 0x82, 0x37, 0x0C, 0x01, 0x01, 0x04, 0x09,
                                        'z',  'r',  'd',  'r',  'v',  '.',  'd',  'l',  'l'};
  constexpr char kTrustListOid[] = "1.3.6.1.4.1.311.10.1";
  PKCS7* inner = PKCS7_new();
  inner->type = OBJ_txt2obj(kTrustListOid, 1);
  ASN1_STRING* list = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
  // OpenSSL keeps a SEQUENCE inside an ASN1_TYPE as its complete encoding, so the header bytes are
  // stored too, unlike in the digest below.
  ASN1_STRING_set(list, kList, sizeof(kList));
  inner->d.other = ASN1_TYPE_new();
  ASN1_TYPE_set(inner->d.other, V_ASN1_SEQUENCE, list);
  // The object is built a second time because inner and the attribute each free their own. The
  // offset of 2 skips the tag and length bytes, so the digest is taken over sizeof(kList) - 2 = 25
  // value bytes.
  return SignedAround(signer, inner, OBJ_txt2obj(kTrustListOid, 1), kList + 2, sizeof(kList) - 2);
}

// A signed message whose content is itself a signed message (content type pkcs7-signedData).
std::string NestedSignedCatalog(const TestCertificate& signer, const std::string& inner_der) {
  // d2i_PKCS7 moves the pointer it is given, so it works on this copy. If the bytes do not parse,
  // inner is null and SignedAround returns an empty string.
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(inner_der.data());
  PKCS7* inner = d2i_PKCS7(nullptr, &cursor, static_cast<long>(inner_der.size()));
  return SignedAround(signer, inner, OBJ_nid2obj(NID_pkcs7_signed), inner_der.data(), inner_der.size());
}

// Gives each test its own machine root with two certificates in it. The openssl tool works on real
// paths in folder_, while the stores are opened by Windows paths under the same root.
class CertStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() / "certs";
    std::filesystem::create_directories(folder_);
    maker_ = zr::testing::MakeCertificate(folder_, "maker", "/CN=ORAMEK Sulve Dr\u00e4ger \u682a\u5f0f\u4f1a\u793e/O=Oramek");
    other_ = zr::testing::MakeCertificate(folder_, "other", "/OU=Unit/O=Other Org");
  }

  std::u16string Put(const std::string& name, std::string_view bytes) {
    const std::u16string path = u"C:\\Pkg\\" + Utf8ToUtf16(name);
    root_.WriteFile(path, bytes);
    return path;
  }

  zr::testing::FreshMachineRoot root_;
  std::filesystem::path folder_;
  TestCertificate maker_, other_;
};

// Opening and verifying are separate results: a store with a broken signature still opens and
// lists its certificates. The table pairs each input with the certificate count and signature
// state, or with the error of a refused open.
TEST_F(CertStoreTest, FileStoreReadsMessagesAndCertificatesAndChecksTheSignature) {
  std::string signed_catalog = zr::testing::MakeSignedCatalog(folder_, maker_, {other_}, kContent);
  std::string tampered = signed_catalog;
  const size_t at = tampered.find("zrdrv");
  ASSERT_NE(at, std::string::npos);
  // A same-length change keeps the DER lengths right, so the message still parses and just the
  // digest stops matching.
  tampered[at] = 'Z';
  const std::string pem = zr::testing::RunOpenSsl({"pkcs7", "-inform", "DER", "-outform", "PEM"}, signed_catalog);
  const std::string typed = zr::testing::MakeSignedCatalog(folder_, maker_, {}, kContent, "1.3.6.1.4.1.311.10.1");
  // Content of a type a catalog never carries: signed all the same, but not read as a member list.
  const std::string foreign =
      zr::testing::MakeSignedCatalog(folder_, maker_, {}, kContent, "1.3.6.1.4.1.311.2.1.4");
  // The outer message carries the certificate of other_ alone, so the expected count of 1 shows
  // that the two inside the inner message are not collected.
  const std::string nested = NestedSignedCatalog(other_, signed_catalog);
  const std::string list = zr::testing::MakeCertificateList(folder_, {maker_, other_});
  const std::string trust_list = TrustListCatalog(maker_);
  std::string trust_list_tampered = trust_list;
  trust_list_tampered[trust_list_tampered.find("zrdrv")] = 'Z';
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t encoding;
    size_t count;  // certificates, or 0 when the open fails
    SignatureState signature;
    uint32_t error;
  } cases[] = {
      {"signed", signed_catalog, kPkcs7AsnEncoding | kX509AsnEncoding, 2, SignatureState::kVerified, 0},
      {"signed-pem", pem, kPkcs7AsnEncoding, 2, SignatureState::kVerified, 0},
      {"padded", signed_catalog + std::string(7, '\0'), kPkcs7AsnEncoding, 2, SignatureState::kVerified, 0},
      {"octet-string-of-another-type", typed, kPkcs7AsnEncoding, 1, SignatureState::kVerified, 0},
      {"trust-list", trust_list, kPkcs7AsnEncoding, 1, SignatureState::kVerified, 0},
      {"trust-list-tampered", trust_list_tampered, kPkcs7AsnEncoding, 1, SignatureState::kBroken, 0},
      {"content-of-another-type", foreign, kPkcs7AsnEncoding, 1, SignatureState::kBroken, 0},
      {"signed-message-in-a-signed-message", nested, kPkcs7AsnEncoding, 1, SignatureState::kBroken, 0},
      {"tampered", tampered, kPkcs7AsnEncoding, 2, SignatureState::kBroken, 0},
      {"list", list, kPkcs7AsnEncoding, 2, SignatureState::kNotSigned, 0},
      {"certificate", maker_.der, kPkcs7AsnEncoding | kX509AsnEncoding, 1, SignatureState::kNotSigned, 0},
      {"certificate-as-pkcs7-only", maker_.der, kPkcs7AsnEncoding, 0, {}, kCryptEAsn1BadTag},
      {"truncated",
       signed_catalog.substr(0, signed_catalog.size() / 2),
       kPkcs7AsnEncoding | kX509AsnEncoding,
       0,
       {},
       kCryptEAsn1BadTag},
      {"garbage", "not a catalog at all", kPkcs7AsnEncoding | kX509AsnEncoding, 0, {}, kCryptEAsn1BadTag},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Clears the error left by an earlier row, which could otherwise satisfy the check of a failed
    // open.
    SetLastError(0);
    auto store = CertStore::OpenFile(Put(std::string(c.name) + ".cat", c.bytes), c.encoding, 0);
    if (c.count == 0) {
      EXPECT_EQ(store, nullptr) << c.name;
      EXPECT_EQ(GetLastError(), c.error) << c.name;
      continue;
    }
    ASSERT_NE(store, nullptr) << c.name;
    EXPECT_EQ(store->Certificates().size(), c.count) << c.name;
    EXPECT_EQ(store->signature(), c.signature) << c.name;
  }

  EXPECT_EQ(CertStore::OpenFile(u"C:\\Pkg\\missing.cat", kPkcs7AsnEncoding, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Growing a one-byte file to one byte over the limit gives an oversized store without writing
  // that much data.
  std::filesystem::resize_file(root_.WriteFile(u"C:\\Pkg\\huge.cat", "x"), kMaxStoreFileBytes + 1);
  EXPECT_EQ(CertStore::OpenFile(u"C:\\Pkg\\huge.cat", kPkcs7AsnEncoding, 0), nullptr);
  EXPECT_EQ(GetLastError(), kCryptEFileError);
}

TEST_F(CertStoreTest, CertificatesGiveTheirHashesAndSimpleDisplayNames) {
  auto store = CertStore::OpenMessage(reinterpret_cast<const uint8_t*>(maker_.der.data()), maker_.der.size(),
                                      kX509AsnEncoding);
  ASSERT_NE(store, nullptr);
  const CertContext maker = store->Certificates().at(0);
  EXPECT_EQ(Sha256Text(*maker), maker_.sha256);
  EXPECT_EQ(maker->encoded(), std::vector<uint8_t>(maker_.der.begin(), maker_.der.end()));
  std::vector<uint8_t> property;
  ASSERT_TRUE(maker->Property(kCertSha256HashPropId, &property));
  EXPECT_EQ(property.size(), 32u);
  EXPECT_FALSE(maker->Property(99, &property));
  EXPECT_EQ(GetLastError(), kCryptENotFound);

  // The rows give the order in which the name is chosen: CN wins over OU and O, OU wins over O,
  // and an e-mail address serves when it is alone. A subject with just a country gives an empty
  // name.
  struct Case {
    const char* subject;
    uint32_t flags;
    std::u16string expected;
  } cases[] = {
      {"/CN=ORAMEK Sulve Dr\u00e4ger/OU=Unit/O=Org", 0, u"ORAMEK Sulve Dr\u00e4ger"},
      {"/CN=Issuer Too", kCertNameIssuerFlag, u"Issuer Too"},  // self-signed: the issuer is the subject
      {"/OU=Unit/O=Org", 0, u"Unit"},
      {"/O=Org \u682a\u5f0f\u4f1a\u793e", 0, u"Org \u682a\u5f0f\u4f1a\u793e"},
      {"/emailAddress=drivers@oramek.example", 0, u"drivers@oramek.example"},
      {"/C=DE", 0, u""},
  };
  int n = 0;
  for (const Case& c : zr::testing::Rows(cases)) {
    const TestCertificate made = zr::testing::MakeCertificate(folder_, "name" + std::to_string(n++), c.subject);
    auto one = CertStore::OpenMessage(reinterpret_cast<const uint8_t*>(made.der.data()), made.der.size(),
                                      kX509AsnEncoding);
    ASSERT_NE(one, nullptr) << c.subject;
    EXPECT_EQ(one->Certificates().at(0)->NameString(kCertNameSimpleDisplayType, c.flags), c.expected) << c.subject;
  }
}

TEST_F(CertStoreTest, SystemStoreKeepsCertificatesInTheMachineRegistry) {
  // With the open-existing flag a missing store is an error and is not made. The same name without
  // the flag succeeds further down, which creates the store.
  EXPECT_EQ(CertStore::OpenSystem(u"TrustedPublisher", kCertSystemStoreLocalMachine | kCertStoreOpenExistingFlag),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The store name becomes one part of a registry key path, so an empty name or one with a
  // backslash is refused.
  for (std::u16string_view bad : zr::testing::Rows({u"", u"..\\Root", u"a\\b"})) {
    EXPECT_EQ(CertStore::OpenSystem(bad, kCertSystemStoreLocalMachine), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(CertStore::OpenSystem(u"Root", 0), nullptr) << "a location is required";

  auto store = CertStore::OpenSystem(u"TrustedPublisher", kCertSystemStoreLocalMachine);
  ASSERT_NE(store, nullptr);
  auto file = CertStore::OpenMessage(reinterpret_cast<const uint8_t*>(maker_.der.data()), maker_.der.size(),
                                     kX509AsnEncoding);
  const CertContext maker = file->Certificates().at(0);
  ASSERT_TRUE(store->Add(*maker, kCertStoreAddNew));

  const auto sha1 = maker->Sha1();
  // The certificate's key is named by its SHA-1 in hex. The store name is in lower case here
  // although the store was opened as TrustedPublisher, since registry key names ignore case.
  const std::u16string key_path = u"SOFTWARE\\Microsoft\\SystemCertificates\\trustedpublisher\\Certificates\\" +
                                  Utf8ToUtf16(HexThumbprint(sha1.data(), sha1.size()));
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(key_path, kKeyAllAccess, &key), 0u);
  RegValue blob;
  ASSERT_EQ(key.QueryValue(u"Blob", &blob), 0u);
  EXPECT_EQ(blob.type, kRegBinary);
  const std::string stored(blob.data.begin(), blob.data.end());
  EXPECT_NE(stored.find(maker_.der), std::string::npos) << "the blob carries the certificate's DER bytes";

  // A certificate already there stays as it is under kCertStoreAddNew.
  std::vector<uint8_t> marked = blob.data;
  // An extra entry in front makes the blob differ from what Add writes while the certificate bytes
  // stay whole, so the reads below show whether Add rewrote it.
  const uint8_t friendly[] = {11, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'x', 0};
  marked.insert(marked.begin(), std::begin(friendly), std::end(friendly));
  ASSERT_EQ(key.SetValue(u"Blob", kRegBinary, marked.data(), static_cast<uint32_t>(marked.size())), 0u);
  EXPECT_FALSE(store->Add(*maker, kCertStoreAddNew));
  EXPECT_EQ(GetLastError(), kCryptEExists);
  // Use-existing reports success yet leaves the marked blob alone; replace-existing, next, writes
  // a new one, so the comparison flips from equal to unequal.
  EXPECT_TRUE(store->Add(*maker, kCertStoreAddUseExisting));
  ASSERT_EQ(key.QueryValue(u"Blob", &blob), 0u);
  EXPECT_EQ(blob.data, marked);
  EXPECT_TRUE(store->Add(*maker, kCertStoreAddReplaceExisting));
  ASSERT_EQ(key.QueryValue(u"Blob", &blob), 0u);
  EXPECT_NE(blob.data, marked);

  // Another opening (another process reads the same registry) finds it; read-only takes no adds.
  auto again = CertStore::OpenSystem(u"TRUSTEDPUBLISHER",
                                     kCertSystemStoreLocalMachine | kCertStoreOpenExistingFlag | kCertStoreReadonlyFlag);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->Certificates().size(), 1u);
  EXPECT_NE(again->FindBySha1(sha1), nullptr);
  EXPECT_FALSE(again->Add(*maker, kCertStoreAddAlways));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(file->Add(*maker, kCertStoreAddAlways)) << "a file store is a read-only copy";

  // A damaged entry is left out of the listing.
  RegKey broken;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine)
                .Create(u"SOFTWARE\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates\\00", kKeyAllAccess,
                        &broken),
            0u);
  const uint8_t short_blob[] = {32, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0, 0, 1};
  broken.SetValue(u"Blob", kRegBinary, short_blob, sizeof(short_blob));
  // The count stays at 1: the damaged entry is skipped and the sound certificate beside it is
  // still listed.
  EXPECT_EQ(again->Certificates().size(), 1u);
}

}  // namespace
}  // namespace zr::crypto
