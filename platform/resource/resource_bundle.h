// Resources: what a Windows module carries in its resource section, kept here in bundles of our
// own format, one per language.
//
// A resource library "X.dll" is the folder "X.res" in its place; a program's own resources are that
// tree zipped and appended to the program, or, for a program that carries none, the folder
// "<program>.res" beside it. Inside a bundle:
//   strings.txt          string table: lines "<id><tab><UTF-8 text>"; in the text "\n", "\t" and
//                        "\\" stand for a line break, a tab and a backslash; "#" starts a comment
//   dialog/<id>.json     RT_DIALOG: the bytes go to the dialog manager unchanged
//   bitmap/<id>.bmp      RT_BITMAP
//   icon/<id>.png        RT_GROUP_ICON (and RT_ICON)
//   cursor/<id>.png      RT_GROUP_CURSOR (and RT_CURSOR)
//   font/<id>.ttf        RT_FONT
//   <type>/<id or name>  any other type: RCDATA, HTML, a named type ("PNG"), a number ("482")
// Names and types are matched without regard to case, as Windows matches them. Only plain files
// inside the bundle are read: names with separators or "..", and links, reach nothing.
//
// Bundles are outside input: files are size-checked before they are read, and a payload can be
// streamed in chunks rather than held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/gdi/gdi_types.h"

namespace zr {

// Resource types by number.
inline constexpr uint32_t kRtCursor = 1;
inline constexpr uint32_t kRtBitmap = 2;
inline constexpr uint32_t kRtIcon = 3;
inline constexpr uint32_t kRtDialog = 5;
inline constexpr uint32_t kRtString = 6;
inline constexpr uint32_t kRtFont = 8;
inline constexpr uint32_t kRtGroupCursor = 12;
inline constexpr uint32_t kRtRcData = 10;
inline constexpr uint32_t kRtGroupIcon = 14;
inline constexpr uint32_t kRtHtml = 23;

// A resource type or name: a number (MAKEINTRESOURCE) or a text. "#123" is the number 123.
struct ZR_VISIBLE ResourceId {
  uint32_t number = 0;  // used when `text` is empty
  std::u16string text;

  ResourceId(uint32_t n = 0) : number(n) {}  // NOLINT: numbers convert as MAKEINTRESOURCE does
  ResourceId(std::u16string_view t);         // NOLINT
  ResourceId(const char16_t* t) : ResourceId(std::u16string_view(t)) {}  // NOLINT
  bool is_number() const { return text.empty(); }
  // The file or folder name in a bundle: the decimal number or the text in UTF-8.
  std::string FileName() const;
};

// The largest resource read whole into memory; larger ones can only be streamed.
inline constexpr uint64_t kMaxResourceBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxStringTableBytes = uint64_t{16} << 20;

// A string table parsed from strings.txt. Lines that cannot be read (no number, a number above
// 65535, no tab, text that is not UTF-8) are skipped and counted; a later line for the same id wins.
struct StringTable {
  std::map<uint32_t, std::u16string> strings;
  size_t bad_lines = 0;
};
ZR_VISIBLE StringTable ParseStringTable(std::string_view bytes);

// What a bundle holds, wherever it lies (a folder or a zip appended to a program).
class ZR_VISIBLE ResourceBundle {
 public:
  virtual ~ResourceBundle() = default;

  // The size of a resource, or nothing when the bundle has none of that type and name.
  virtual std::optional<uint64_t> Size(const ResourceId& type, const ResourceId& name) = 0;
  // Hands the resource's bytes to `sink` in chunks of at most `chunk` bytes (64 KiB when 0); false
  // when it is missing, cannot be read whole, or the sink stopped.
  using Sink = std::function<bool(const uint8_t* data, size_t size)>;
  virtual bool Stream(const ResourceId& type, const ResourceId& name, const Sink& sink, size_t chunk = 0) = 0;

  // The whole resource, when it is at most kMaxResourceBytes.
  std::optional<std::vector<uint8_t>> Read(const ResourceId& type, const ResourceId& name);
  // A string of the table (loaded on first use); the pointer lives as long as the bundle.
  std::optional<std::u16string> String(uint32_t id);
  const std::u16string* StringRef(uint32_t id);

  // A folder bundle ("X.res"), read through the folder held from here on; null when the folder does
  // not exist, or when another user could change it or the path to it (ProblemForOthersIn), which
  // a debugger line names.
  static std::unique_ptr<ResourceBundle> OpenFolder(const std::filesystem::path& folder);
  // A program's own bundle: the zip appended to the program file open at `program_fd`, read through
  // that descriptor (the caller keeps it) and nothing else, when the file carries one (a damaged
  // one gives null); only a program that carries none takes the folder `side_folder`
  // ("<program>.res" beside it) as OpenFolder takes it.
  static std::unique_ptr<ResourceBundle> OpenProgram(int program_fd, const std::filesystem::path& side_folder);
  // The same for the program file at `program`, opened once as a plain file.
  static std::unique_ptr<ResourceBundle> OpenProgram(const std::filesystem::path& program);

 protected:
  // strings.txt's bytes (at most kMaxStringTableBytes), or nothing.
  virtual std::optional<std::vector<uint8_t>> ReadStringFile() = 0;

 private:
  std::optional<StringTable> strings_;
};

// --- Modules: the Windows-shaped use -------------------------------------------------------------

using ResourceModule = uint64_t;  // 0: the running program's own resources
using ResourceHandle = uint64_t;  // a found resource (HRSRC); 0: none

// A resource library by its Windows (or Linux) path: "X.dll" opens the bundle "X.res" beside it.
// 0 with ERROR_MOD_NOT_FOUND when there is none. Each load needs a FreeResourceLibrary.
ZR_VISIBLE ResourceModule LoadResourceLibrary(std::u16string_view dll_path);
ZR_VISIBLE bool FreeResourceLibrary(ResourceModule module);
// The resources of a program file (a Linux path), as ResourceBundle::OpenProgram finds them. Module
// 0 means those of the running program: the very file executed, opened once through
// /proc/self/exe.
ZR_VISIBLE ResourceModule LoadProgramResources(const std::filesystem::path& program);

// FindResourceExW: the language is ignored (a bundle is one language). 0 with
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
ZR_VISIBLE ResourceHandle FindResourceExW(ResourceModule module, const ResourceId& type, const ResourceId& name,
                                          uint16_t language = 0);
ZR_VISIBLE uint32_t SizeofResource(ResourceModule module, ResourceHandle resource);
// LoadResource and LockResource in one: the bytes, kept while the module is loaded; null for a
// resource above kMaxResourceBytes (stream it instead).
ZR_VISIBLE const uint8_t* LoadResourceBytes(ResourceModule module, ResourceHandle resource);
ZR_VISIBLE bool StreamResource(ResourceModule module, ResourceHandle resource, const ResourceBundle::Sink& sink,
                               size_t chunk = 0);

// LoadStringW: copies at most capacity - 1 units and a terminator, returns the units copied; with
// capacity 0 it stores a read-only pointer to the text (not terminated) through `buffer` and returns
// its length. 0 when there is no such string.
ZR_VISIBLE int LoadStringW(ResourceModule module, uint32_t id, char16_t* buffer, int capacity);
ZR_VISIBLE std::optional<std::u16string> LoadResourceString(ResourceModule module, uint32_t id);

// What loaded modules were asked for and do not have, oldest first, as "<bundle>: <TYPE>/<NAME>"
// ("#5/#129" for dialog 129, "string/<id>" for a string), at most the last 256; the call takes them.
// A diagnostic: a missing text or picture is otherwise only an empty control.
ZR_VISIBLE std::vector<std::string> TakeResourceMisses();

// bitmap/<id>.bmp as a 32-bit top-down DIB section (straight colours, alpha as the file has it).
ZR_VISIBLE GdiObject LoadBitmapResource(ResourceModule module, const ResourceId& name);
// A PNG resource (icon/<id>.png, or any type holding a PNG) as a premultiplied 32-bit DIB section,
// ready for AlphaBlend.
ZR_VISIBLE GdiObject LoadPngResource(ResourceModule module, const ResourceId& type, const ResourceId& name);
// font/<id>.ttf added as a private memory font of the process (AddFontMemResourceEx); 0 when missing.
ZR_VISIBLE uint64_t AddFontResourceFromModule(ResourceModule module, const ResourceId& name, uint32_t* faces);

}  // namespace zr
