/*
 * Expands placeholders in a path and tells whether a path starts from a root. The expansion
 * fetches the machine's folders first, then replaces one token after another in the caller's
 * string and cuts the result last. Because the tokens are handled in turn, their order affects the
 * result.
 */
#include "installer/uninstall/removal/placeholders.h"

#include "installer/common/language_names.h"
#include "installer/common/qvapi.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

constexpr size_t kTextChars = 259;

// Every occurrence, found without regard to case; the replacement is not searched again.
void ReplaceEveryNoCase(std::u16string& text, std::u16string_view token, std::u16string_view replacement) {
  if (token.empty()) return;
  for (size_t at = 0; at + token.size() <= text.size();) {
    if (EqualsNoCase(std::u16string_view(text).substr(at, token.size()), token)) {
      text.replace(at, token.size(), replacement);
      // Skips what was just inserted; a value containing its own token would otherwise be replaced
      // without end.
      at += replacement.size();
    } else {
      ++at;
    }
  }
}

}  // namespace

const char16_t* UninstallLanguageName(int language) {
  return installer::LanguageName(static_cast<uint32_t>(language)).data();
}

int ExpandUninstallPlaceholders(std::u16string* text, int language, const PlaceholderValues& values) {
  if (text == nullptr) return 0;
  const installer::QVAPI api;
  std::u16string program_files, start_menu;
  installer::QVAPI::GetProgramFilesDir(&program_files, 260, false);
  installer::QVAPI::GetCommonProgramsDir(&start_menu);
  ReplaceEveryNoCase(*text, u"<Language>", UninstallLanguageName(language));
  ReplaceEveryNoCase(*text, u"<ProgramFiles>", program_files);
  ReplaceEveryNoCase(*text, u"<StartMenu>", start_menu);
  if (!values.model_key.empty()) ReplaceEveryNoCase(*text, u"<ModelKey>", values.model_key);
  ReplaceEveryNoCase(*text, u"<WindowsDir>", api.windows_folder);
  ReplaceEveryNoCase(*text, u"<SystemDir>", api.system_folder);
  // An inserted value can still be expanded by a later line: "<MainLink>" inside main_target is
  // replaced, but "<MainTarget>" inside main_link stays as text.
  ReplaceEveryNoCase(*text, u"<MainTarget>", values.main_target);
  ReplaceEveryNoCase(*text, u"<MainLink>", values.main_link);
  ReplaceEveryNoCase(*text, u"<VolumeLabel>", values.volume_label);
  if (text->size() > kTextChars) text->resize(kTextChars);
  return 0;
}

bool IsAbsoluteWindowsPath(std::u16string_view path) {
  const bool drive = path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
                     path[1] == u':' && path[2] == u'\\';
  // The third character must begin a server name, so "\\\" is refused. The drive test likewise
  // refuses "C:file", which depends on the drive's current folder.
  const bool unc = path.size() >= 3 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'\\';
  return drive || unc;
}

}  // namespace zr::sweeper
