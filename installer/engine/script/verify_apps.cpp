// VerifyApps: compares what is installed (an Add/Remove Programs entry, a file, a service's
// program, an INI file's date) with what the package brings, line by line, and tells whether the
// installed state is missing (0), the same (1), older (2) or newer (3).
#include <memory>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/qvsvc.h"
#include "installer/common/wide_format.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/package_file.h"
#include "installer/engine/script/prerequisite_checks.h"
#include "installer/engine/script/verb_lines.h"
#include "installer/engine/script/versions.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Longest row, in UTF-16 units, that UpdateResultRow appends to the result text; the rest is cut
// off.
constexpr size_t kResultRowChars = 1023;

using Items = std::vector<std::u16string>;

// Any other text, a missing field included, selects the file version.
bool ProductKind(const std::u16string& kind) {
  return EqualsNoCase(kind, u"PRODUCTVERSION");
}

VersionParts VersionOf(const PkgInst& inst, const std::u16string& path, bool product) {
  // Starts at zero, so a reader that does not set it leaves the last two parts 0.
  uint32_t low = 0;
  const uint32_t high =
      product ? inst.m_pApi->GetProductVersion(path, &low) : inst.m_pApi->GetFileVersion(path, &low);
  return VersionParts::FromWords(high, low);
}

std::u16string VersionTextOf(const PkgInst& inst, const std::u16string& path, bool product) {
  std::u16string text;
  product ? inst.m_pApi->GetProductVersionString(path, &text)
          : inst.m_pApi->GetFileVersionString(path, &text);
  return text;
}

// The same for a package file, which may lie inside an archive; PackageFile does the reading, so
// callers need not know which it is.
VersionParts VersionOf(const PkgInst& inst, const PackageFile& package, bool product) {
  uint32_t low = 0;
  const uint32_t high = package.Version(*inst.m_pApi, product, &low);
  return VersionParts::FromWords(high, low);
}

void LogVersions(const std::u16string& source, const std::u16string& installed,
                 const std::u16string& display) {
  DebugLogW(u"wszSrcVersion [%s]\n", source.c_str());
  DebugLogW(u"wszInstalledVersion [%s]\n", installed.c_str());
  DebugLogW(u"wszInstalledDisplayVersion [%s]\n", display.c_str());
}

// Keeps in the result text the row with the highest installed version (the earlier on a tie);
// text other checks appended counts as 0.0.0.0.
void UpdateResultRow(PkgInst& inst, const VersionParts& installed, const std::u16string& row) {
  DebugLogW(u"wszTempRes [%s]\n", inst.m_wszResult.c_str());
  VersionParts saved;
  if (!inst.m_wszResult.empty()) {
    const Items parts = SplitFields(inst.m_wszResult, u"#");
    if (parts.size() >= 3) {
      saved = VersionParts::FromText(parts[2]);
      DebugLogW(u"wSavedVer --- %d.%d.%d.%d \n", saved.part[0], saved.part[1], saved.part[2], saved.part[3]);
    }
  }
  if (CompareParts(saved, installed) < 0)
    inst.m_wszResult.clear();
  if (inst.m_wszResult.empty())
    inst.AppendResult(row.substr(0, kResultRowChars));
}

// Callers pass the package's version first and the installed one second; the wording depends on
// which version was asked for.
void LogCompare(bool product, const VersionParts& a, const VersionParts& b) {
  DebugLogW(product ? u"Compare src [%d,%d,%d,%d] & des [%d,%d,%d,%d]\n"
                    : u"Compare [%d,%d,%d,%d] & [%d,%d,%d,%d]\n",
            a.part[0], a.part[1], a.part[2], a.part[3], b.part[0], b.part[1], b.part[2], b.part[3]);
}

// VERIFY_FILE_ARP and VERIFY_INI_ARP: the package file's version against the product's entry.
void VerifyFileArp(PkgInst& inst, const Items& items, bool ini, int* state) {
  // Kept as the script spells it, since it becomes the first field of the result row.
  const std::u16string kind = FieldAt(items, 1);
  const std::u16string file = Expanded(inst, FieldAt(items, 2));
  const std::u16string product = Expanded(inst, FieldAt(items, 3));
  const bool product_kind = ProductKind(FieldAt(items, 4));
  DebugLogW(u"  - [%s]\n", file.c_str());
  DebugLogW(u"  - [%s]\n", product.c_str());
  INSTINFO info;
  // A sixth field names the Add/Remove Programs key to search by, and is used as written, without
  // placeholder expansion.
  if (items.size() > 5) {
    DebugLogW(u"  - Verify with Arp Key [%s] and Product name [%s]\n", items[5].c_str(), product.c_str());
    inst.FindArpProductByKey(items[5], product, &info);
  } else {
    inst.FindArpProduct(product, &info);
  }
  DebugLogW(u" dwMajor [%d] dwMinor [%d]\n", info.dwMajor, info.dwMinor);
  DebugLogW(u" dwBuild [%d] dwRevision [%d]\n", info.dwBuild, info.dwRevision);
  // Two 16-bit parts go into each word: major 1 and minor 2 give 0x00010002. The mask keeps a
  // larger minor or revision from changing the part above it.
  const VersionParts installed = VersionParts::FromWords(info.dwMajor << 16 | (info.dwMinor & 0xFFFF),
                                                         info.dwBuild << 16 | (info.dwRevision & 0xFFFF));
  VersionParts source;
  std::u16string source_text;
  if (info.bInstalled) {
    *state = 1;
    const PackageFile package(inst, file, PackageArchives::kCabinetAndZip);
    if (ini) {
      const std::unique_ptr<INIFILE> reader = package.Ini();
      std::u16string version;
      if (reader)
        reader->GetValueField(u"Version", u"Version", 2, &version);
      version = TrimmedField(version);
      DebugLogW(u"  - wszVersion - [%s]\n", version.c_str());
      if (!version.empty()) {
        DebugLogW(u"  - Parse Version String- [%s]\n", version.c_str());
        source = VersionParts::FromText(version);
        DebugLogW(u"  - Version - %d, %d, %d, %d\n", source.part[0], source.part[1], source.part[2],
                  source.part[3]);
      }
    } else {
      source = VersionOf(inst, package, product_kind);
    }
    source_text = package.VersionText(*inst.m_pApi, product_kind);
    LogCompare(product_kind, source, installed);
    // The installed version comes first here: installed 1.0 against a package's 2.0 is negative
    // and gives 2, older. CompareWithInstalled has the order reversed, and its signs with it.
    const int compared = CompareParts(installed, source);
    if (compared != 0)
      *state = compared < 0 ? 2 : 3;
  }
  LogVersions(source.Text(), installed.Text(), info.wszDisplayVersion);
  // The row is offered even when the product was not found, so the result text can still name the
  // check.
  UpdateResultRow(inst, installed,
                  FormatWide(u"%s#%s#%s#%s#%s", kind.c_str(), source.Text().c_str(), installed.Text().c_str(),
                             source_text.c_str(), info.wszDisplayVersion.c_str()));
}

// Compares a package file with an installed file whose path a kind found; true when it exists.
bool CompareWithInstalled(PkgInst& inst, const std::u16string& file, const std::u16string& installed_file,
                          bool product_kind, int* state, VersionParts* source, VersionParts* installed,
                          std::u16string* installed_text) {
  // On this path the state and all outputs stay as the caller set them.
  if (installed_file.empty() || !inst.m_pApi->FileExists(installed_file, false))
    return false;
  *state = 1;
  const PackageFile package(inst, file, PackageArchives::kCabinetAndZip);
  // The package file is the first operand, so a positive result means the installed file is older
  // (2) and a negative one that it is newer (3); equality leaves the 1 set above.
  const int compared = package.CompareTo(*inst.m_pApi, product_kind, installed_file);
  if (compared > 0)
    *state = 2;
  if (compared < 0)
    *state = 3;
  *source = VersionOf(inst, package, product_kind);
  *installed = VersionOf(inst, installed_file, product_kind);
  *installed_text = VersionTextOf(inst, installed_file, product_kind);
  return true;
}

// VERIFY_FILE_ARP_LOC and VERIFY_FILE: a package file against a file on the machine.
void VerifyFile(PkgInst& inst, const Items& items, bool by_location, int* state) {
  const std::u16string file = Expanded(inst, FieldAt(items, 2));
  const std::u16string target = Expanded(inst, FieldAt(items, 3));
  const bool product_kind = ProductKind(FieldAt(items, 4));
  std::u16string installed_file = target;
  // Here the target is "product|relative path": "App|bin\app.exe" looks up where App is installed
  // and appends bin\app.exe. Without a bar the whole text is the product name and the relative
  // part is empty.
  if (by_location) {
    const size_t bar = target.find(u'|');
    const std::u16string software = target.substr(0, bar);
    const std::u16string relative = bar == std::u16string::npos ? u"" : target.substr(bar + 1);
    DebugLogW(u"  wszSoftwareName - [%s]\n", software.c_str());
    DebugLogW(u"  wszInstalledExe - [%s]\n", relative.c_str());
    INSTINFO info;
    inst.FindArpProduct(software, &info);
    // An unknown location must give an empty path, which CompareWithInstalled turns down; joining
    // anyway would yield a path from the root of the drive.
    installed_file = info.wszInstallLocation.empty() ? u"" : info.wszInstallLocation + u"\\" + relative;
    DebugLogW(u"  wszDesFile - [%s]\n", installed_file.c_str());
  }
  VersionParts source, installed;
  std::u16string installed_text;
  const bool found = CompareWithInstalled(inst, file, installed_file, product_kind, state, &source,
                                          &installed, &installed_text);
  LogVersions(found ? source.Text() : u"", found ? installed.Text() : u"", installed_text);
  UpdateResultRow(inst, installed,
                  FormatWide(u"%s#%s#%s#%s#%s", by_location ? u"VERIFY_FILE_ARP_LOC" : u"VERIFY_FILE",
                             found ? source.Text().c_str() : u"", found ? installed.Text().c_str() : u"", u"",
                             installed_text.c_str()));
}

// The program file of a service, without its quotes; empty when it cannot be read.
std::u16string ServiceProgram(const std::u16string& service) {
  QVSVC services;
  uint32_t needed = 0;
  // The first call passes no buffer and only asks for the size; if the service cannot be read,
  // that size stays too small for the structure and the check below gives up.
  services.GetServiceConfig(nullptr, service.c_str(), nullptr, 0, &needed);
  if (needed < sizeof(QUERY_SERVICE_CONFIGW))
    return {};
  // Elements of 64 bits align the buffer for the structure's pointers, and the extra one covers
  // the division's remainder: 300 bytes need 37 full elements and a part, so 38 are taken, 304
  // bytes.
  std::vector<uint64_t> buffer(needed / sizeof(uint64_t) + 1);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (!services.GetServiceConfig(nullptr, service.c_str(), config, static_cast<uint32_t>(buffer.size() * 8),
                                 &needed) ||
      config->lpBinaryPathName == nullptr) {
    return {};
  }
  // The name points into the buffer, so it is copied before the buffer goes away at return.
  std::u16string path = config->lpBinaryPathName;
  DebugLogW(u"lpBinaryPathName [%s]\n", path.c_str());
  DebugLogW(u"wszServiceFile [%s]\n", path.c_str());
  // Removes quotes wherever they stand, not just at the ends.
  std::erase(path, u'"');
  DebugLogW(u"wszServiceFile [%s]\n", path.c_str());
  return path;
}

void VerifyFileService(PkgInst& inst, const Items& items, int* state) {
  // Appended before the comparison, so the kind is in the result text even when the service or its
  // file is missing. Unlike the other file kinds, this one adds no version row.
  inst.AppendResult(u"VERIFY_FILE_SERVICE");
  const std::u16string file = Expanded(inst, FieldAt(items, 2));
  const std::u16string service = Expanded(inst, FieldAt(items, 3));
  VersionParts source, installed;
  std::u16string installed_text;
  CompareWithInstalled(inst, file, ServiceProgram(service), ProductKind(FieldAt(items, 4)), state, &source,
                       &installed, &installed_text);
}

void VerifyIniDate(PkgInst& inst, const Items& items, int* state) {
  inst.AppendResult(u"VERIFY_INI_DATE");
  const std::u16string package = Expanded(inst, FieldAt(items, 2));
  const std::u16string installed = Expanded(inst, FieldAt(items, 3));
  DebugLogW(u"  - [%s]\n", package.c_str());
  DebugLogW(u"  - [%s]\n", installed.c_str());
  const uint32_t package_date = GetIniDate(package);
  const uint32_t installed_date = GetIniDate(installed);
  DebugLogW(u"  dwInfDateInCD   - [%d]\n", package_date);
  DebugLogW(u"  dwInfDateInDest - [%d]\n", installed_date);
  // A zero date means none was read from the installed file, and the state is then left alone.
  // Packed dates compare as numbers: installed 2015-07-01 against 2015-10-21 gives 2. An equal or
  // later installed date gives 1, so this kind does not report 3.
  if (installed_date != 0)
    *state = installed_date < package_date ? 2 : 1;
}

void CheckProductArp(PkgInst& inst, const Items& items, int* state) {
  inst.AppendResult(u"CHECK_PRODUCT_ARP");
  // The caller hears about this check twice: -1 before the lookup, then 0 for found or 2 for not
  // found.
  inst.ReportText(kKindVerify, -1, u"CHECK_PRODUCT_ARP");
  INSTINFO info;
  inst.FindArpProduct(FieldAt(items, 2), &info);
  if (info.bInstalled) {
    *state = 1;
    inst.ReportText(kKindVerify, 0, u"CHECK_PRODUCT_ARP");
  } else {
    // A missing product sets the engine's own return value to 0 and leaves the line's state as it
    // was.
    inst.m_nReturn = 0;
    inst.ReportText(kKindVerify, 2, u"CHECK_PRODUCT_ARP");
  }
}

// Runs one CompareVersion line; `state` is carried from line to line.
void RunLine(PkgInst& inst, const Items& items, int* state) {
  const std::u16string kind = FieldAt(items, 1);
  if (EqualsNoCase(kind, u"CHECK_DOTNET")) {
    *state = CheckDotNet(inst, FieldAt(items, 2), FieldAt(items, 3), FieldAt(items, 4), nullptr) ? 1 : 0;
  } else if (EqualsNoCase(kind, u"CHECK_SQLSERVER")) {
    // Only success is recorded; a failed check leaves the carried state, whereas CHECK_DOTNET
    // above writes 0.
    if (CheckSqlServer(inst, FieldAt(items, 2), FieldAt(items, 3), FieldAt(items, 4), FieldAt(items, 5)))
      *state = 1;
  } else if (EqualsNoCase(kind, u"VERIFY_INI_DATE")) {
    VerifyIniDate(inst, items, state);
  } else if (EqualsNoCase(kind, u"CHECK_PRODUCT_ARP")) {
    CheckProductArp(inst, items, state);
  } else if (EqualsNoCase(kind, u"VERIFY_FILE_ARP") || EqualsNoCase(kind, u"VERIFY_INI_ARP")) {
    VerifyFileArp(inst, items, EqualsNoCase(kind, u"VERIFY_INI_ARP"), state);
  } else if (EqualsNoCase(kind, u"VERIFY_FILE_ARP_LOC")) {
    VerifyFile(inst, items, true, state);
  } else if (EqualsNoCase(kind, u"VERIFY_FILE_SERVICE")) {
    VerifyFileService(inst, items, state);
  } else if (EqualsNoCase(kind, u"VERIFY_FILE")) {
    VerifyFile(inst, items, false, state);
  }
}

int ProcessSectionVerifyApps(PkgInst& inst, const std::u16string& section) {
  DebugLogW(u"ProcessSectionVerifyApps - [%s]\n", section.c_str());
  int result = 0;
  // Declared outside the loop on purpose of the carrying: a line that sets no state, such as one
  // of unknown kind, is counted again with the state of the line before it.
  int state = 0;
  for (const Items& items : CompareVersionLines(inst, section)) {
    RunLine(inst, items, &state);
    DebugLogW(u"nFinalRet [%d] , nRet [%d]\n", result, state);
    // Newer (3) wins over everything and stays. The same (1) replaces 0 and 2, and older (2)
    // counts only while the result is still 0. Lines giving 2, 1, 2 leave 2, 1, 1, so one matching
    // line hides the older ones.
    if (state == 3) {
      result = 3;
    } else if (state == 1 && result != 3) {
      result = 1;
    } else if (state == 2 && result == 0) {
      result = 2;
    }
    DebugLogW(u"nFinalRet [%d]\n", result);
  }
  // Still 0 when the section has no CompareVersion line.
  return result;
}

// The constant exists for its initializer, which registers the handler during static
// initialization. The word has to match the VerifyApps row of the verb table.
const bool kRegistered = RegisterVerbHandler(u"VerifyApps", &ProcessSectionVerifyApps);

}  // namespace
}  // namespace zr::installer::engine
