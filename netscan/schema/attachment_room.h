// The bytes of one attachment (a DIME record, a MIME part) taken in as they arrive.
#pragma once

#include <cstddef>

struct soap;

namespace zr::schema {

class Base64Sink;

// Where an attachment's bytes go: the sink of the element that names it (the scan's image) while that
// has room, which grows in place; else the context's memory (freed by soap_end), which moves them.
struct AttachmentRoom {
  Base64Sink* sink = nullptr;
  char* bytes = nullptr;  // nullptr while there is no room; one byte more than `room`, for a NUL
  size_t size = 0;        // bytes taken
  size_t room = 0;
};

// The sink an element that names its bytes by a reference (an MTOM include, an href) left for the
// attachment it names, when `id` is that attachment's id by the runtime's matching; nullptr
// otherwise. Taken once: an image chunk sent as an attachment lands where it stays, as its text
// would. (Kept by the base64 reader, base64_text_reader.cpp.)
Base64Sink* TakeAttachmentSink(soap* soap, const char* id);

// Makes room for `room` bytes (at least `size`) and a NUL after them. False when there is no memory.
bool MakeAttachmentRoom(soap* soap, AttachmentRoom* attachment, size_t room);

}  // namespace zr::schema
