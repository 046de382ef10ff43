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

// What the attachments of the message `soap` reads may still hold beyond the bytes of them that
// arrived: kAttachmentMargin less the runtime's blocks of the records, chunks and parts so far, and
// the rooms of the attachments closed so far beyond their bytes. (Kept by the DIME record hooks,
// dime_records.cpp; the whole margin for a context without them.)
size_t AttachmentSlackLeft(soap* soap);

// Counts the room of `attachment`, closed, beyond its bytes against the margin of the message `soap`
// reads, where it is in the context's memory. (Kept by the DIME record hooks.)
void KeepAttachmentSlack(soap* soap, const AttachmentRoom& attachment);

// The room to make for `attachment` to take `need` bytes, `wanted` at most (at least `need`): in the
// context's memory no further beyond `need` than the message's margin leaves (a room in the sink is
// the element's). 0 when the margin left is so small that a room holding bytes already would be
// copied again with every few bytes that come: the answer fails instead.
size_t AttachmentRoomFor(soap* soap, const AttachmentRoom& attachment, size_t need, size_t wanted);

}  // namespace zr::schema
