// INIFILE: the installer's reader of package scripts, string files and settings files. The whole
// file (ANSI or UTF-16) is split into sections and entries once; a lookup then tries the section
// under its names decorated for the user's region, the Windows generation, the processor and the
// language, from the most to the least specific, and replaces "%name%" placeholders from the
// string tables ("StringTable" string files, "Strings", "Strings.u").
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zr::installer {

struct INIENTRY {
  std::u16string key;
  std::u16string value;
  char16_t separator = 0;  // '=', ',', ' ' or 0
  std::u16string raw_line;
};

struct INISECTION {
  std::u16string name;  // as written between the brackets
};

// Which copy of the reader: the common one, or Setup's older one (no region step; the Windows
// step knows .nt6, .nt4/.nt5, .nt; any failure moves on, also for lines).
enum class IniFlavor { kStandard, kSetup };

class INIFILE {
 public:
  static constexpr size_t kMaxLine = 4095;
  static constexpr size_t kMaxName = 259;
  static constexpr size_t kMaxStringName = 31;
  static constexpr size_t kMaxStringValue = 511;
  static constexpr size_t kMaxStrings = 256;
  static constexpr size_t kMaxFieldText = 1023;
  static constexpr size_t kMinFileSize = 30;

  // Loads and parses the file at a Windows path; a UI language of 0 takes the install language.
  INIFILE(std::u16string_view path, uint32_t install_language, uint32_t ui_language = 0,
          IniFlavor flavor = IniFlavor::kStandard);
  // The narrow-path form (the path in the ANSI code page).
  INIFILE(const char* path, uint32_t install_language, uint32_t ui_language = 0,
          IniFlavor flavor = IniFlavor::kStandard);
  // Parses an image in memory (a resource); string files of its "StringTable" are not read, as
  // the image has no folder.
  static std::unique_ptr<INIFILE> FromMemory(std::string_view bytes, uint32_t install_language,
                                             uint32_t ui_language = 0, IniFlavor flavor = IniFlavor::kStandard);
  ~INIFILE();
  INIFILE(const INIFILE&) = delete;
  INIFILE& operator=(const INIFILE&) = delete;

  // The value of the first `key` in the section as decorated; language 0 is the install language.
  // `out` is emptied once a candidate section exists and left alone when none does.
  bool GetValue(std::u16string_view section, std::u16string_view key, std::u16string* out, uint32_t language = 0);
  // The raw line `index` (from 0) of the section as decorated.
  bool GetLine(std::u16string_view section, int32_t index, std::u16string* out, uint32_t language = 0);
  // Field 0 the key itself, field n the n-th item of the value. `out` is written only on success.
  bool GetValueField(std::u16string_view section, std::u16string_view key, int32_t field, std::u16string* out);
  // Field 0 the line's key, field n the n-th item after it. `out` is emptied first.
  bool GetLineField(std::u16string_view section, int32_t index, int32_t field, std::u16string* out);
  // Narrow forms, used for "StringTable".
  bool GetLineA(std::u16string_view section, int32_t index, std::string* out, uint32_t language = 0);
  bool GetLineFieldA(std::u16string_view section, int32_t index, int32_t field, std::string* out);

  // The code page of a language's primary language byte (0: the install language).
  uint32_t GetCodePage(uint32_t language) const;
  // Fills the string table again: the string files of "StringTable", then "Strings" and
  // "Strings.u". The constructor has done this already.
  void LoadStrings();
  void Parse();
  // 0 found, 1 no such key, 2 no such line, 3 no such section (or it has no entries). `index`
  // -1 looks the key up.
  int FindInSection(std::u16string_view section, std::u16string_view key, int32_t index, std::u16string* out) const;

  // Reads the file; false (and a log line) when it cannot be read or is too small.
  bool LoadIniFileW(std::u16string_view path);
  bool LoadIniFileA(const char* path);
  // True when the file's first two bytes are each 0xFE or 0xFF.
  static bool IsIniUnicodeA(const char* path);

  static std::string NarrowFromWide(std::u16string_view text, uint32_t code_page);
  static std::u16string WideFromNarrow(std::string_view text, uint32_t code_page);

  const std::vector<INISECTION>& sections() const { return sections_; }
  bool unicode() const { return unicode_; }
  size_t string_count() const { return strings_.size(); }
  const std::u16string& folder() const { return folder_; }

 private:
  struct Lookup;
  INIFILE(std::u16string_view path, bool narrow_path, uint32_t install_language, uint32_t ui_language,
          IniFlavor flavor, std::set<std::u16string>* loading);
  INIFILE(uint32_t install_language, uint32_t ui_language, IniFlavor flavor);
  void Construct(std::u16string_view path, bool narrow_path, std::set<std::u16string>* loading);
  void ReadSystem();
  // Loads the string files named in "StringTable" (not those in `files`, which are being loaded),
  // then "Strings" and "Strings.u".
  void LoadStringFiles(std::set<std::u16string>* files);
  static std::u16string FileIdentity(std::u16string_view path);
  bool Load(std::u16string_view path, bool narrow_path);
  bool Decorated(Lookup& lookup, std::u16string_view section);
  // A decorated lookup into `out`: emptied once a candidate section exists, else left alone.
  bool Run(Lookup& lookup, std::u16string_view section, std::u16string* out);
  // GetLineField and GetLineFieldA: the line looked up with the wide or the narrow rules.
  bool LineField(std::u16string_view section, int32_t index, int32_t field, bool narrow, std::u16string* out);
  int TryRegion(Lookup& lookup, const std::u16string& name);
  int TryOs(Lookup& lookup, const std::u16string& name);
  int TryPlatform(Lookup& lookup, const std::u16string& name);
  int TryLanguage(Lookup& lookup, const std::u16string& name);
  int TryOne(Lookup& lookup, const std::u16string& name);
  // Whether some section's name starts with `prefix` (case ignored): the decorated lookup skips
  // the names it would build on a prefix no section has.
  bool AnySectionStartsWith(const std::u16string& prefix) const;
  void ReplacePlaceholders(std::u16string* text) const;
  void AddStrings(std::u16string_view section, uint32_t language);

  std::string image_;  // the file's bytes
  bool unicode_ = false;
  bool win9x_ = false;
  bool narrow_path_ = false;
  int32_t os_code_ = 0;
  bool server_ = false;
  int region_ = 0;
  int architecture_ = 0;
  uint32_t install_language_ = 0;
  uint32_t ui_language_ = 0;
  IniFlavor flavor_ = IniFlavor::kStandard;
  bool raw_values_ = false;
  std::u16string path_;  // empty for an image from memory
  std::u16string folder_;
  std::vector<std::pair<std::u16string, std::u16string>> strings_;
  std::vector<INISECTION> sections_;
  // Upper-cased name -> the entries of every section of that name, in file order.
  std::unordered_map<std::u16string, std::vector<INIENTRY>> entries_;
  std::vector<std::u16string> upper_names_;  // the keys of entries_, sorted
};

}  // namespace zr::installer
