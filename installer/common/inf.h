// INF: one setup information file opened through the Setup API, with the installer's lookup rule
// for platform-specific sections: a section is tried with every second decoration of the file's
// first [Manufacturer] line, then with fixed platform suffixes, then plain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/common/qvapi.h"
#include "platform/setupapi/setupapi.h"

namespace zr::installer {

class INF {
 public:
  static constexpr int32_t kPlatformX64 = 2;
  static constexpr int32_t kPlatformIa64 = 3;
  static constexpr size_t kMaxDecoration = 126;

  // Copies the path (260 characters at most) and the platform (2 x64, 3 IA-64, else x86), then
  // opens the file.
  INF(std::u16string_view path, int32_t platform);
  ~INF();
  INF(const INF&) = delete;
  INF& operator=(const INF&) = delete;

  // Opens the file (a path ending in "in2" that does not open is tried with "inf") and collects the
  // decorations.
  void Open();
  void Close();
  void GetDecorations();
  // [Version] Class, kept and returned; empty when absent or no file is open.
  const std::u16string& GetClass();

  // The forms of a section in the order they are tried.
  std::vector<std::u16string> SectionForms(std::u16string_view section) const;
  // Line count of the first form that exists, else of the section itself (-1 when missing).
  int32_t GetLineCount(std::u16string_view section) const;
  // The first form that has the line.
  bool GetLineByIndex(std::u16string_view section, uint32_t index, INFCONTEXT* context) const;
  // The first form that has a line with the key (any line when `key` is null).
  bool FindFirstLine(std::u16string_view section, const char16_t* key, INFCONTEXT* context) const;
  // The same three for the section under this very name, none of its other forms: a section whose
  // form the install chose and recorded is read as the install read it.
  int32_t GetNamedLineCount(std::u16string_view section) const;
  bool GetNamedLineByIndex(std::u16string_view section, uint32_t index, INFCONTEXT* context) const;
  bool FindNamedFirstLine(std::u16string_view section, const char16_t* key, INFCONTEXT* context) const;
  bool GetIntField(const INFCONTEXT* context, uint32_t field, int32_t* value) const;
  bool GetStringField(const INFCONTEXT* context, uint32_t field, char16_t* buffer, uint32_t size,
                      uint32_t* required) const;
  // The field as text, cut to `limit` characters; false when it does not exist.
  bool GetStringField(const INFCONTEXT* context, uint32_t field, std::u16string* out, size_t limit = 259) const;
  bool OpenAppendInf(std::u16string_view path, uint32_t* error_line);

  bool is_open() const { return handle_ != nullptr; }
  const std::u16string& path() const { return path_; }
  const std::vector<std::u16string>& decorations() const { return decorations_; }

 private:
  std::unique_ptr<QVAPI> api_;
  std::u16string path_;
  int32_t platform_ = 0;
  HINF handle_ = nullptr;
  std::u16string class_;
  std::vector<std::u16string> decorations_;
};

}  // namespace zr::installer
