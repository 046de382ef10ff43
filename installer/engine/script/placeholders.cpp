// The folder table of PkgInst and the expansion of the placeholders package scripts write.
#include <filesystem>
#include <string_view>
#include <vector>

#include "installer/common/debug_log.h"
#include "installer/common/language_names.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/machine/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/sysinfo/sysinfo.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// Supplies the values behind the placeholders of package scripts and swaps them into a text.
// InitFolders collects the folders from the QVAPI object or the platform and clears what an
// earlier run left behind, so it has to run before the first ExpandPlaceholders, or the folder
// tokens would expand to nothing. ExpandPlaceholders wraps the text in a Pieces list, replaces one
// token after another with folder members and fields of m_pJob, then joins the list back into the
// caller's string.
void DropTrailingBackslash(std::u16string& path) {
  // "C:\" has three characters and keeps its backslash, since "C:" alone means the current folder
  // of that drive; "C:\Temp\" becomes "C:\Temp".
  if (path.size() > 3 && path.back() == u'\\') path.pop_back();
}

// A path over 259 characters becomes empty instead of being cut, because a shortened path would
// name a different folder.
std::u16string Slot(std::u16string text) { return text.size() > kPathChars ? std::u16string() : text; }

// A missing key, a missing value and an empty value all give the same empty text.
std::u16string ReadMachineString(std::u16string_view subkey, std::u16string_view name) {
  RegKey key;
  std::u16string value;
  if (RegKey(RegRoot::kLocalMachine).Open(subkey, kKeyQueryValue, &key) != 0) return {};
  if (key.GetString(name, &value) != 0) return {};
  return value;
}

// A text being expanded: pieces of the caller's text and values brought in by tokens. Only the
// caller's pieces are searched, so a value is never expanded again.
class Pieces {
 public:
  explicit Pieces(const std::u16string& text) { pieces_.push_back({text, false}); }

  // Whether ReplaceAll would find the token: its first occurrence in any case.
  bool Contains(std::u16string_view token) const {
    for (const Piece& p : pieces_) {
      // Each piece is searched by itself, so a token cannot be formed from caller's text and a
      // neighbouring value.
      if (!p.value && QVAPI::FindNoCase(p.text, token) != std::u16string::npos) return true;
    }
    return false;
  }

  // Whether a caller's piece holds `token` spelled exactly so (the language tokens are replaced
  // only when written in their own case).
  bool ContainsExactly(std::u16string_view token) const {
    for (const Piece& p : pieces_) {
      if (!p.value && p.text.find(token) != std::u16string::npos) return true;
    }
    return false;
  }

  // The first occurrence is found without regard to case, every further one only in the token's
  // own spelling; each becomes `value`.
  void ReplaceAll(std::u16string_view token, std::u16string_view value) {
    // The flag spans the whole text, not one piece. With the token "<TempDir>", the text
    // "<tempdir>;<TEMPDIR>;<TempDir>" has its first and third part replaced, while the middle one
    // stays as written.
    bool first = true;
    std::vector<Piece> out;
    for (Piece& p : pieces_) {
      if (p.value) {
        out.push_back(std::move(p));
        continue;
      }
      std::u16string rest = std::move(p.text);
      while (true) {
        const size_t at = first ? QVAPI::FindNoCase(rest, token) : rest.find(token);
        if (at == std::u16string::npos) break;
        first = false;
        if (at > 0) out.push_back({rest.substr(0, at), false});
        // Even an empty value is stored as a piece, which keeps its neighbours apart:
        // "<Temp<EmptyString>Dir>" joins to "<TempDir>" but is not expanded as that token.
        out.push_back({std::u16string(value), true});
        // The search goes on behind the token and never enters the value, so the loop ends even if
        // the value contains the token.
        rest.erase(0, at + token.size());
      }
      if (!rest.empty()) out.push_back({std::move(rest), false});
    }
    pieces_ = std::move(out);
  }

  std::u16string Joined() const {
    std::u16string text;
    for (const Piece& p : pieces_) text += p.text;
    return text;
  }

 private:
  struct Piece {
    std::u16string text;
    // True for text brought in by a token; searches pass over it.
    bool value;
  };
  std::vector<Piece> pieces_;
};

// GetUserGeoID came with Windows XP; older systems leave "<GeoID>" as it stands.
bool UserGeoIdExported(const QVAPI* api) { return api == nullptr || api->os_code >= QVAPI::kOsXp; }

}  // namespace

// m_nReturn and m_pJob are not touched here, so a caller that needs a fresh return value has to
// set it.
void PkgInst::InitFolders() {
  for (SECTIONRESULT& entry : m_sectionResults) entry = SECTIONRESULT{};
  m_nCurSct = -1;
  m_nSimResult = 0;
  m_pIni.reset();

  QVAPI::GetProgramFilesDir(&m_wszProgramFiles, kPathChars, false);
  QVAPI::GetProgramFilesDir(&m_wszProgramFilesX86, kPathChars, true);
  m_wszWindowsDir = m_pApi != nullptr ? m_pApi->windows_folder : KnownFolderPath(KnownFolder::kWindows);
  m_wszSystemDir = m_pApi != nullptr ? m_pApi->system_folder : KnownFolderPath(KnownFolder::kSystem);
  // There is no SysWOW64 on 32-bit Windows: its place is the system folder.
  m_wszSysWow64Dir = QVAPI::GetNativeArchitecture() == 0 ? m_wszSystemDir : KnownFolderPath(KnownFolder::kSystemX86);
  DebugLogW(u"m_wszSysWow64Dir [%s]\n", m_wszSysWow64Dir.c_str());
  m_wszColorDir = Slot(m_pApi != nullptr ? m_pApi->GetColorDirectory() : std::u16string());
  QVAPI::GetCommonDocumentsDir(&m_wszPublicDocuments);
  m_wszTempDir = KnownFolderPath(KnownFolder::kTemp);
  // Without the trailing backslash, "<TempDir>\x" expands to a path with one separator instead of
  // two.
  DropTrailingBackslash(m_wszTempDir);
  m_wszCurrentDir = Slot(WindowsCurrentFolder());
  DropTrailingBackslash(m_wszCurrentDir);

  QVAPI::GetCommonProgramsDir(&m_wszStartMenu);
  const std::u16string user_app_data = KnownFolderPath(KnownFolder::kAppData);
  // The added part has 38 characters, so an application data folder of more than 221 empties this
  // entry, while m_wszUserAppData still accepts up to 259.
  m_wszUserStartMenu = Slot(user_app_data + u"\\Microsoft\\Windows\\Start Menu\\Programs");
  m_wszUserAppData = Slot(user_app_data);
  QVAPI::GetCommonAppDataDir(&m_wszAppData);
  DebugLogW(u"m_wszUserAppData [%s]\n", m_wszUserAppData.c_str());
  DebugLogW(u"m_wszAppData [%s]\n", m_wszAppData.c_str());
  std::u16string public_folder, documents;
  // The shared desktop is taken as a sibling of the public documents folder:
  // "C:\Users\Public\Documents" leads to "C:\Users\Public\Desktop".
  QVAPI::SplitPath(KnownFolderPath(KnownFolder::kPublicDocuments), &public_folder, &documents);
  m_wszDesktop = Slot(public_folder + u"\\Desktop");
  // Without a start menu folder the entry stays empty; otherwise it would become "\Startup", a
  // path on the root of the current drive.
  m_wszStartUp = m_wszStartMenu.empty() ? std::u16string() : Slot(m_wszStartMenu + u"\\Startup");
  m_wszWinSetupPath = Slot(ReadMachineString(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", u"SourcePath"));
  m_wszBootDisk = u"C:";

  m_wszResult.clear();
  m_nHandled = 0;
  m_saList.RemoveAll();
}

int PkgInst::ExpandPlaceholders(std::u16string& text, size_t capacity) const {
  Pieces pieces(text);
  // The table points at the members, so the values in force at the call are used. An empty member
  // removes its token from the text.
  const struct {
    std::u16string_view token;
    const std::u16string* value;
  } kFolders[] = {
      {u"<ProgramFiles>", &m_wszProgramFiles},   {u"<ProgramFilesX86>", &m_wszProgramFilesX86},
      {u"<WindowsDir>", &m_wszWindowsDir},       {u"<SystemDir>", &m_wszSystemDir},
      {u"<SysWow64Dir>", &m_wszSysWow64Dir},     {u"<ColorDir>", &m_wszColorDir},
      {u"<TempDir>", &m_wszTempDir},             {u"<CurrentDir>", &m_wszCurrentDir},
      {u"<Desktop>", &m_wszDesktop},             {u"<StartMenu>", &m_wszStartMenu},
      {u"<UserStartMenu>", &m_wszUserStartMenu}, {u"<UserAppData>", &m_wszUserAppData},
      {u"<AppData>", &m_wszAppData},             {u"<StartUp>", &m_wszStartUp},
      {u"<PublicDocuments>", &m_wszPublicDocuments}, {u"<MainTarget>", &m_wszMainTarget},
      {u"<MainLink>", &m_wszMainLink},           {u"<VolumeLabel>", &m_wszVolumeLabel},
      {u"<WinSetupPath>", &m_wszWinSetupPath},   {u"<BootDisk>", &m_wszBootDisk},
      {u"<ProductRegKey>", &m_wszProductRegKey},
  };
  pieces.ReplaceAll(u"&#034;", u"\"");
  pieces.ReplaceAll(u"<EmptyString>", u"");
  for (const auto& folder : kFolders) pieces.ReplaceAll(folder.token, *folder.value);

  // Without a job, a record of defaults stands in, which spares a null test at each token below.
  static const PKGJOB kNoJob;
  const PKGJOB& job = m_pJob != nullptr ? *m_pJob : kNoJob;
  // Tokens guarded by an empty() test stay in the text when the job has no value, while the
  // unguarded ones vanish: an empty address leaves "<ip>" standing, an empty driver name removes
  // "<DriverName>".
  if (!job.wszSourcePath.empty()) pieces.ReplaceAll(u"<MainSource>", job.wszSourcePath);
  pieces.ReplaceAll(u"<UseModelKey>", job.bUseModelKey != 0 ? u"yes" : u"no");
  if (!job.wszModelKey.empty()) pieces.ReplaceAll(u"<ModelKey>", job.wszModelKey);
  if (!job.wszIpAddress.empty()) pieces.ReplaceAll(u"<ip>", job.wszIpAddress);
  if (!job.wszTargetPath.empty()) pieces.ReplaceAll(u"<DefaultTarget>", job.wszTargetPath);
  pieces.ReplaceAll(u"<DriverName>", job.wszDriverName);
  pieces.ReplaceAll(u"<PrinterName>", job.wszPrinterName);
  pieces.ReplaceAll(u"<FaxDriverName>", job.wszFaxDriverName);
  // ReplaceAll would accept the first hit in any case, so this test keeps a text holding only
  // "<language>" unchanged.
  if (pieces.ContainsExactly(u"<Language>")) pieces.ReplaceAll(u"<Language>", LanguageName(job.dwLanguageID));
  if (pieces.ContainsExactly(u"<UiLanguage>")) {
    pieces.ReplaceAll(u"<UiLanguage>", LanguageName(job.dwUiLanguageID));
  }
  // The region is read only for a text that asks for it.
  if (UserGeoIdExported(m_pApi) && pieces.Contains(u"<GeoID>")) {
    const std::string geo = std::to_string(ReadSystemInfo().geo_id);
    // The number holds only ASCII characters, so widening it char by char gives correct UTF-16.
    pieces.ReplaceAll(u"<GeoID>", std::u16string(geo.begin(), geo.end()));
  }
  text = pieces.Joined();
  // The limit applies to the expanded text: with the default of 1023, a result of 1030 characters
  // loses its last 7, and the return value does not tell.
  if (text.size() > capacity) text.resize(capacity);
  return 0;
}

}  // namespace zr::installer::engine
