/*
 * Installs the fonts a package brings and removes them again. InstallModule takes a snapshot of
 * the installed TrueType faces, walks the numbered entries of a font list and, for each face not
 * in the snapshot, copies the file, records it, registers it and loads it, in that order. The
 * CopyFonts handler calls it once per list file. RemoveRecordedFonts shares no object with that
 * path: the two meet only in the removal records under kFontRecordsRoot and kFontRecordsKey, so
 * both must keep using the same pair.
 */
#include "installer/engine/script/font_verbs.h"

#include <cstdio>
#include <memory>

#include "installer/common/debug_log.h"
#include "installer/common/ini_file.h"
#include "installer/common/uninstinfo.h"
#include "installer/engine/include/caller_report.h"
#include "installer/engine/script/dead_temporaries.h"
#include "installer/engine/script/file_verbs.h"
#include "installer/engine/script/verb_lines.h"
#include "platform/base/win_error.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/window/message_window.h"

namespace zr::installer::engine {
namespace {

// Builds a list key such as "FontFile" and 3 into "FontFile3"; snprintf cuts anything longer than
// 31 characters.
std::u16string Numbered(const char* key, int n) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s%d", key, n);
  return Utf8ToUtf16(text);
}

const bool kRegistered = RegisterVerbHandler(u"CopyFonts", &ProcessSectionCopyFonts);

}  // namespace

// The name is appended to both the list's folder and the Fonts folder, so a separator or drive
// colon would make either path lead elsewhere. The last test refuses ".." anywhere, so "a..ttf" is
// turned down as well.
bool IsPlainFontFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  if (name.find_first_of(u"\\/:") != std::u16string_view::npos) return false;
  return name.find(u"..") == std::u16string_view::npos;
}

VHFONTINST::VHFONTINST(const QVAPI* api, WindowHandle caller, bool simulation)
    : api_(api), caller_(caller), simulation_(simulation) {
  DebugLogW(u"VHFONTINST::VHFONTINST\n");
}

VHFONTINST::~VHFONTINST() { DebugLogW(u"VHFONTINST::~VHFONTINST\n"); }

bool VHFONTINST::EnumFont(const LogFont& font, uint32_t font_type) {
  // A full table still returns true, so the enumeration runs to its end and further faces are
  // dropped. A face present only as a non-TrueType font does not count as installed.
  if ((font_type & kTrueTypeFontType) == 0 || faces_.size() >= kMaxFonts) return true;
  // The length is bounded as well as NUL-terminated, so a name that fills all 31 characters is not
  // read past.
  size_t length = 0;
  while (length < kFaceChars && font.face_name[length] != 0) ++length;
  faces_.emplace_back(font.face_name, length);
  DebugLogW(u"EnumFont - [%s]\n", faces_.back().c_str());
  return true;
}

void VHFONTINST::LoadInstalledFonts() {
  faces_.clear();
  const DcHandle screen = GetDC(0);
  // A face reported in both passes, or for several character sets, is stored more than once. That
  // does not disturb the lookup, but each copy uses up one of the kMaxFonts places.
  for (uint8_t char_set : {kDefaultCharset, kAnsiCharset}) {
    LogFont filter;
    filter.char_set = char_set;
    EnumFontFamiliesExW(screen, filter,
                        [this](const LogFont& font, const TextMetrics&, uint32_t type) { return EnumFont(font, type); });
  }
  ReleaseDC(0, screen);
}

// Only the face decides; `file` serves the trace line alone.
bool VHFONTINST::IsFontExist(std::u16string_view face, std::u16string_view file) const {
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (EqualsNoCase(faces_[i], face)) {
      DebugLogW(u"IsFontExist - [%d] Name [%s] File [%s]\n", static_cast<int>(i), std::u16string(face).c_str(),
                std::u16string(file).c_str());
      return true;
    }
  }
  return false;
}

int VHFONTINST::InstallModule(std::u16string_view list_file) {
  const std::u16string list(list_file);
  DebugLogW(u"InstallModule [%s]\n", list.c_str());
  std::unique_ptr<UNINSTINFO> records;
  // In simulation `records` stays null; the loop below must therefore leave each entry before it
  // reaches AddUninstInfo.
  if (!simulation_) records = std::make_unique<UNINSTINFO>(nullptr, kFontRecordsKey, kFontRecordsRoot);
  INIFILE ini(list, 0);
  std::u16string source_folder;
  QVAPI::SplitPath(list, &source_folder, nullptr);
  const std::u16string fonts_folder = api_->windows_folder + u"\\Fonts";
  if (!simulation_) RemoveDeadTemporaries(fonts_folder);
  LoadInstalledFonts();
  std::u16string file, face;
  // The first number lacking either key ends the list: with entries 1, 2 and 4, entry 4 is not
  // read.
  for (int n = 1; ini.GetValue(u"Fonts", Numbered("FontFile", n), &file) &&
                  ini.GetValue(u"Fonts", Numbered("FontName", n), &face);
       ++n) {
    if (IsFontExist(face, file)) continue;
    if (!IsPlainFontFileName(file)) {
      DebugLogW(u"Font file [%s] is no plain name of the list's folder, skipped\n", file.c_str());
      continue;
    }
    const std::u16string source = source_folder + u"\\" + file;
    const std::u16string target = fonts_folder + u"\\" + file;
    if (simulation_) {
      ReportSimulatedStep(caller_);
      continue;
    }
    DebugLogW(u"Copy Font File\n Src [%s]\n Dst [%s]\n", source.c_str(), target.c_str());
    // Cleared so that the code traced after the copy is not left over from an earlier call.
    SetLastError(ERROR_SUCCESS);
    const bool copied = api_->CopyFile(source, target, false, false) != 0;
    DebugLogW(u"CopyFile Error[%d]\n", static_cast<int>(GetLastError()));
    if (!copied) continue;  // a font that is not there is neither registered, loaded nor recorded
    // Recorded before it is registered: once the face is in the Fonts key the next run takes it for
    // installed and skips it, so a run killed between the two would leave a font no removal knows.
    records->AddUninstInfo(UNINSTINFO::kFile, target.c_str(), 0, nullptr);
    // A value's record is the key path and the value name joined by a backslash; the name must be
    // the same face that SetString uses below.
    records->AddUninstInfo(UNINSTINFO::kRegValue, (std::u16string(kFontsKey) + u"\\" + face).c_str(), 0, nullptr);
    if (api_->os_code > QVAPI::kOs2003) {
      RegKey key;
      if (RegKey(RegRoot::kLocalMachine).Create(kFontsKey, kKeyAllAccess | kKeyWow64_64Key, &key) == 0) {
        key.SetString(face, target);
      }
    }
    AddFontResourceW(target);
  }
  // Sent once after the whole list, and posted rather than sent so that an unresponsive window
  // cannot hold up the installation.
  if (!simulation_) PostBroadcastMessage(WM_FONTCHANGE, 0, 0);
  Clear();
  return 0;
}

int ProcessSectionCopyFonts(PkgInst& inst, const std::u16string& section) {
  if (!inst.m_pIni || inst.m_pJob == nullptr) return 0;
  const std::u16string source = SectionSourceFolder(inst, section);
  // Built without the simulation flag, because a simulated run never gets as far as InstallModule:
  // it reports one step per list file, not one per font.
  VHFONTINST fonts(inst.m_pApi);
  for (const std::u16string& text : SectionLines(inst, section)) {
    const std::vector<std::u16string> f = SplitFields(text, u"=,");
    if (FieldAt(f, 0).empty()) continue;
    const std::u16string path = source + u"\\" + f[0];
    if (inst.Simulating()) {
      inst.ReportSimulatedStep();
      continue;
    }
    inst.ReportText(kKindFileCopied, -1, path);
    DebugLogW(u"Font INI [%s]\n", path.c_str());
    fonts.InstallModule(path);
    // The status is 0 whatever happened to the single fonts, since InstallModule returns 0 in each
    // case.
    inst.ReportText(kKindFileCopied, 0, path);
    PostBroadcastMessage(WM_FONTCHANGE, 0, 0);
  }
  return 0;
}

void RemoveRecordedFonts(WindowHandle caller, bool simulation) {
  if (simulation) {
    RegKey files;
    // The simulated pass only counts the values under "Files" and deletes nothing; if the key
    // cannot be opened, no step is reported.
    const std::u16string key = std::u16string(kFontRecordsRoot) + u"\\" + kFontRecordsKey + u"\\Files";
    if (RegKey(RegRoot::kLocalMachine).Open(key, kKeyRead | kKeyWow64_64Key, &files) != ERROR_SUCCESS) return;
    std::u16string name;
    for (uint32_t i = 0; files.EnumValue(i, &name) == ERROR_SUCCESS; ++i) ReportSimulatedStep(caller);
    return;
  }
  // The records unload each font file before they delete it.
  UNINSTINFO records(nullptr, kFontRecordsKey, kFontRecordsRoot);
  records.UninstallItems(UNINSTINFO::kFile);
  records.UninstallItems(UNINSTINFO::kFolder);
  records.UninstallItems(UNINSTINFO::kRegValue);
}

}  // namespace zr::installer::engine
