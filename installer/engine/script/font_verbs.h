// Fonts that come with a package: VHFONTINST copies the fonts of a font list file that Windows
// does not have yet into the Fonts folder, registers and loads them and records them for removal;
// the CopyFonts verb and the FONTS request run it, and FONTS without a list removes what it recorded.
//
// Font list file: [Fonts] FontFile1 = name.ttf, FontName1 = Face Name, FontFile2 ... (numbered from
// 1 without gaps). A font file name is a plain name in the list's folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common/qvapi.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/gdi/gdi_types.h"

namespace zr::installer::engine {

inline constexpr char16_t kFontRecordsKey[] = u"VhInst32\\FONTS";
inline constexpr char16_t kFontRecordsRoot[] = u"SOFTWARE\\Oramek Sulve";
inline constexpr char16_t kFontsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

class VHFONTINST {
 public:
  static constexpr size_t kMaxFonts = 1024;
  static constexpr size_t kFaceChars = 31;

  // In simulation every font that would be installed sends WM_PKG_SIMSTEP to `caller` instead.
  explicit VHFONTINST(const QVAPI* api, WindowHandle caller = 0, bool simulation = false);
  ~VHFONTINST();
  VHFONTINST(const VHFONTINST&) = delete;
  VHFONTINST& operator=(const VHFONTINST&) = delete;

  // Installs the fonts of one list file; 0.
  int InstallModule(std::u16string_view list_file);
  // Fills the table of installed TrueType faces (at most 1024) from the screen's fonts.
  void LoadInstalledFonts();
  // One font of the enumeration: a TrueType face is added while there is room. Always true (go on).
  bool EnumFont(const LogFont& font, uint32_t font_type);
  // Whether the face is in the table, compared without regard to case.
  bool IsFontExist(std::u16string_view face, std::u16string_view file) const;
  void Clear() { faces_.clear(); }

  size_t count() const { return faces_.size(); }

 private:
  const QVAPI* api_;
  WindowHandle caller_;
  bool simulation_;
  std::vector<std::u16string> faces_;
};

// The CopyFonts verb: each line names a font list file in the section's source folder.
int ProcessSectionCopyFonts(PkgInst& inst, const std::u16string& section);

// Removes the fonts FONTS and CopyFonts recorded: files (unloaded first), folders, then the values.
// In simulation every recorded font file sends WM_PKG_SIMSTEP to `caller` instead.
void RemoveRecordedFonts(WindowHandle caller = 0, bool simulation = false);

// Whether a list's file name is a plain name of its folder (no separator, drive, ':' or "..").
bool IsPlainFontFileName(std::u16string_view name);

}  // namespace zr::installer::engine
