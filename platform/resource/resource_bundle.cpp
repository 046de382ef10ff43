// Resource ids and what every bundle does the same way, whatever holds it.
#include "platform/resource/resource_bundle.h"

#include <new>

#include "platform/text/text.h"

namespace zr {

ResourceId::ResourceId(std::u16string_view t) {
  if (t.size() > 1 && t[0] == u'#') {
    uint32_t n = 0;
    // At most five digits may follow the "#", so n stays at or below 99999 and cannot overflow.
    // "#65535" becomes a number, while "#65536", "#12a" and a lone "#" stay texts.
    bool digits = t.size() <= 6;
    for (size_t i = 1; digits && i < t.size(); ++i) {
      if (t[i] < u'0' || t[i] > u'9') digits = false;
      else n = n * 10 + static_cast<uint32_t>(t[i] - u'0');
    }
    if (digits && n <= 0xFFFF) {
      number = n;
      return;
    }
  }
  text = std::u16string(t);
  if (text.empty()) number = 0;
}

std::string ResourceId::FileName() const { return is_number() ? std::to_string(number) : Utf16ToUtf8(text); }

std::optional<std::vector<uint8_t>> ResourceBundle::Read(const ResourceId& type, const ResourceId& name) {
  const std::optional<uint64_t> size = Size(type, name);
  // Checked before the reserve, so an oversized file costs no memory.
  if (!size || *size > kMaxResourceBytes) return std::nullopt;
  try {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(*size));
    const bool whole = Stream(type, name, [&](const uint8_t* data, size_t n) {
      if (bytes.size() + n > kMaxResourceBytes) return false;  // grew while being read
      bytes.insert(bytes.end(), data, data + n);
      return true;
    });
    if (!whole) return std::nullopt;
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::u16string> ResourceBundle::String(uint32_t id) {
  if (const std::u16string* s = StringRef(id)) return *s;
  return std::nullopt;
}

const std::u16string* ResourceBundle::StringRef(uint32_t id) {
  // A missing or unreadable string file is kept as an empty table, so the bundle is asked for it
  // only once. The table is not replaced after that, which keeps the returned pointers good.
  // Nothing here locks; the module functions call it while holding their mutex.
  if (!strings_) {
    const std::optional<std::vector<uint8_t>> bytes = ReadStringFile();
    strings_ = bytes ? ParseStringTable(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                     : StringTable{};
  }
  auto it = strings_->strings.find(id);
  return it == strings_->strings.end() ? nullptr : &it->second;
}

}  // namespace zr
