// Profile (INI) files read and written key by key, with the rules of the Windows profile
// functions: section and key names compare without regard to case; a value is trimmed of blanks
// and tabs and loses one pair of matching quotes (' or ") around it; lines starting with ';' are
// comments; the first of two sections of one name is the one used; a missing file or section reads
// as the default. Files starting with the bytes FF FE are UTF-16LE and stay so when written; others
// are ANSI (the machine's code page). A file name without a folder lives in C:\Windows.
//
// Writes replace the whole file at once, so a reader in another process sees the file before or
// after a write, never half of it. Writers of a machine take turns across processes, so that no
// change of another is lost; a writer kept waiting past a bounded time fails with
// ERROR_SHARING_VIOLATION. They fail with ERROR_PATH_NOT_FOUND when the folder is missing and with
// ERROR_ACCESS_DENIED when the file's name is a link or a folder; a file that is there but cannot
// be read fails the write with that error rather than being taken for an empty one.
//
// Every call reads the file once, in one pass, unless this process read the same file before and
// it has not changed since (the same device, inode, size and change and modification times, and a
// change that the file system's clock could not have told apart compared byte for byte): then the
// earlier read answers. A few files are kept so. A file larger than kMaxProfileFileBytes reads as
// missing, and a write into it fails with ERROR_NOT_ENOUGH_MEMORY.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint64_t kMaxProfileFileBytes = uint64_t{16} << 20;

// A profile file read once, for a caller that looks up many keys: the same answers as the
// functions below, from memory, each in time linear in its section.
class ZR_VISIBLE ProfileSnapshot {
 public:
  // False (and an empty snapshot) for a missing, unreadable or too large file.
  bool Read(std::u16string_view file);

  // The section names in file order, each once (the first spelling).
  const std::vector<std::u16string>& SectionNames() const;
  // The value of a key of the first section of that name; nothing when either is missing.
  std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view key) const;
  std::vector<std::u16string> KeyNames(std::u16string_view section) const;
  std::vector<std::u16string> SectionLines(std::u16string_view section) const;

  // The read and indexed form of a file, shared with the reads kept for later calls.
  struct Index;

 private:
  template <typename Visit>
  void ForEachEntry(std::u16string_view section, Visit&& visit) const;

  std::shared_ptr<const Index> index_;
};

// The value of a key, or `fallback` (without its trailing blanks) when the file, section or key is
// missing.
ZR_VISIBLE std::u16string ReadProfileString(std::u16string_view file, std::u16string_view section,
                                            std::u16string_view key, std::u16string_view fallback = u"");
// The value's leading decimal number (after blanks and a sign; "0x" for hexadecimal), or
// `fallback` when the key is missing. Text without digits reads as 0.
ZR_VISIBLE int32_t ReadProfileInt(std::u16string_view file, std::u16string_view section,
                                  std::u16string_view key, int32_t fallback);
// The section names of the file, in file order, each once.
ZR_VISIBLE std::vector<std::u16string> ReadProfileSectionNames(std::u16string_view file);
// The key names of the first section of that name, in file order.
ZR_VISIBLE std::vector<std::u16string> ReadProfileKeyNames(std::u16string_view file,
                                                           std::u16string_view section);
// The lines of the section as "key=value" (comments and blank lines left out).
ZR_VISIBLE std::vector<std::u16string> ReadProfileSection(std::u16string_view file,
                                                          std::u16string_view section);

// Writes one key; with no value the key is deleted; with no key the whole section is deleted.
// Creates the file and the section when needed. True on success, else false with the last error.
ZR_VISIBLE bool WriteProfileString(std::u16string_view file, std::u16string_view section,
                                   std::optional<std::u16string_view> key,
                                   std::optional<std::u16string_view> value);
// Replaces the whole contents of a section by the given "key=value" lines.
ZR_VISIBLE bool WriteProfileSection(std::u16string_view file, std::u16string_view section,
                                    const std::vector<std::u16string>& lines);

}  // namespace zr
