// Import of a driver catalog's signing certificates into the "trustedpublisher" store.
#include "installer/engine/printer/zrprnapi_catalog.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "installer/common/debug_log.h"
#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "installer/common/zip_names.h"
#include "installer/engine/deployer_settings.h"
#include "platform/base/win_error.h"
#include "platform/crypto/cert_store.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

namespace fs = std::filesystem;
using crypto::CertStore;
using crypto::Certificate;

// The maker's word a publisher's name must hold, in this case exactly.
constexpr char16_t kMakerWord[] = u"ORAMEK";
constexpr char16_t kTrustedPublisherStore[] = u"trustedpublisher";
// A SHA-256 value has 32 bytes, each written as two digits.
constexpr size_t kFingerprintDigits = 64;

// 64 upper-case hexadecimal digits from an entry, or empty when it is not a SHA-256 fingerprint.
std::string NormalFingerprint(std::string_view entry) {
  std::string digits;
  for (char c : entry) {
    // Separators are skipped wherever they stand, so "ab:CD 12" is read as "ABCD12", which the
    // length check at the end then refuses as too short.
    if (c == ':' || c == ' ' || c == '\t') continue;
    // The cast matters: a negative char passed to isxdigit or toupper is undefined behaviour, and
    // a settings line may hold bytes above 127.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits.size() == kFingerprintDigits ? digits : std::string();
}

// The catalog named by the INF, joined to the INF's folder; empty when the INF names none or
// names one outside its folder (logged).
std::u16string CatalogPath(std::u16string_view inf_path) {
  std::u16string name;
  INIFILE inf(inf_path, 0);
  inf.GetValue(u"Version", u"CatalogFile", &name);
  DebugLogW(u"CatalogFile = [%s]\n", name.c_str());
  if (name.empty()) return {};
  // An INF path without a backslash is checked against "." but gives back the plain catalog name.
  // So "C:\drv\zr.inf" with "zr.cat" gives "C:\drv\zr.cat", while "zr.inf" gives "zr.cat".
  const size_t slash = inf_path.rfind(u'\\');
  const std::u16string_view folder = slash == std::u16string_view::npos ? u"." : inf_path.substr(0, slash);
  std::u16string joined;
  if (!JoinUnderFolder(folder, name, &joined)) {
    DebugLogW(u"Error - CatalogFile is not a name inside the INF's folder - [%s]\n", name.c_str());
    return {};
  }
  return slash == std::u16string_view::npos ? name : joined;
}

// Delays opening the machine-wide store until a certificate has passed every check, so an import
// that accepts none does not touch it.
class TrustedPublisherStore {
 public:
  // Adds one certificate; the store is opened at the first add, only if it exists.
  void Add(const Certificate& certificate) {
    if (!opened_) {
      // Set before the attempt, so a failed opening is not repeated: later adds find store_ null
      // and return, and the failure is logged once.
      opened_ = true;
      store_ = CertStore::OpenSystem(kTrustedPublisherStore,
                                     crypto::kCertSystemStoreLocalMachine | crypto::kCertStoreOpenExistingFlag);
      if (!store_) DebugLogW(u"CertOpenStore failed = %d\n", static_cast<int>(GetLastError()));
    }
    if (!store_) return;
    // The add-new mode refuses a certificate the store already holds, so installing the same
    // driver again ends in the log line below and changes nothing.
    if (!store_->Add(certificate, crypto::kCertStoreAddNew)) {
      DebugLogW(u"CertAddCertificateContextToStore failed = %d\n", static_cast<int>(GetLastError()));
    }
  }

 private:
  bool opened_ = false;
  std::unique_ptr<CertStore> store_;
};

}  // namespace

// The settings are read again at each call. Order and duplicates are kept, which does no harm as
// the list is only searched.
std::vector<std::string> TrustedPublisherFingerprints() {
  std::vector<std::string> fingerprints;
  for (const std::string& line : DeployerSettingsEntries("[TrustedPublishers]")) {
    std::string fingerprint = NormalFingerprint(line);
    if (fingerprint.empty()) {
      DebugLogW(u"[TrustedPublishers] entry is not a SHA-256 fingerprint - [%s]\n", Utf8ToUtf16(line).c_str());
      continue;
    }
    fingerprints.push_back(std::move(fingerprint));
  }
  return fingerprints;
}

void ImportCatalogCertificates(std::u16string_view inf_path) {
  DebugLogW(u"ZROPT_IMPORT_SELFSIGN_CERT\n");
  const std::u16string catalog = CatalogPath(inf_path);
  if (catalog.empty()) return;
  const std::unique_ptr<CertStore> certificates =
      CertStore::OpenFile(catalog, crypto::kPkcs7AsnEncoding | crypto::kX509AsnEncoding, 0);
  if (!certificates) {
    DebugLogW(u"Error - Failed to open cat file as a store.\n");
    return;
  }
  // This comes before any certificate is looked at; any state other than verified ends the import,
  // whatever the catalog contains.
  if (certificates->signature() != crypto::SignatureState::kVerified) {
    DebugLogW(u"Error - The catalog's signature does not verify; no certificate is imported. [%s]\n",
              catalog.c_str());
    return;
  }
  const std::vector<std::string> trusted = TrustedPublisherFingerprints();
  // There is no return here: the loop still logs the names in the catalog and the fingerprints of
  // the maker's certificates, which an owner can use to fill the list. With an empty list the
  // search below never matches, so nothing is added.
  if (trusted.empty()) {
    DebugLogW(u"No fingerprint is listed in [TrustedPublishers] of deployer32.ini; no certificate is imported.\n");
  }
  // Declared outside the loop so that one opening serves all certificates of the catalog.
  TrustedPublisherStore store;
  for (const crypto::CertContext& certificate : certificates->Certificates()) {
    const std::u16string name = certificate->NameString(crypto::kCertNameSimpleDisplayType, 0);
    DebugLogW(u"CERT_NAME_SIMPLE_DISPLAY_TYPE = [%s]\n", name.c_str());
    // The match is case-sensitive and may fall anywhere in the name. It only narrows the
    // candidates; the fingerprint below decides.
    if (name.find(kMakerWord) == std::u16string::npos) continue;
    const auto sha256 = certificate->Sha256();
    const std::string fingerprint = crypto::HexThumbprint(sha256.data(), sha256.size());
    // The comparison is of exact text, which is why NormalFingerprint removes separators and
    // settles the letter case first.
    if (std::find(trusted.begin(), trusted.end(), fingerprint) == trusted.end()) {
      DebugLogW(u"Certificate not imported: SHA-256 %s is not listed in [TrustedPublishers] - [%s]\n",
                Utf8ToUtf16(fingerprint).c_str(), name.c_str());
      continue;
    }
    store.Add(*certificate);
  }
}

}  // namespace zr::installer::engine
