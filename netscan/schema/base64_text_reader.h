// Reads the base64 text of an element straight from the runtime's receive buffer.
//
// The runtime's own reader fetches one character at a time through its XML layer and collects the
// bytes in small blocks that are copied together at the end; for image chunks of a megabyte or more
// that dominates the retrieval time. This reader decodes whole runs of the buffer into one
// allocation, the first element of a message sized from the message length. Whatever a run stops at
// that is not the closing tag (a character reference, CDATA, a comment, a processing instruction, a
// start tag, a stray character) goes through the runtime's XML reader one character at a time, so
// the text decodes exactly as the runtime reads it or fails; then runs resume. The generated
// deserializer of xsd:base64Binary calls it in place of the runtime's reader (see
// cmake/run_soapcpp2.cmake).
#pragma once

#include <cstddef>

struct soap;

namespace zr::schema {

// Where the next base64 element of a context is decoded instead of the context's memory: the
// image buffer of a scan, so that a chunk lands where it stays without another copy.
class Base64Sink {
 public:
  virtual ~Base64Sink() = default;
  // Room for `total` bytes of the element: returns where they start (the place may move while the
  // element grows, its bytes moving with it), or nullptr when there is no room, in which case the
  // element goes to the context's memory after all.
  virtual unsigned char* Reserve(size_t total) = 0;
};

// Decodes the next base64 element read through `soap` into `sink` (nullptr: back to the context's
// memory). The sink is used once: the element that takes it detaches it. False when the context
// cannot hold the setting (out of memory).
bool SetBase64Sink(struct soap* soap, Base64Sink* sink);

// Same contract as the runtime's soap_getbase64(soap, size, 0): returns the decoded bytes (owned by
// the context, freed by soap_end, or the sink's when one was set) and their count, an empty but valid
// buffer for an element without text (an MTOM xop:Include may follow), or nullptr with soap->error
// set. Stops before the closing tag. Stricter than the runtime's reader where that one loses data:
// an element inside the text, text after '=', control characters other than blanks and a bare '>' or
// quote are refused, and so is any text in an element marked nil; a refused text ends the reading of
// the whole message.
unsigned char* ReadBase64Text(struct soap* soap, int* size);

// A context that read a base64 element or a reference checks at the end of each message that every
// attachment reads as the bytes it carries: a part in a transfer encoding (base64, quoted-printable),
// two parts under one id, or two parts a reference of the message names by the runtime's matching
// (which also takes the reference percent-decoded) fail the message (SOAP_MIME_ERROR,
// SOAP_DIME_ERROR), as the runtime would hand out the encoded text or one of the two; the records of a
// DIME message that a MIME answer carries as its first part count together with the parts after it.
// An error the runtime left pending when it ends the message (a compressed stream's check, a chunk
// after the message that it refused as it drained it) is kept, so the answer fails however its bytes were cut. Each MIME part's
// headers are read as they came: a transfer encoding given twice, or in any spelling but 7bit, 8bit or
// binary (comments and blanks aside), fails the message as the part's headers are read
// (SOAP_MIME_ERROR), since the runtime records an encoding it does not know as none. A reference to the part
// that holds the message fails where it is read (SOAP_TYPE), and so does an href longer than the runtime's
// buffer, of which it keeps the start.

// Called by the generated deserializer after ReadBase64Text, in place of the runtime's MTOM step
// (which reads one reference and leaves whatever follows it to the end of the element, where it is
// skipped): an element holds its text or one MTOM reference and nothing else. With `*ptr` nullptr
// (the text was refused) it reads nothing and returns the error. When the text reader stopped at a
// reference, reads it (an xop:Include with an href and no content), records the attachment it
// names through the runtime (`ptr`, `size`, `id`, `type` and `options` are filled when the
// attachments are read) and checks that only blanks and comments follow up to the element's end
// tag, which is left for the caller. SOAP_OK or the error, also set in soap->error: SOAP_TYPE for
// anything else in the element.
int ForwardBase64Reference(struct soap* soap, unsigned char** ptr, int* size, char** id, char** type,
                           char** options);

// In place of soap_element_end_in for an element that holds nothing by its form (marked nil, or
// given by an href attribute), with or without content: blanks and comments up to the end tag of
// `tag`, which is read; SOAP_OK or the error (SOAP_TYPE for any text or element inside, and for an
// element both marked nil and given by an href), also set in soap->error. The runtime would skip
// whatever the element holds, or take the nil and leave the part the href names unread, and the
// answer would read whole without it.
int EndEmptyElement(struct soap* soap, const char* tag);

// In place of soap_ignore_element in the reader of the image answer, which skips an element it took
// already: a second image element fails the answer (SOAP_TYPE, also set in soap->error), as reading
// one and skipping the other would hand out part of the image; any other element is skipped as the
// runtime does.
int RefuseRepeatedImageElement(struct soap* soap);

}  // namespace zr::schema
