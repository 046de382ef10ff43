/*
 * Finds a resource by type and name with language 0 and either copies it whole into the caller's
 * buffer or streams it to a sink, both through StreamResource.
 */
#include "installer/sfx/resreader.h"

#include <cstring>

namespace zr::sfx {

uint32_t RESREADER::Read(const ResourceId& type, const ResourceId& name, uint8_t* buffer, uint32_t size) {
  const ResourceHandle found = FindResourceExW(module_, type, name, 0);
  if (found == 0)
    return 0;
  const uint32_t length = SizeofResource(module_, found);
  if (buffer == nullptr || size < length)
    return length;
  uint32_t copied = 0;
  const bool read = StreamResource(module_, found, [&](const uint8_t* data, size_t n) {
    // A chunk that would pass the length the buffer was checked against stops the stream; copied
    // never exceeds length, so the subtraction cannot wrap.
    if (n > length - copied)
      return false;
    std::memcpy(buffer + copied, data, n);
    copied += static_cast<uint32_t>(n);
    return true;
  });
  return read && copied == length ? length : 0;
}

bool RESREADER::Stream(const ResourceId& type, const ResourceId& name, const ResourceBundle::Sink& sink) {
  const ResourceHandle found = FindResourceExW(module_, type, name, 0);
  return found != 0 && StreamResource(module_, found, sink);
}

}  // namespace zr::sfx
