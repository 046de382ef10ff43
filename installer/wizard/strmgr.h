// STRMGR: the wizards' string manager. It registers one string table per language, chooses the
// user-interface language, loads a table when its language is first used, returns texts by id,
// sets them into windows and makes the fonts that suit each language (kept in a cache).
//
// One manager lives for the whole run of a program. Worker threads read it too, so one mutex
// guards table loading, the current language and the font cache. Texts are outside input: whoever
// formats one uses the layer's safe formatter (platform/text/safe_format.h), never printf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/resource/resource_bundle.h"
#include "platform/window/window_types.h"

namespace zr::wizard {

inline constexpr size_t kMaxLanguages = 127;
inline constexpr size_t kMaxCachedFonts = 256;
inline constexpr size_t kMaxStringChars = 1023;
inline constexpr size_t kMaxConvertChars = 4092;

// GetDefaultLanguage's flags.
inline constexpr uint32_t kLanguageFromSystem = 0x1;
inline constexpr uint32_t kLanguageLowByte = 0x10;
inline constexpr uint32_t kLanguageFromNation = 0x100;

// Font style flags of CreateFont.
inline constexpr uint32_t kFontItalic = 1;
inline constexpr uint32_t kFontUnderline = 2;
inline constexpr uint32_t kFontStrikeOut = 4;

inline constexpr uint32_t kTableRaw = 0;  // source kinds
inline constexpr uint32_t kTableZip = 1;

// Texts the frame itself uses.
inline constexpr uint32_t kStrBack = 1004;
inline constexpr uint32_t kStrNext = 1005;
inline constexpr uint32_t kStrCancel = 1006;
inline constexpr uint32_t kStrFinish = 1007;
inline constexpr uint32_t kStrUninstallTitle = 2053;
inline constexpr uint32_t kStrUninstallCancel = 2054;
inline constexpr uint32_t kStrInstallTitle = 2050;
inline constexpr uint32_t kStrInstallCancel = 2051;

class STRMGR {
 public:
  // `flags` are GetDefaultLanguage's; the Windows 9x flag comes from the machine's version.
  explicit STRMGR(uint32_t flags = 0);
  ~STRMGR();
  STRMGR(const STRMGR&) = delete;
  STRMGR& operator=(const STRMGR&) = delete;

  // Registers a table (not loaded yet); returns the number of languages, unchanged when full.
  int AddLanguage(ResourceModule module, uint32_t language, uint32_t resource_id, const char16_t* file_path,
                  uint32_t source_kind);
  int AddLanguageResource(ResourceModule module, uint32_t language, uint32_t resource_id, uint32_t source_kind);
  int AddLanguageFile(ResourceModule module, uint32_t language, const char16_t* file_path, uint32_t source_kind);

  // Makes a language current (falling back as FindLanguage does) and loads its table; returns the
  // code page now current. A language whose table cannot be loaded (a package that registers it
  // but ships no table for it) is shown in English, else in the first table that loads, and that
  // language becomes current: current_language() says which language the texts are in.
  uint32_t SetLanguage(uint32_t language);
  // The record of a language, else of English, else the first (changing the current language to
  // the one found); -1 when none is registered.
  int FindLanguage(uint32_t language);
  // Loads the table of a language; false when it stays unloaded.
  bool LoadTable(uint32_t language);
  uint32_t GetDefaultLanguage(uint32_t flags);
  // The nation's language as four hex digits into `out` (cut to `size` - 1); false when the system
  // has no GetUserGeoID ("0409" then).
  bool GetUserGeoLanguage(char* out, size_t size);

  // The text of an id in the current language: at most 1023 characters and never more than
  // `size` - 1; null (buffer untouched) when absent. A language without a loadable table is
  // looked up in English (or the first table that loads), as SetLanguage falls back.
  char16_t* GetString(uint32_t id, char16_t* buffer, size_t size);
  char* GetNarrowString(uint32_t id, char* buffer, size_t size);
  // The text in a given language, at most n - 1 units; false when absent.
  bool GetStringW(uint32_t id, uint32_t language, char16_t* buffer, size_t n);
  bool GetStringA(uint32_t id, uint32_t language, char* buffer, size_t n);
  // The text of an id in the current language (nothing when absent).
  std::optional<std::u16string> Text(uint32_t id);

  bool SetWindowText(uint32_t id, WindowHandle window, GdiObject font = 0);
  bool SetDlgItemText(WindowHandle dialog, uint32_t id, uint32_t control_id, GdiObject font = 0);
  struct ItemText {
    uint32_t control_id;
    uint32_t string_id;
  };
  int SetDlgItemTexts(WindowHandle dialog, const ItemText* items, int count, GdiObject font = 0);
  bool SetDlgItemTextBold(WindowHandle dialog, uint32_t id, uint32_t control_id, int point_size);
  bool SetItemText(WindowHandle dialog, const char16_t* text, uint32_t control_id, GdiObject font = 0);
  bool SetItemTextBold(WindowHandle dialog, const char16_t* text, uint32_t control_id, int point_size);
  GdiObject CreateFont(uint32_t language, int point_size, int weight, uint32_t style);
  int MessageBox(WindowHandle window, uint32_t text_id, uint32_t caption_id, uint32_t type);

  // MultiByteToWideChar / WideCharToMultiByte of at most 4092 characters; code page 0 is the
  // current one. Returns the characters written; the output is always terminated.
  int ToWide(char16_t* out, size_t out_size, const char* in, uint32_t code_page);
  int ToNarrow(char* out, size_t out_size, const char16_t* in, uint32_t code_page);

  static uint32_t GetCodePage(uint32_t language);
  static uint32_t ParseHex(const char* text);
  void FreeAll();

  void SetDefaultFonts(GdiObject normal, GdiObject bold);
  GdiObject default_font() const { return default_font_; }
  GdiObject default_bold_font() const { return default_bold_font_; }
  uint32_t current_language();
  uint32_t current_code_page();
  bool win9x() const { return win9x_; }
  // The face a language's fonts use (for tests and callers that draw text themselves).
  std::u16string FaceOf(uint32_t language);

 private:
  struct Language {
    ResourceModule module = 0;
    uint32_t id = 0;
    uint32_t code_page = 1252;
    uint32_t resource_id = 0;
    bool utf16 = false;
    bool loaded = false;
    bool unavailable = false;  // its table could not be loaded; a fallback serves its texts
    std::vector<uint8_t> table;
    std::u16string face;
    std::string narrow_face;
    uint8_t char_set = 1;
    int point_size = 8;
    std::u16string file_path;
    uint32_t source_kind = kTableRaw;
  };
  struct CachedFont {
    uint32_t language;
    int point_size;
    int weight;
    uint32_t style;
    GdiObject font;
  };

  int FindLocked(uint32_t language);
  bool LoadLocked(uint32_t language);
  bool LoadRecordLocked(size_t index);
  int ServingLocked(uint32_t language);
  bool LoadedLocked(size_t index);
  std::optional<std::u16string> TextW(uint32_t id, uint32_t language);
  std::optional<std::string> TextA(uint32_t id, uint32_t language);
  bool SetText(WindowHandle window, std::optional<std::u16string> text, GdiObject font);

  std::recursive_mutex mutex_;
  bool win9x_ = false;
  uint32_t current_language_ = kDefaultLanguage;
  uint32_t current_code_page_ = 1252;
  uint32_t fallback_language_ = 9;
  std::vector<Language> languages_;
  std::vector<CachedFont> fonts_;
  GdiObject default_font_ = 0;
  GdiObject default_bold_font_ = 0;
  std::vector<std::u16string> face_names_;  // installed faces; nothing fills it

  static constexpr uint32_t kDefaultLanguage = 9;
};

}  // namespace zr::wizard
