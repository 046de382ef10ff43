// The bytes of one attachment (a DIME record, a MIME part) taken in as they arrive.
#pragma once

#include <cstddef>

struct soap;

namespace zr::schema {

class Base64Sink;
struct AttachmentPlace;

// Where an attachment's bytes go: the sink of the element that names it (the scan's image) while that
// has room, which grows in place; else a place of its own whose bytes never move either (address
// space set aside for twice the room, of which only the room is made usable; past that, the kernel
// moves its pages to twice as much without copying a byte), given back with the other places
// (ReleaseAttachmentPlaces); else, for a context without the DIME record hooks, the context's memory
// (freed by soap_end), which moves them.
struct AttachmentRoom {
  Base64Sink* sink = nullptr;
  char* bytes = nullptr;  // nullptr while there is no room; one byte more than `room`, for a NUL
  size_t size = 0;        // bytes taken
  size_t room = 0;
  AttachmentPlace* place = nullptr;  // the place `bytes` lie in, when they lie in one
};

// The sink an element that names its bytes by a reference (an MTOM include, an href) left for the
// attachment it names, when `id` is that attachment's id by the runtime's matching; nullptr
// otherwise. Taken once: an image chunk sent as an attachment lands where it stays, as its text
// would. (Kept by the base64 reader, base64_text_reader.cpp.)
Base64Sink* TakeAttachmentSink(soap* soap, const char* id);

// Makes room for `room` bytes (at least `size`) and a NUL after them: the bytes taken are not copied,
// but for the one move from a sink that has no more room to a place, though a place's pages may move
// (`bytes` says where they are now). False when there is no memory.
bool MakeAttachmentRoom(soap* soap, AttachmentRoom* attachment, size_t room);

// Gives back the places the attachments of the messages `soap` read lie in, and with them their bytes.
// They are handed out with the objects and texts a message is read into, and stay as long as the
// context's memory keeps those: until ReleaseAnswerBytes (context_limits.h, where the answer's memory
// goes), the context's end, or the first message to start after soap_destroy or soap_end. (Kept by the
// DIME record hooks, dime_records.cpp; nothing for a context without them.)
void ReleaseAttachmentPlaces(soap* soap);

// Where a new place of the message `soap` reads is listed, tied to the context's memory as above
// (kept by the DIME record hooks); nullptr for a context without them, or without memory for the tie.
AttachmentPlace** AttachmentPlacesOf(soap* soap);

// Gives back every place listed at `places` (nullptr: none), the bytes in them with them; the list
// ends empty.
void FreeAttachmentPlaces(AttachmentPlace** places);

// What the places of all contexts of the process hold usable now, in bytes: the rooms of the
// attachments in them, rounded up to whole pages.
size_t AttachmentPlaceBytes();

// The bytes attachments of all contexts of the process moved as their rooms grew, since it started:
// what growing cost beyond the bytes themselves (none for a room that grows in place).
size_t AttachmentBytesMoved();

// What the attachments of the message `soap` reads may still hold beyond the bytes of them that
// arrived: kAttachmentMargin less the runtime's blocks of the records, chunks and parts so far, and
// the rooms of the attachments closed so far beyond their bytes. (Kept by the DIME record hooks,
// dime_records.cpp; the whole margin for a context without them.)
size_t AttachmentSlackLeft(soap* soap);

// Counts the room of `attachment`, closed, beyond its bytes against the margin of the message `soap`
// reads, where it is outside a sink. (Kept by the DIME record hooks.)
void KeepAttachmentSlack(soap* soap, const AttachmentRoom& attachment);

// The room to make for `attachment` to take `need` bytes, `wanted` at most (at least `need`): outside
// a sink no further beyond `need` than the message's margin leaves (a room in the sink is the
// element's). 0 when the margin left is so small that a room holding bytes already would grow again
// with every few bytes that come: the answer fails instead.
size_t AttachmentRoomFor(soap* soap, const AttachmentRoom& attachment, size_t need, size_t wanted);

}  // namespace zr::schema
