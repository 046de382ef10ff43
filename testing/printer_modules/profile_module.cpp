// The printing profile module for tests. A profile package here is a text file: its first line
// names the device model, every further non-empty line is the name of one profile in it. Each entry
// records its call (see module_calls.h).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "installer/engine/printer/printer_modules.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "testing/printer_modules/module_calls.h"

namespace {

using zr::installer::engine::kQvpModelBytes;
using zr::installer::engine::kQvpProfileSlotChars;

// A null argument is recorded as "(null)", because building a std::string from a null pointer is
// undefined. Other bytes pass through undecoded, so the record holds them as received.
std::string Text(const char* text) { return text ? text : "(null)"; }

// The package's lines: the model, then the profiles.
std::vector<std::string> PackageLines(const char* profile) noexcept try {
  std::vector<std::string> lines;
  if (!profile) return lines;
  // A file that cannot be opened needs no check of its own: the first getline fails and the list
  // stays empty, which the entries treat as no package.
  std::ifstream in(zr::MapWindowsPath(zr::AnsiToUtf16(profile, zr::kCodePageAnsi)));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line is kept even when empty, so that index 0 is the model and the profiles start
    // at index 1. "M\r\n\r\nA\r\nB" gives {"M", "A", "B"}.
    if (!line.empty() || lines.empty()) lines.push_back(line);
  }
  return lines;
} catch (...) {
  return {};
}

}  // namespace

// C linkage keeps the plain name, so that an entry can be looked up by it; default visibility
// exports it even when the build hides symbols.
#define ZR_TEST_EXPORT extern "C" __attribute__((visibility("default")))

ZR_TEST_EXPORT int32_t InitQvpApi(void*, const char* printer) {
  zr::testing::RecordModuleCall(ZR_MODULE_NAME, "InitQvpApi", {Text(printer)});
  return 1;
}

// Reports 0 whatever the folder holds, and leaves the caller's buffer unwritten.
ZR_TEST_EXPORT int32_t GetQvpFileListFromDirectory(const char* folder, char*, int32_t slots) {
  zr::testing::RecordModuleCall(ZR_MODULE_NAME, "GetQvpFileListFromDirectory", {Text(folder), std::to_string(slots)});
  return 0;
}

ZR_TEST_EXPORT int32_t GetQvpFileDeviceModel(const char* profile, char* model) {
  zr::testing::RecordModuleCall(ZR_MODULE_NAME, "GetQvpFileDeviceModel", {Text(profile)});
  const std::vector<std::string> lines = PackageLines(profile);
  if (lines.empty() || !model) return 0;
  // One byte is kept for the terminator, so a longer model name is cut to kQvpModelBytes - 1
  // bytes.
  const size_t length = std::min(lines[0].size(), kQvpModelBytes - 1);
  std::memcpy(model, lines[0].data(), length);
  model[length] = 0;
  return 1;
}

// Serves two kinds of call: with a null list it only counts the profiles, with a buffer it also
// fills the slots.
ZR_TEST_EXPORT int32_t GetProfileListFromQvp(const char* profile, char16_t* list, int32_t, int32_t, int32_t slots) try {
  zr::testing::RecordModuleCall(ZR_MODULE_NAME, "GetProfileListFromQvp",
                                {Text(profile), list ? "list" : "no list", std::to_string(slots)});
  const std::vector<std::string> lines = PackageLines(profile);
  // The model line is not a profile: three lines give 2. The empty case is split off because
  // size() - 1 would wrap around on an unsigned 0.
  const int32_t count = lines.empty() ? 0 : static_cast<int32_t>(lines.size() - 1);
  if (!list) return count;
  // Writing stops at the slots the caller has, but the full count is returned: 5 profiles with 3
  // slots fill three and return 5.
  for (int32_t i = 0; i < std::min(count, slots); ++i) {
    const std::u16string name = zr::Utf8ToUtf16(lines[static_cast<size_t>(i) + 1]);
    // Names lie at a fixed stride of kQvpProfileSlotChars UTF-16 units, not packed; each is cut to
    // leave room for its terminator.
    char16_t* slot = list + static_cast<size_t>(i) * kQvpProfileSlotChars;
    const size_t length = std::min(name.size(), kQvpProfileSlotChars - 1);
    std::copy_n(name.data(), length, slot);
    slot[length] = 0;
  }
  return count;
} catch (...) {
  return 0;
}

// Imports nothing: the recorded line is the whole effect, and 0 comes back only when an exception
// was caught.
ZR_TEST_EXPORT int32_t ImportProfileFromQvp(const char* profile, const char16_t* name, int32_t option1,
                                       int32_t option2) try {
  zr::testing::RecordModuleCall(ZR_MODULE_NAME, "ImportProfileFromQvp",
                                {Text(profile), name ? zr::Utf16ToUtf8(name) : "(null)", std::to_string(option1),
                                 std::to_string(option2)});
  return 1;
} catch (...) {
  return 0;
}

ZR_TEST_EXPORT int32_t ImportProfileAsDefault(const char* profile, const char* selection, int32_t parts) {
  zr::testing::RecordModuleCall(ZR_MODULE_NAME, "ImportProfileAsDefault",
                                {Text(profile), Text(selection), std::to_string(parts)});
  return 1;
}

#ifndef ZR_MODULE_LACKS_ENTRY
// Left out when ZR_MODULE_LACKS_ENTRY is defined, which gives a module that has the other entries
// but not this one.
ZR_TEST_EXPORT int32_t CloseQvpApi(void*, const char* printer) {
  zr::testing::RecordModuleCall(ZR_MODULE_NAME, "CloseQvpApi", {Text(printer)});
  return 1;
}
#endif

namespace engine = zr::installer::engine;
// A lookup by name cannot check a signature, so a mismatch with the engine's function types has to
// stop the build here.
static_assert(std::is_same_v<decltype(&InitQvpApi), engine::InitQvpApiFn>);
static_assert(std::is_same_v<decltype(&GetQvpFileListFromDirectory), engine::GetQvpFileListFromDirectoryFn>);
static_assert(std::is_same_v<decltype(&GetQvpFileDeviceModel), engine::GetQvpFileDeviceModelFn>);
static_assert(std::is_same_v<decltype(&GetProfileListFromQvp), engine::GetProfileListFromQvpFn>);
static_assert(std::is_same_v<decltype(&ImportProfileFromQvp), engine::ImportProfileFromQvpFn>);
static_assert(std::is_same_v<decltype(&ImportProfileAsDefault), engine::ImportProfileAsDefaultFn>);
