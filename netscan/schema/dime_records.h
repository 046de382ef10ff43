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
// record's room is at most twice what of it came, so a message's records hold about twice what
// arrived. The bytes live where the element that names the record wants them (TakeAttachmentSink in
// base64_text_reader.h: the scan's image), else in the context's memory (freed by soap_end),
// and read as the runtime's would: the attachment list and every element whose reference names the
// record get its bytes and length, followed by a NUL. Chains to the context's begin and end of
// receive callbacks. Also counts the MIME parts the runtime opens after the one holding the message:
// the part past kMaxMimeParts fails the answer (SOAP_MIME_ERROR); the part open callback set before
// is called for the others. SOAP_OK, or SOAP_EOM when there is no room for the hooks, in which case every
// DIME record fails its answer with SOAP_EOM.
int TakeDimeRecordsAsTheyArrive(soap* soap);

// Lowers what one record of a message `soap` reads may hold, from kMaxMessageBytes to `most` bytes:
// every rule above then holds at `most`, so a test reaches the limit without moving a message of
// hundreds of megabytes. Never raises it, not even back to what an earlier call lowered it from.
// SOAP_OK, or SOAP_ERR when `soap` does not take its records as they arrive or `most` is 0 or above
// the limit the context holds (kMaxMessageBytes until lowered).
int LimitDimeRecords(soap* soap, size_t most);

}  // namespace zr::schema
