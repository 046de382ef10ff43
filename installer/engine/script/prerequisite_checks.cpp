// VerifyPreqs and the .NET Framework and SQL Server checks: one prerequisite per section, with
// the link a caller offers for installing it.
#include "installer/engine/script/prerequisite_checks.h"

#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/wide_format.h"
#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/verb_lines.h"
#include "installer/engine/script/versions.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Finds out whether a .NET Framework or SQL Server version is installed and leaves the finding in
// the reply fields of the PkgInst. A VerifyPreqs line reaches ProcessSectionVerifyPreqs through
// the verb table; it splits the section's Command and calls CheckDotNet or CheckSqlServer. The
// .NET check asks one probe function per version, while the SQL check walks the registered
// instances with ScanSqlInstances and keeps the highest version. Both set m_nHandled and m_nReturn
// before they build the report row, because the row is made from these fields.
constexpr char16_t kSqlKey[] = u"SOFTWARE\\Microsoft\\Microsoft SQL Server";

// `view` is the registry view flag added to the access rights, or 0 for the default view. A key
// that cannot be opened and a value that cannot be read both give an empty text, which the callers
// treat as not recorded.
std::u16string ReadText(uint32_t view, const std::u16string& path, std::u16string_view value) {
  RegKey key;
  std::u16string text;
  if (RegKey(RegRoot::kLocalMachine).Open(path, kKeyRead | view, &key) != 0 ||
      key.GetString(value, &text) != 0) {
    return {};
  }
  return text;
}

// The number at the start of a dotted part (0 when none).
uint32_t PartAt(const std::u16string& version, size_t start) {
  // substr throws for a start beyond the end. A start equal to the size is allowed and gives an
  // empty part, so "10." has the minor number 0.
  if (start > version.size())
    return 0;
  // For "10.50.1600.1" and start 3 the next dot is at 5, which leaves "50"; without a further dot
  // the rest of the text is taken.
  const size_t end = version.find(u'.', start);
  const int32_t n = ReadDecimal(
      std::u16string_view(version).substr(start, end == std::u16string::npos ? end : end - start));
  // A negative number would turn into a huge one in the cast, so it counts as 0.
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}

// Scans the instances of one registry view and keeps the highest version in `kept`.
void ScanSqlInstances(uint32_t view, const std::u16string& instance, const std::u16string& edition,
                      std::u16string* kept) {
  // Each value under this key has an instance name as its name and the instance's identifier as
  // its data, such as "MSSQL10_50.SQLEXPRESS"; the identifier names the key that holds the
  // instance's settings.
  const std::u16string names_key = std::u16string(kSqlKey) + u"\\Instance Names\\SQL";
  RegKey names;
  if (RegKey(RegRoot::kLocalMachine).Open(names_key, kKeyRead | view, &names) != 0)
    return;
  std::u16string name;
  for (uint32_t i = 0; names.EnumValue(i, &name) == 0; ++i) {
    DebugLogW(u"       Instances [%s]\n", name.c_str());
    // An empty `instance` lets every name through.
    if (!instance.empty() && !EqualsNoCase(name, instance)) {
      DebugLogW(u"       Instances not matched, Continue...\n");
      continue;
    }
    std::u16string identifier;
    names.GetString(name, &identifier);
    // The edition only rules out an instance when it could be read: one without an identifier or
    // an Edition value stays in the scan.
    if (!edition.empty()) {
      DebugLogW(u"       Instance [%s] value [%s]\n", name.c_str(), identifier.c_str());
      if (!identifier.empty()) {
        const std::u16string setup = std::u16string(kSqlKey) + u"\\" + identifier + u"\\Setup";
        DebugLogW(u"       Look at [%s] for edition\n", setup.c_str());
        const std::u16string found = ReadText(view, setup, u"Edition");
        DebugLogW(u"       Edition [%s]\n", found.c_str());
        // The whole text has to match apart from case, so "Express" does not accept "Express
        // Edition".
        if (!found.empty() && !EqualsNoCase(found, edition)) {
          DebugLogW(u"       Edition did not match...\n");
          continue;
        }
      }
    }
    std::u16string key = std::u16string(kSqlKey) + u"\\" + name + u"\\MSSQLServer\\CurrentVersion";
    DebugLogW(u"       Look at [%s] for current version\n", key.c_str());
    std::u16string version = ReadText(view, key, u"CurrentVersion");
    DebugLogW(u"       current version [%s]\n", version.c_str());
    // The first lookup goes by the instance name, the second by the identifier. Without an
    // identifier there is no second key to read, and the instance is skipped below.
    if (version.empty()) {
      DebugLogW(u" !!! Somehow current version is missing, use differnt reg key to check");
      key = std::u16string(kSqlKey) + u"\\" + identifier + u"\\MSSQLServer\\CurrentVersion";
      DebugLogW(u"       Look at [%s] for version\n", key.c_str());
      version = identifier.empty() ? u"" : ReadText(view, key, u"CurrentVersion");
      DebugLogW(u"       wszOtherVersion [%s]\n", version.c_str());
    }
    if (version.empty())
      continue;
    // A result of 2 means the second version is the higher one, so an equal version leaves `kept`
    // alone. Since `kept` belongs to the caller, a second scan competes with the result of the
    // first.
    if (kept->empty() || CompareVersion(*kept, version) == 2)
      *kept = version.substr(0, kPathChars);
    DebugLogW(u"       wszExistVersion version [%s]\n", kept->c_str());
  }
}

void AddRow(PkgInst& inst, const std::u16string& row, size_t limit) {
  inst.AddListRow(row.substr(0, limit));
}

// Returns 0 on every path; the outcome travels in the reply fields and the report row. Without a
// Command, or with an unknown check word, those fields keep their earlier values.
int ProcessSectionVerifyPreqs(PkgInst& inst, const std::u16string& section) {
  DebugLogW(u"ProcessSectionVerifyPreqs - [%s]\n", section.c_str());
  if (!inst.m_pIni)
    return 0;
  std::u16string command;
  if (!inst.m_pIni->GetValue(section, u"Command", &command) || command.empty())
    return 0;
  DebugLogW(u"wszCheckCmd - [%s]\n", command.c_str());
  PrerequisiteLink link;
  inst.m_pIni->GetValueField(section, u"Link", 1, &link.link);
  // Only the link has its placeholders expanded; the link name and the AllowToInstall text do not.
  link.link = Expanded(inst, TrimmedField(link.link));
  DebugLogW(u"wszLink - [%s]\n", link.link.c_str());
  inst.m_pIni->GetValueField(section, u"LinkName", 1, &link.link_name);
  link.link_name = TrimmedField(link.link_name);
  DebugLogW(u"wszLinkName - [%s]\n", link.link_name.c_str());
  inst.m_pIni->GetValueField(section, u"AllowToInstall", 1, &link.allow_to_install);
  link.allow_to_install = TrimmedField(link.allow_to_install);
  DebugLogW(u"AllowToInstall - [%s]\n", link.allow_to_install.c_str());

  // "CHECK_DOTNET,Framework,4.0,client" gives the check word as item 0, then name, version and
  // type as items 1 to 3.
  const std::vector<std::u16string> items = SplitFields(command, u"=,");
  const std::u16string check = FieldAt(items, 0);
  bool found = false;
  if (EqualsNoCase(check, u"CHECK_DOTNET")) {
    found = CheckDotNet(inst, FieldAt(items, 1), FieldAt(items, 2), FieldAt(items, 3), &link);
  } else if (EqualsNoCase(check, u"CHECK_SQLSERVER")) {
    // The arguments start at item 2 here: name, minimum version, instance and edition are items 2
    // to 5.
    found = CheckSqlServer(inst, FieldAt(items, 2), FieldAt(items, 3), FieldAt(items, 4), FieldAt(items, 5));
  }
  DebugLogW(u"nFinalRet [%d] , nRet [%d]\n", 0, found ? 1 : 0);
  return 0;
}

// The initializer is there for its call, which enters the handler during static initialization.
const bool kRegistered = RegisterVerbHandler(u"VerifyPreqs", &ProcessSectionVerifyPreqs);

}  // namespace

// Reads the fields at the moment of the call, so they have to be final by then. Version 4.5 found
// for "Net" gives: 1 262149 "Net".
std::u16string ShortReportRow(const PkgInst& inst, const std::u16string& name) {
  return FormatWide(u"%d %d \"%s\"", inst.m_nHandled, inst.m_nReturn, name.c_str());
}

bool CheckDotNet(PkgInst& inst, const std::u16string& name, const std::u16string& version,
                 const std::u16string& type, const PrerequisiteLink* link) {
  inst.AppendResult(u"CHECK_DOTNET");
  inst.ReportText(kKindVerify, -1, u"CHECK_DOTNET");
  DebugLogW(u"wszAppName [%s]\n", name.c_str());
  if (!type.empty())
    DebugLogW(u"We also want to check type [%s]\n", type.c_str());
  struct Release {
    std::u16string_view version;
    bool (*installed)();
    uint32_t major, minor;
  };
  // The type matters only for version 4.0, where anything but "client" selects the full probe.
  const bool client = EqualsNoCase(type, u"client");
  const Release releases[] = {
      {u"4.5", &IsDotNet45Installed, 4, 5},
      {u"4.0", client ? &IsDotNet40ClientInstalled : &IsDotNet40FullInstalled, 4, 0},
      {u"3.5", &IsDotNet35Installed, 3, 5},
      {u"3.0", &IsDotNet30Installed, 3, 0},
      {u"2.0", &IsDotNet20Installed, 2, 0},
  };
  bool found = false;
  uint32_t major = 0, minor = 0;
  for (const Release& release : releases) {
    // The text has to match exactly: "4.5.1" or "4" fits no row, runs no probe and is reported as
    // not found.
    if (version != release.version)
      continue;
    found = release.installed();
    major = release.major;
    minor = release.minor;
  }
  // Cleared first, so that a failed check does not report the numbers of an earlier one.
  inst.m_nHandled = 0;
  inst.m_nReturn = 0;
  if (found) {
    // The major part goes into the upper 16 bits: 3.5 becomes 3 * 65536 + 5 = 196613.
    inst.m_nReturn = static_cast<int32_t>(major << 16 | minor);
    inst.m_nHandled = 1;
    DebugLogW(u"DOTNET VERSION combined[%d] \n", inst.m_nReturn);
    DebugLogW(u"DOTNET VERSION return [%d] [%d]\n", major, minor);
    // Replaces the whole text, including the check word appended above; when nothing is found,
    // that word stays.
    inst.m_wszResult = name.substr(0, 4095);
  }
  if (link != nullptr) {
    AddRow(inst,
           FormatWide(u"{\"Result\": \"%d\",\"Name\": \"%s\",\"Link\": \"%s\", \"LinkName\": \"%s\", "
                      u"\"AllowToInstall\": \"%s\"}",
                      inst.m_nHandled, name.c_str(), link->link.c_str(), link->link_name.c_str(),
                      link->allow_to_install.c_str()),
           kDotNetRowChars);
  } else {
    AddRow(inst, ShortReportRow(inst, name), kReportRowChars);
  }
  // The status is 0 for found and 2 for not found, after the -1 sent at the start.
  inst.ReportText(kKindVerify, found ? 0 : 2, u"CHECK_DOTNET");
  return found;
}

// The return value tells only that some version was found. Whether it also reaches the minimum is
// seen in m_nHandled alone, so a caller that cares about the minimum has to read that field.
bool CheckSqlServer(PkgInst& inst, const std::u16string& name, const std::u16string& minimum,
                    const std::u16string& instance, const std::u16string& edition) {
  inst.AppendResult(u"CHECK_SQLSERVER");
  inst.ReportText(kKindVerify, -1, u"CHECK_SQLSERVER");
  DebugLogW(u"wszAppName [%s]\n", name.c_str());
  DebugLogW(u"wszInstancesNameToCheck [%s]\n", instance.c_str());
  DebugLogW(u"wszEditionToCheck [%s]\n", edition.c_str());
  std::u16string kept;
  const bool wide = QVAPI::GetNativeArchitecture() != 0;
  // A 32-bit system has a single registry view, so no view flag is passed there. On other systems
  // both views feed the same `kept`, and the highest version of the two wins.
  ScanSqlInstances(wide ? kKeyWow64_64Key : 0, instance, edition, &kept);
  if (wide)
    ScanSqlInstances(kKeyWow64_32Key, instance, edition, &kept);
  // Set whether or not an instance is found, unlike in CheckDotNet.
  inst.m_wszResult = name.substr(0, 4095);
  inst.m_nHandled = 0;
  inst.m_nReturn = 0;
  if (!kept.empty()) {
    DebugLogW(u"wszExistVersion - %s\n", kept.c_str());
    // "10.50.1600.1" is 10.50: the minor part is the whole number after the first dot.
    const size_t dot = kept.find(u'.');
    const uint32_t major = PartAt(kept, 0);
    const uint32_t minor = dot == std::u16string::npos ? 0 : PartAt(kept, dot + 1);
    // 10.50 becomes 10 * 65536 + 50 = 655410. The masks keep a large minor number from spilling
    // into the major half.
    inst.m_nReturn = static_cast<int32_t>((major & 0xFFFF) << 16 | (minor & 0xFFFF));
    inst.m_nHandled = 1;
    // Only m_nHandled drops to 0. With minimum "11.0" and 10.50 installed, m_nReturn stays 655410,
    // the status sent is 0 and the function returns true.
    if (!minimum.empty() && CompareVersion(minimum, kept) == 0) {
      inst.m_nHandled = 0;
      DebugLogW(u"Version desired not matched, return [%d] \n", 0);
    }
    DebugLogW(u"SQL VERSION combined[%d] \n", inst.m_nReturn);
    DebugLogW(u"SQL return [%d] [%d]\n", major, minor);
  }
  AddRow(inst, ShortReportRow(inst, name), kReportRowChars);
  if (kept.empty())
    inst.m_nReturn = 0;
  inst.ReportText(kKindVerify, kept.empty() ? 2 : 0, u"CHECK_SQLSERVER");
  return !kept.empty();
}

}  // namespace zr::installer::engine
