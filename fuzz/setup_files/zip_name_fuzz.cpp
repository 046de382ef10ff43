// The zip name cleaner over any name (the input read as UTF-8 and as UTF-16): a cleaned name is
// relative, holds no ".." part, no ':' and no control character, stays within 259 characters, and
// joins under any folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/common/zip_names.h"
#include "platform/text/text.h"

namespace {

void Check(const std::u16string& name) {
  std::u16string cleaned;
  const char* reason = nullptr;
  if (!zr::installer::CleanZipEntryName(name, &cleaned, &reason)) {
    if (reason == nullptr) std::abort();
    return;
  }
  if (cleaned.empty() || cleaned.size() > zr::installer::kMaxZipEntryName) std::abort();
  if (cleaned.front() == u'\\' || cleaned.find(u'/') != std::u16string::npos) std::abort();
  if (cleaned.find(u':') != std::u16string::npos) std::abort();
  for (char16_t c : cleaned) {
    if (c < 0x20) std::abort();
  }
  size_t start = 0;
  while (start <= cleaned.size()) {
    size_t end = cleaned.find(u'\\', start);
    if (end == std::u16string::npos) end = cleaned.size();
    std::u16string part = cleaned.substr(start, end - start);
    if (part.find_first_not_of(u". ") == std::u16string::npos && !(part.empty() && end == cleaned.size())) {
      std::abort();  // a part of dots and blanks only (or an empty middle part)
    }
    start = end + 1;
  }
  std::u16string joined;
  if (!zr::installer::JoinUnderFolder(u"C:\\Target", cleaned, &joined)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(zr::Utf8ToUtf16(bytes));
  std::u16string wide;
  for (size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  Check(wide);
  return 0;
}
