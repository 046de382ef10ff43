// Setup: starts the disc's autorun program when there is one; otherwise, when "setup.ini" allows
// this Windows, the installer front end with Setup's own arguments; else tells the user that the
// system is not supported. Every file is taken from Setup's own folder, never the current one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr::setup {

inline constexpr char16_t kAutorunProgram[] = u"Setup\\Auto32\\Auto32.exe";
inline constexpr char16_t kVistaFrontEnd[] = u"ZrInstallVista.exe";
inline constexpr char16_t kFrontEnd[] = u"ZrInstall.exe";
inline constexpr char16_t kNotSupportedText[] = u"This operating system is not supported.";
inline constexpr char16_t kNotSupportedCaption[] = u"Setup";

// Runs the launcher from `own_folder` (a Windows path, with or without a trailing backslash);
// `arguments` go to the front end as they are. The exit code: always 0.
int RunSetup(std::u16string_view own_folder, const std::vector<std::u16string>& arguments);

}  // namespace zr::setup
