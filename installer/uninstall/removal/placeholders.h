// The uninstaller's placeholders in paths read from package records and OraRm.ini.
#pragma once

#include <string>

namespace zr::sweeper {

// What the placeholders stand for beyond the machine's own folders.
struct PlaceholderValues {
  std::u16string model_key;
  std::u16string main_target;
  std::u16string main_link;
  std::u16string volume_label;
};

// The word "<Language>" stands for: "German" for 7, "ChineseSimp" for 192 ..., "English" otherwise.
const char16_t* UninstallLanguageName(int language);

// Replaces, without regard to case and everywhere in the text, "<Language>", "<ProgramFiles>",
// "<StartMenu>", "<ModelKey>" (only when the model key is set), "<WindowsDir>", "<SystemDir>",
// "<MainTarget>", "<MainLink>" and "<VolumeLabel>", in this order; the result keeps at most 259
// characters. Returns 0.
int ExpandUninstallPlaceholders(std::u16string* text, int language, const PlaceholderValues& values);

// Whether a Windows path names a place from a root: "C:\..." or "\\server\share\...".
bool IsAbsoluteWindowsPath(std::u16string_view path);

}  // namespace zr::sweeper
