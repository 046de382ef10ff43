// One element of base64 text read through a device context whose receive calls deliver a few bytes
// at a time, by our reader or by the runtime's, so that the two are compared on the same text and
// the same receive-buffer boundaries. Shared by the schema tests and the reader's fuzz target.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "netscan/schema/base64_text_reader.h"

namespace zr::schema::testing {

// A sink with room for `room` bytes: it refuses a larger element, which then goes to the context.
class RoomSink : public Base64Sink {
 public:
  explicit RoomSink(size_t room) : room_(room) {}
  unsigned char* Reserve(size_t total) override;
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  size_t room_;
  std::vector<unsigned char> bytes_;
};

enum class Base64Reader { kOurs, kRuntime };

struct Base64Reading {
  bool ok = false;        // the whole element read (its end tag too)
  std::string bytes;      // the decoded bytes when it did
  std::string reference;  // the part an MTOM reference or an href names, when it read one

  bool operator==(const Base64Reading&) const = default;
};

// For test messages: whether it read, and how many bytes.
inline void PrintTo(const Base64Reading& reading, std::ostream* out) {
  *out << (reading.ok ? "read, " : "failed, ") << reading.bytes.size() << " bytes";
  if (!reading.reference.empty()) {
    *out << ", a reference to " << reading.reference;
  }
}

// Reads `xml`, an element <b> holding base64 text, through a fresh device context whose receive calls
// return at most `piece` bytes each, with the steps the generated deserializer of an image element
// takes: ours (our text reader, our MTOM step, our end of an element that holds nothing) or the
// runtime's in their place. With `sink_room` > 0 our reader decodes into a sink that has room for
// that many bytes (beyond them it moves to the context's memory). The message carries no
// attachments: a reference read is reported in `reference` and not waited for.
Base64Reading ReadBase64Element(const std::string& xml, size_t piece, Base64Reader reader,
                                size_t sink_room = 0);

// Whether the element <b> in `xml` holds one thing, as XML characters (references resolved, CDATA
// unwrapped, comments and processing instructions dropped): base64 text (nothing but the base64
// alphabet, blanks (space, tab, CR, LF) and '=' followed only by blanks and '=', up to its end tag),
// or, among blanks only, one MTOM reference (an xop:Include with an href, holding nothing); an
// element marked nil or given by an href attribute holds only blanks, and is not both; no href fills
// the runtime's buffer (which keeps the start of a longer one), and none names another element of
// the message by its id ("#x"), a SOAP-encoding reference that a document/literal answer never
// needs and by which the image would come from whichever element carries the id. Where it does, our steps read what
// the runtime's read. The runtime's reader also takes other control characters as blanks, drops
// whatever follows '=', ends the text at a bare '>' or quote, and ends it at a start tag, skipping
// that element and all text after it; its MTOM step reads one reference and skips whatever else the
// element holds. Ours refuse all such elements rather than lose what they hold.
bool ElementHoldsOneThing(const std::string& xml);

}  // namespace zr::schema::testing
