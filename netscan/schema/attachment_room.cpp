#include "netscan/schema/attachment_room.h"

#include <algorithm>
#include <cstring>

#include "netscan/schema/base64_text_reader.h"
#include "stdsoap2.h"

namespace zr::schema {

bool MakeAttachmentRoom(soap* soap, AttachmentRoom* attachment, size_t room) {
  room = std::max(room, attachment->size);
  if (attachment->sink != nullptr) {
    if (auto* bytes = reinterpret_cast<char*>(attachment->sink->Reserve(room + 1))) {
      attachment->bytes = bytes;
      attachment->room = room;
      return true;
    }
  }
  auto* bytes = static_cast<char*>(soap_malloc(soap, room + 1));
  if (bytes == nullptr) {
    return false;
  }
  if (attachment->bytes != nullptr) {
    std::memcpy(bytes, attachment->bytes, attachment->size);
    if (attachment->sink == nullptr) {
      soap_dealloc(soap, attachment->bytes);
    }
  }
  attachment->sink = nullptr;  // what comes later follows the bytes
  attachment->bytes = bytes;
  attachment->room = room;
  return true;
}

}  // namespace zr::schema
