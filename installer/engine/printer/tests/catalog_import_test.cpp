// The catalog step of a driver install: which of a catalog's certificates reach the computer's
// "trustedpublisher" store, and what is logged when none does. Certificates and catalogs come
// from the openssl command line.
#include <fstream>
#include <functional>

#include "installer/common/debug_log.h"
#include "installer/engine/deployer_settings.h"
#include "installer/engine/printer/tests/printer_fixture.h"
#include "installer/engine/printer/zrprnapi_catalog.h"
#include "platform/crypto/cert_store.h"
#include "platform/debug/debug_output.h"
#include "platform/text/text.h"
#include "testing/openssl_cli/test_certificates.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {
namespace {

using zr::testing::TestCertificate;

constexpr char16_t kStoreKey[] = u"SOFTWARE\\Microsoft\\SystemCertificates\\TrustedPublisher";
// Holds the maker's word in capitals, plus letters outside ASCII so that the log test also covers
// the conversion of the name to UTF-8.
constexpr char kMakerName[] = "ORAMEK Sulve Dr\u00e4ger \u682a\u5f0f\u4f1a\u793e";
// The install flag that switches the catalog step on; the row "flag not given" passes 0 instead
// and expects no trace of the step.
constexpr uint32_t kImportFlag = 8;

// Puts the CatalogFile line straight after the Signature line, which keeps it in the same INF
// section. kPrinterInf must hold that Signature line exactly as spelled here, since the insert
// position is computed from it.
std::string InfWithCatalog(const std::string& catalog) {
  std::string inf = kPrinterInf;
  const std::string after = "Signature=\"$Windows NT$\"\n";
  inf.insert(inf.find(after) + after.size(), "CatalogFile=" + catalog + "\n");
  // INF lines end with CR LF, as the profile reader expects.
  std::string crlf;
  for (char c : inf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// Fingerprints may be written with or without colons; this gives the bare form, which is also the
// one expected in the log.
std::string WithoutColons(std::string text) {
  std::erase(text, ':');
  return text;
}

// Gives each test one signed catalog with three certificates that differ in a single condition:
// maker_ is listed and has the maker's word, lower_ is listed but has the word in lower case, and
// unlisted_ has the word but is not listed.
class CatalogImport : public PrinterFixture {
 protected:
  void SetUp() override {
    PrinterFixture::SetUp();
    folder_ = root_.path() / "certs";
    std::filesystem::create_directories(folder_);
    maker_ = zr::testing::MakeCertificate(folder_, "maker", std::string("/CN=") + kMakerName + "/O=Oramek");
    lower_ = zr::testing::MakeCertificate(folder_, "lower", "/CN=oramek sulve lower case");
    unlisted_ = zr::testing::MakeCertificate(folder_, "unlisted", "/CN=ORAMEK Unlisted");
    // Signed by maker_, with the other two certificates carried along. The member text is there to
    // be found again: the tampering case changes a letter of "zrdrv".
    catalog_ = zr::testing::MakeSignedCatalog(folder_, maker_, {lower_, unlisted_}, "members: zrdrv.dll zrui.dll");
    Arrange();
  }

  // The package with its catalog, the store and the owner's list of fingerprints.
  void Arrange() {
    root_.WriteFile(u"C:\\Pkg\\zr.inf", InfWithCatalog("zr.cat"));
    root_.WriteFile(u"C:\\Pkg\\zr.cat", catalog_);
    RegKey store;
    // The store has to exist beforehand, as the import does not create it. The key is made in the
    // 64-bit view of the registry.
    ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Create(kStoreKey, kKeyAllAccess | kKeyWow64_64Key, &store), 0u);
    config_ = root_.path() / "deployer32.ini";
    // The list mixes what a hand-edited file may contain: another section first, both kinds of
    // line ends, a fingerprint as generated and one without colons, and an entry that is no
    // fingerprint at all.
    std::ofstream(config_) << "[RemoveAll]\nFolder1=C:\\Other\n[TrustedPublishers]\r\nMaker = " << maker_.sha256
                           << "\r\n" << WithoutColons(lower_.sha256) << "\nBroken=not-a-fingerprint\n";
    SetDeployerSettingsPath(config_);
    InitDebugLog(u"deployer", 1);
  }

  // The refusal test also calls this after each row, and the test framework calls it once more at
  // the end, so it must bear being run twice. The machine root and the certificates stay for the
  // next row.
  void TearDown() override {
    SetDeployerSettingsPath({});
    ResetDebugLog();
  }

  // Uses a new ZRPRNAPI for each install, so a second install in the same test shares only the
  // machine root and settings with the first.
  int Install(uint32_t flags = kImportFlag, bool simulation = false) {
    ZRPRNAPI api(0, nullptr, nullptr, simulation);
    return api.InstallPrinterDriver(nullptr, u"C:\\Pkg\\zr.inf", u"ZR Laser 100", -1, u"", flags);
  }

  // The certificate's registry key in the store, as any process on the machine reads it.
  static std::u16string EntryPath(const TestCertificate& certificate) {
    // The store names its entries by SHA-1 thumbprint, whereas the settings list certificates by
    // SHA-256, so the name is computed from the certificate itself.
    const auto parsed =
        crypto::Certificate::FromDer(reinterpret_cast<const uint8_t*>(certificate.der.data()), certificate.der.size());
    const auto sha1 = parsed->Sha1();
    return std::u16string(kStoreKey) + u"\\Certificates\\" + Utf8ToUtf16(crypto::HexThumbprint(sha1.data(), 20));
  }

  // The Blob value holds property records around the encoded certificate, so the DER bytes are
  // searched for inside it rather than compared with the whole. A missing key or value counts as
  // not stored.
  static bool Stored(const TestCertificate& certificate) {
    RegKey key;
    RegValue blob;
    return RegKey(RegRoot::kLocalMachine).Open(EntryPath(certificate), kKeyRead, &key) == 0 &&
           key.QueryValue(u"Blob", &blob) == 0 &&
           std::string(blob.data.begin(), blob.data.end()).find(certificate.der) != std::string::npos;
  }

  std::filesystem::path folder_, config_;
  TestCertificate maker_, lower_, unlisted_;
  std::string catalog_;
};

TEST_F(CatalogImport, OnlyListedCertificatesWithTheMakersNameAreImported) {
  DebugCapture log;
  EXPECT_EQ(Install(), 1);
  EXPECT_TRUE(Stored(maker_));
  EXPECT_FALSE(Stored(lower_)) << "listed, but the maker's word is only in lower case";
  EXPECT_FALSE(Stored(unlisted_)) << "the maker's word, but not listed";

  EXPECT_TRUE(log.Contains("ZROPT_IMPORT_SELFSIGN_CERT\n"));
  EXPECT_TRUE(log.Contains("CatalogFile = [zr.cat]\n"));
  // The display name reaches the log as UTF-8 bytes.
  EXPECT_TRUE(log.Contains(std::string("CERT_NAME_SIMPLE_DISPLAY_TYPE = [") + kMakerName + "]\n"));
  EXPECT_TRUE(log.Contains("CERT_NAME_SIMPLE_DISPLAY_TYPE = [oramek sulve lower case]\n"));
  EXPECT_TRUE(log.Contains("SHA-256 " + WithoutColons(unlisted_.sha256) +
                           " is not listed in [TrustedPublishers] - [ORAMEK Unlisted]\n"));
  // The broken entry is reported but does not keep maker_, listed before it, from being imported.
  EXPECT_TRUE(log.Contains("entry is not a SHA-256 fingerprint - [not-a-fingerprint]\n"));
  EXPECT_FALSE(log.Contains("failed"));
}

TEST_F(CatalogImport, ACertificateAlreadyThereStaysAsItIs) {
  ASSERT_EQ(Install(), 1);
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kLocalMachine).Open(EntryPath(maker_), kKeyAllAccess, &key), 0u);
  RegValue blob;
  ASSERT_EQ(key.QueryValue(u"Blob", &blob), 0u);
  // A property the user gave it (a friendly name) must survive a second install.
  std::vector<uint8_t> marked = {11, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'x', 0};
  // The extra bytes go in front of the stored ones, so an import that replaced the entry would
  // lose them and fail the comparison below.
  marked.insert(marked.end(), blob.data.begin(), blob.data.end());
  ASSERT_EQ(key.SetValue(u"Blob", kRegBinary, marked.data(), static_cast<uint32_t>(marked.size())), 0u);

  DebugCapture log;
  EXPECT_EQ(Install(), 1);
  ASSERT_EQ(key.QueryValue(u"Blob", &blob), 0u);
  EXPECT_EQ(blob.data, marked);
  // The error code has its top bit set and is logged as a signed number, hence the cast before it
  // is made into text.
  EXPECT_TRUE(log.Contains("CertAddCertificateContextToStore failed = " +
                           std::to_string(static_cast<int>(crypto::kCryptEExists)) + "\n"));
}

TEST_F(CatalogImport, RefusalsAreLoggedAndTheInstallGoesOn) {
  std::string tampered = catalog_;
  // Changes one letter and no length, so the catalog can still be parsed and it is the signature
  // check that has to refuse it.
  tampered[tampered.find("zrdrv")] = 'Z';
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* logged;  // null: the step does not run at all
    uint32_t flags = kImportFlag;
    bool simulation = false;
  } cases[] = {
      {"tampered catalog", [&] { root_.WriteFile(u"C:\\Pkg\\zr.cat", tampered); },
       "Error - The catalog's signature does not verify"},
      {"unsigned certificate list",
       [&] { root_.WriteFile(u"C:\\Pkg\\zr.cat", zr::testing::MakeCertificateList(folder_, {maker_})); },
       "Error - The catalog's signature does not verify"},
      {"unreadable catalog", [&] { root_.WriteFile(u"C:\\Pkg\\zr.cat", "this is no catalog"); },
       "Error - Failed to open cat file as a store.\n"},
      {"missing catalog", [&] { std::filesystem::remove(root_.Map(u"C:\\Pkg\\zr.cat")); },
       "Error - Failed to open cat file as a store.\n"},
      {"catalog outside the INF's folder",
       [&] {
         // The catalog really exists where "..\zr.cat" leads, so the refusal comes from the path
         // and not from a missing file.
         root_.WriteFile(u"C:\\zr.cat", catalog_);
         root_.WriteFile(u"C:\\Pkg\\zr.inf", InfWithCatalog("..\\zr.cat"));
       },
       "Error - CatalogFile is not a name inside the INF's folder - [..\\zr.cat]\n"},
      {"no trusted publishers configured", [&] { std::filesystem::remove(config_); },
       "No fingerprint is listed in [TrustedPublishers] of deployer32.ini; no certificate is imported.\n"},
      {"store missing",
       [&] { RegKey(RegRoot::kLocalMachine).DeleteTree(kStoreKey); },
       "CertOpenStore failed = 2\n"},
      {"flag not given", [] {}, nullptr, 0},
      {"simulation", [] {}, nullptr, kImportFlag, true},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    // Earlier rows leave files, settings or the store changed or deleted, so everything is put
    // back before the row makes its own change.
    Arrange();
    c.arrange();
    DebugCapture log;
    const int result = Install(c.flags, c.simulation);
    if (!c.simulation) {
      EXPECT_EQ(result, 1) << c.name;
    }
    // Arrange does not empty an existing store, so a certificate wrongly imported by one row can
    // make later rows fail too; look at the first failing row.
    EXPECT_FALSE(Stored(maker_)) << c.name;
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.name;
    } else {
      EXPECT_FALSE(log.Contains("ZROPT_IMPORT_SELFSIGN_CERT")) << c.name;
    }
    RegKey store;
    if (std::string_view(c.name) == "store missing") {
      // Opening must still fail after the install, which shows that the import left the missing
      // store missing.
      EXPECT_NE(RegKey(RegRoot::kLocalMachine).Open(kStoreKey, kKeyRead, &store), 0u) << "never created";
    }
    TearDown();
  }
}

}  // namespace
}  // namespace zr::installer::engine
