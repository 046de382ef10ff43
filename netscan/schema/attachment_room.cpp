#include "netscan/schema/attachment_room.h"

#include <algorithm>
#include <cstring>

#include "netscan/schema/base64_text_reader.h"
#include "netscan/schema/context_limits.h"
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

size_t AttachmentRoomFor(soap* soap, const AttachmentRoom& attachment, size_t need, size_t wanted) {
  wanted = std::max(wanted, need);
  if (attachment.sink != nullptr) {
    return wanted;
  }
  const size_t left = AttachmentSlackLeft(soap);
  // Each new room copies what the attachment holds: growing by less than this each time would copy a
  // long record over and over.
  if (attachment.size > 0 && left < std::min(attachment.size, kAttachmentMargin / 4)) {
    return 0;
  }
  return need + std::min(wanted - need, left);
}

}  // namespace zr::schema
