// The Setup API stand-in: setup information (INF) files and cabinet iteration.
//
// INF files: ANSI in the machine's code page, or UTF-16LE with a byte-order mark. A file is a list
// of sections ("[name]", compared without case, at most 255 characters; a section written twice,
// also across appended files, reads as one) holding lines "key = field1, field2, ..." (the key is
// optional). Fields are trimmed, empty ones kept; ';' starts a comment outside quotes; a '\' at
// the end of a line outside quotes continues it on the next; double quotes keep blanks, commas,
// semicolons and a last backslash, and "" inside them is one quote. "%name%" is replaced from
// [Strings.<user language>], [Strings.<primary language>] or [Strings] of the same file, "%%" is
// '%', "%<DIRID>%" a folder (10, 11, 12, 17, 18, 20, 24, 16422); unknown names stay as written.
// A file needs a [Version] Signature of "$Windows NT$", "$Chicago$" or "$Windows 95$".
//
// Results follow the Setup API: false or null with the last error set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// Setup API error numbers (the application error range the Setup API uses).
inline constexpr uint32_t ERROR_EXPECTED_SECTION_NAME = 0xE0000000;
inline constexpr uint32_t ERROR_BAD_SECTION_NAME_LINE = 0xE0000001;
inline constexpr uint32_t ERROR_SECTION_NAME_TOO_LONG = 0xE0000002;
inline constexpr uint32_t ERROR_GENERAL_SYNTAX = 0xE0000003;
inline constexpr uint32_t ERROR_WRONG_INF_STYLE = 0xE0000100;
inline constexpr uint32_t ERROR_SECTION_NOT_FOUND = 0xE0000101;
inline constexpr uint32_t ERROR_LINE_NOT_FOUND = 0xE0000102;

inline constexpr uint32_t INF_STYLE_OLDNT = 0x1;
inline constexpr uint32_t INF_STYLE_WIN4 = 0x2;

// The longest field, and section name, a file may hold.
inline constexpr size_t kInfMaxField = 4096;
inline constexpr size_t kInfMaxSectionName = 255;
// The most fields one file may hold: every field costs memory of its own, even an empty one, so a
// file of nothing but commas is refused before it costs gigabytes. Real INFs stay far below.
inline constexpr size_t kInfMaxFields = size_t{1} << 21;
// A new section costs about as much memory as this many fields (its name, its entry in the index
// and its list of lines), and takes as much from the same budget: a file of nothing but section
// headers is refused after 262,144 of them.
inline constexpr size_t kInfSectionCost = 8;
// Strings substituted into a file's keys and fields may add at most kInfMaxGrowth characters for
// each character of the file, plus kInfGrowthFloor: a file that names a long string thousands of
// times is refused before it costs gigabytes, while real files grow far less.
inline constexpr size_t kInfMaxGrowth = 4;
inline constexpr size_t kInfGrowthFloor = size_t{1} << 20;

// Files larger than this are no setup information files.
inline constexpr size_t kMaxInfBytes = size_t{64} << 20;

// The whole of an INF file open for reading, as every road reads one (opening, copying, staging):
// ERROR_SUCCESS; ERROR_GENERAL_SYNTAX for a file past kMaxInfBytes (refused before it is read);
// ERROR_ACCESS_DENIED when it cannot be read.
ZR_VISIBLE uint32_t ReadInfBytes(int fd, std::string* bytes);

class InfFile;
using HINF = InfFile*;

// A position in an open INF: a line of a section.
struct INFCONTEXT {
  HINF inf = nullptr;
  HINF current_inf = nullptr;
  uint32_t section = 0;
  uint32_t line = 0;
};

// Opens an INF at a Windows path; a bare file name is looked for in "<Windows>\inf". Null on
// failure with the last error (ERROR_FILE_NOT_FOUND, ERROR_WRONG_INF_STYLE, a syntax error) and,
// for a syntax error, its line number (from 1) in `error_line`.
ZR_VISIBLE HINF SetupOpenInfFile(std::u16string_view path, std::u16string_view inf_class, uint32_t style,
                                 uint32_t* error_line);
// Reads another INF into an open one; its sections join those of the same name.
ZR_VISIBLE bool SetupOpenAppendInfFile(std::u16string_view path, HINF inf, uint32_t* error_line);
ZR_VISIBLE void SetupCloseInfFile(HINF inf);

// Lines of the section, -1 (ERROR_SECTION_NOT_FOUND) when it is missing.
ZR_VISIBLE int32_t SetupGetLineCount(HINF inf, std::u16string_view section);
ZR_VISIBLE bool SetupGetLineByIndex(HINF inf, std::u16string_view section, uint32_t index, INFCONTEXT* context);
// The first line of the section whose key equals `key` without case; any line when `key` is null.
ZR_VISIBLE bool SetupFindFirstLine(HINF inf, std::u16string_view section, const char16_t* key, INFCONTEXT* context);
// The next line after `context` in its section with that key (any line when null).
ZR_VISIBLE bool SetupFindNextMatchLine(const INFCONTEXT* context, const char16_t* key, INFCONTEXT* next);
ZR_VISIBLE bool SetupFindNextLine(const INFCONTEXT* context, INFCONTEXT* next);
// Fields after the key.
ZR_VISIBLE uint32_t SetupGetFieldCount(const INFCONTEXT* context);
// Field `index` (0 the key, empty for a line without one) into `buffer` of `size` characters; the
// size it needs, terminator included, through `required`. A null buffer only asks the size.
ZR_VISIBLE bool SetupGetStringField(const INFCONTEXT* context, uint32_t index, char16_t* buffer, uint32_t size,
                                    uint32_t* required);
// The field as a number: decimal, or hexadecimal after "0x"; ERROR_INVALID_DATA otherwise.
ZR_VISIBLE bool SetupGetIntField(const INFCONTEXT* context, uint32_t index, int32_t* value);

// The folder of a directory id as INF files name them (10 Windows, 11 System32, 12 drivers,
// 17 inf, 18 help, 20 fonts, 24 the system drive, 16422 Program Files); false for another id.
ZR_VISIBLE bool InfDirectoryOfId(std::u16string_view id, std::u16string* out);

// Convenience for C++ callers: the field as a string, false when it does not exist.
ZR_VISIBLE bool InfField(const INFCONTEXT* context, uint32_t index, std::u16string* out);

// --- cabinets ---

inline constexpr uint32_t SPFILENOTIFY_CABINETINFO = 0x10;
inline constexpr uint32_t SPFILENOTIFY_FILEINCABINET = 0x11;
inline constexpr uint32_t SPFILENOTIFY_NEEDNEWCABINET = 0x12;
inline constexpr uint32_t SPFILENOTIFY_FILEEXTRACTED = 0x13;

inline constexpr uint32_t FILEOP_ABORT = 0;
inline constexpr uint32_t FILEOP_DOIT = 1;
inline constexpr uint32_t FILEOP_SKIP = 2;

class GuardedFolder;

// What SPFILENOTIFY_FILEINCABINET hands the callback: the name in the cabinet and sizes; the
// callback writes the full Windows target path into `full_target_name` before answering
// FILEOP_DOIT, or names a folder it holds and the file's name in it (`target_folder`,
// `target_name`, one part): the file is then written through that folder's descriptor, wherever
// the folder has been moved since, and `full_target_name` is only shown.
struct FILE_IN_CABINET_INFO {
  std::u16string name_in_cabinet;
  uint32_t file_size = 0;
  uint32_t win32_error = 0;
  uint16_t dos_date = 0;
  uint16_t dos_time = 0;
  uint16_t dos_attribs = 0;
  std::u16string full_target_name;
  const GuardedFolder* target_folder = nullptr;
  std::string target_name;
};

// What SPFILENOTIFY_FILEEXTRACTED hands the callback.
struct FILEPATHS {
  std::u16string target;
  std::u16string source;
  uint32_t win32_error = 0;
};

// The callback: (notification, first parameter, second parameter) -> answer. For FILEINCABINET
// the first parameter is a FILE_IN_CABINET_INFO*, for FILEEXTRACTED a FILEPATHS*.
using PSP_FILE_CALLBACK = std::function<uint32_t(uint32_t notification, uintptr_t param1, uintptr_t param2)>;

// Walks the cabinet at a Windows path, asking the callback for each file; extracts those it
// answers FILEOP_DOIT for to the target it names, creating no folders. False with the last error
// when the cabinet does not open or is damaged, or when the callback aborts.
ZR_VISIBLE bool SetupIterateCabinet(std::u16string_view cabinet, const PSP_FILE_CALLBACK& callback);

}  // namespace zr
