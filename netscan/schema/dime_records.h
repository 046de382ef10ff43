// DIME attachment records taken in as their bytes arrive.
#pragma once

#include <cstddef>

struct soap;

namespace zr::schema {

// Has `soap` take each DIME attachment record into memory that grows with the bytes that came, up to
// kMaxMessageBytes a record, where the runtime's own reading asks for the whole length a record's
// header declares before a byte of it arrived (a few hundred bytes sent could reserve 256 MiB). A
// header declaring more than a message may hold fails the answer at once (SOAP_DIME_ERROR), and so
// does a record whose bytes grow past it, and a record beyond kMaxDimeRecords of one message. A
// record's room is at most twice what of it came. The bytes live where the element that names the
// record wants them (TakeAttachmentSink in base64_text_reader.h: the scan's image), else in a place
// of their own whose bytes never move (attachment_room.h; kept while the context's memory keeps the
// objects and texts handed them: given back by ReleaseAnswerBytes, when the context ends and at the
// first message after soap_destroy or soap_end), so that a record costs what it carries however its
// room grows, and read as the runtime's would: the attachment list and every
// element whose reference names the record get its bytes and length, followed by a NUL. Chains to the
// context's begin and end of receive, received block and HTTP header callbacks. Also counts the MIME
// parts the runtime opens besides the first (those after the one holding the message, those between
// the first and it, and the message's own when it is not the first): the part past kMaxMimeParts
// fails the answer (SOAP_MIME_ERROR), whichever hook hears of it first (HoldOpenedPart); the part
// open callback set before is called for the others, and a part it does not take is read into the
// context's memory by the part reader (image_part.h). The message's first part, which the runtime reads
// without opening it (the rest of the message's own part after the message, and a part before the one a
// `start` parameter names), is followed by the same reader as the runtime reads it, to where the
// runtime ends it; its bytes are ones no reference may name, and its entry holds none. An answer
// whose boundary that reader cannot follow
// (BoundaryFollowed), or whose type names a `start` but no boundary, fails (SOAP_MIME_ERROR) as soon as
// a hook hears of it.
// What a message's records and parts hold together beyond their bytes stays within kAttachmentMargin
// (attachment_room.h): the runtime's blocks for each record, for the fields of each chunk header and
// for each part, and the rooms outside a sink ahead of their bytes. A record or part whose
// blocks would pass it fails the answer (SOAP_DIME_ERROR, SOAP_MIME_ERROR); a room grows no further
// ahead than the margin leaves, and one that could then grow by only a little, holding bytes already,
// fails the answer as well (it would grow again with every few bytes). The header lines of every
// MIME part, the message's own among them, count a block each as well: the runtime keeps a line in a
// block of its own however often it repeats, and reads them all before a hook hears of the part, so
// they are counted as the bytes arrive (each block the runtime receives, inflated, once the HTTP
// headers are read), and the block that would pass the margin fails the answer (SOAP_MIME_ERROR)
// before the runtime reads its lines. So do the answer's HTTP header lines: the runtime is handed none
// past the margin, and the answer fails (SOAP_LENGTH) at its first block. SOAP_OK, or SOAP_EOM when
// there is no room for the hooks, in which case every DIME record fails its answer with SOAP_EOM.
int TakeDimeRecordsAsTheyArrive(soap* soap);

// Counts the MIME part the runtime opens (soap->mime.last) against the limits above, once, whichever
// hook hears of it first: the image part a sink takes counts as the parts nobody takes do. SOAP_OK, or
// SOAP_MIME_ERROR (also set in soap->error) for the part past them; SOAP_OK for a context without the
// hooks.
int HoldOpenedPart(soap* soap, const char* id, const char* type, const char* description);

// Lowers what one record of a message `soap` reads may hold, from kMaxMessageBytes to `most` bytes:
// every rule above then holds at `most`, so a test reaches the limit without moving a message of
// hundreds of megabytes. Never raises it, not even back to what an earlier call lowered it from.
// SOAP_OK, or SOAP_ERR when `soap` does not take its records as they arrive or `most` is 0 or above
// the limit the context holds (kMaxMessageBytes until lowered).
int LimitDimeRecords(soap* soap, size_t most);

}  // namespace zr::schema
