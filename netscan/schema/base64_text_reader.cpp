#include "netscan/schema/base64_text_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "netscan/schema/attachment_room.h"
#include "netscan/schema/base64_decoder.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/dime_records.h"
#include "netscan/schema/image_part.h"
#include "netscan/schema/xml_characters.h"
#include "soapH.h"  // the generated soap_ignore_element
#include "stdsoap2.h"

namespace zr::schema {
namespace {

constexpr size_t kFirstCapacity = 64 * 1024;

constexpr char kReaderPluginId[] = "zr-base64-reader";

// What the reader keeps with a context between elements.
struct ReaderSlot {
  Base64Sink* sink = nullptr;
  // The sink an element given by a reference passed on to the attachment the reference names.
  Base64Sink* reference_sink = nullptr;
  std::string sink_reference;
  // Whether an element of the answer being read already took the block sized from the declared
  // length: an answer may hold many base64 elements, and only one of them can be as long as the
  // answer, so the others start small and grow with what they hold.
  bool declared_block_given = false;
  // The attachment references the answer made, checked against its parts once they are read.
  std::vector<std::string> references;
  // The last bytes the runtime received of a MIME answer, to read each part's headers as they were
  // written: the runtime records an encoding it does not know, and one given twice, as none or the
  // last, and would hand out the encoded text as the bytes. Positions count from the message's start.
  std::string received;
  uint64_t received_start = 0;  // position of received[0]
  // While the image part's bytes are read, only the last of them are kept: its end and the next
  // part's headers lie after them. Once a block of it came, `received` ends where the last block
  // handed over begins (`region_pending`), and `received_tail` holds the last bytes up to its end.
  bool in_image_part = false;
  void* image_part = nullptr;  // the image part's reader, which takes each block's bytes at once
  bool region_pending = false;
  std::string received_tail;
  size_t region_offset = 0;  // where the last block handed over lies in the runtime's buffer
  size_t region_size = 0;
  bool restart = true;                  // the next block starts the message (its HTTP headers were read)
  uint64_t headers_start = UINT64_MAX;  // where the next part's headers begin, when known
  const soap_multipart* last_part = nullptr;  // the part read last, and where its bytes began
  // The parts whose headers were read here. The parts that come before the one holding the message
  // (a `start` parameter names it) are read as the message begins, the first of them without a word
  // to the hooks: none of them counts (OpenPart), and a reference may name no such part.
  std::vector<const soap_multipart*> read_parts;
  uint64_t last_part_start = 0;
  int (*next_begin_recv)(soap*) = nullptr;  // the callbacks these chain to
  int (*next_end_recv)(soap*) = nullptr;
  int (*next_parse_header)(soap*, const char*, const char*) = nullptr;
  int (*next_prepare_recv)(soap*, const char*, size_t) = nullptr;
  void* (*next_part_open)(soap*, void*, const char*, const char*, const char*, soap_mime_encoding) = nullptr;
};

// Leaves the image part's keeping of bytes, the blocks kept whole again.
void ForgetImagePart(ReaderSlot* slot) {
  slot->in_image_part = false;
  slot->image_part = nullptr;
  slot->region_pending = false;
  slot->received_tail.clear();
}

ReaderSlot* FindSlot(soap* context) {
  return static_cast<ReaderSlot*>(soap_lookup_plugin(context, kReaderPluginId));
}

// Called by the runtime as it begins to read a message: a new answer may size its first block again.
int BeginAnswer(soap* context) {
  ReaderSlot* slot = FindSlot(context);
  if (slot == nullptr) {
    return SOAP_OK;
  }
  slot->declared_block_given = false;
  slot->reference_sink = nullptr;
  slot->sink_reference.clear();
  slot->references.clear();
  slot->received.clear();
  slot->received_start = 0;
  ForgetImagePart(slot);
  slot->region_offset = slot->region_size = 0;
  slot->restart = true;
  slot->headers_start = UINT64_MAX;
  slot->last_part = nullptr;
  slot->read_parts.clear();
  return slot->next_begin_recv != nullptr ? slot->next_begin_recv(context) : SOAP_OK;
}

// A part's id without the angle brackets a Content-ID wraps it in, as references name it.
std::string_view PartId(const char* id) {
  std::string_view text(id);
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// The runtime hands a part out as it came: one in a transfer encoding (base64, quoted-printable) would
// read as its encoded text, and of two parts under one id it takes one and leaves the other unread.
// A reference names a part by the runtime's own matching, which also takes a reference in its
// percent-escaped form ("cid:wh%6Fle" names both <whole> and <wh%6Fle>), so two parts under different
// ids can still be one reference's: each reference the answer made must name at most one part.
// A MIME answer may carry a DIME message as its first part, whose records the runtime reads before
// the MIME parts after it, and a record takes a reference before a part of the same id comes: the
// records and the parts are counted together, as one answer's attachments. A MIME part must also be
// one whose headers were read (`read_parts`; DIME records carry no encoding). Fails with
// SOAP_MIME_ERROR in a MIME answer, SOAP_DIME_ERROR in a DIME one.
int CheckParts(soap* context, const std::vector<std::string>& references,
               const std::vector<const soap_multipart*>& read_parts) {
  const soap_multipart* const lists[] = {context->dime.list, context->mime.list};
  const int error = context->mime.list != nullptr ? SOAP_MIME_ERROR : SOAP_DIME_ERROR;
  try {
    std::unordered_set<std::string_view> ids;
    for (const soap_multipart* list : lists) {
      for (const soap_multipart* part = list; part != nullptr; part = part->next) {
        if (part->encoding != SOAP_MIME_NONE && part->encoding != SOAP_MIME_7BIT &&
            part->encoding != SOAP_MIME_8BIT && part->encoding != SOAP_MIME_BINARY) {
          return error;
        }
        if (part->id != nullptr && !ids.insert(PartId(part->id)).second) {
          return error;
        }
      }
    }
  } catch (...) {
    return SOAP_EOM;  // no room to remember the ids
  }
  for (const std::string& reference : references) {
    bool named = false;
    for (const soap_multipart* list : lists) {
      const bool mime = list == context->mime.list;
      for (const soap_multipart* part = list; part != nullptr; part = part->next) {
        if (part->id != nullptr && soap_match_cid(context, reference.c_str(), part->id) == 0) {
          if (named || (mime && std::find(read_parts.begin(), read_parts.end(), part) == read_parts.end())) {
            return error;
          }
          named = true;
        }
      }
    }
  }
  return SOAP_OK;
}

// Called by the runtime once the message and its attachments are read and the references resolved.
// An error the runtime met on the way and left pending (a compressed stream's check that failed as
// the runtime drained it after the message, a chunk after it that the runtime refused as it drained
// it) is kept: the answer fails however its bytes were cut into receives. What the runtime takes
// without an error after the message (a chunk cut short by the end of the input) leaves nothing to
// keep; the message itself was read whole.
int EndAnswer(soap* context) {
  if (context->error != SOAP_OK) {
    return context->error;
  }
  ReaderSlot* slot = FindSlot(context);
  static const std::vector<std::string> kNoReferences;
  static const std::vector<const soap_multipart*> kNoParts;
  if (int rc = CheckParts(context, slot != nullptr ? slot->references : kNoReferences,
                          slot != nullptr ? slot->read_parts : kNoParts);
      rc != SOAP_OK) {
    return context->error = rc;
  }
  return slot != nullptr && slot->next_end_recv != nullptr ? slot->next_end_recv(context) : SOAP_OK;
}

// What is kept of the received bytes: the runtime's buffer and as much again before it for headers.
constexpr size_t kReceivedKept = 2 * SOAP_BUFLEN;

// Position, counted from the message's start, of the runtime's next byte; UINT64_MAX when the buffer
// holds no block handed over.
uint64_t ReadPosition(const soap* context, const ReaderSlot& slot) {
  const size_t end = slot.region_offset + slot.region_size;
  if (context->bufidx < slot.region_offset || context->bufidx > end) {
    return UINT64_MAX;
  }
  return slot.received_start + slot.received.size() - (end - context->bufidx);
}

void Keep(ReaderSlot* slot, const char* bytes, size_t count) {
  slot->received.append(bytes, count);
  if (slot->received.size() > 2 * kReceivedKept) {
    const size_t dropped = slot->received.size() - kReceivedKept;
    slot->received.erase(0, dropped);
    slot->received_start += dropped;
  }
}

// What is kept of the image part's bytes: more than its closing delimiter and what the runtime
// reads past the delimiter before it closes the part.
constexpr size_t kImagePartTail = 4 * SOAP_TMPLEN;

// Keeps a block of the image part's bytes, copying a few kilobytes of it where keeping the block
// would copy it whole: `received` becomes the last bytes before the block, and the tail the last
// bytes up to its end. The block itself stays in the runtime's buffer, where KeepImagePartEnd finds
// it if the part ends in it.
void KeepImagePartTail(ReaderSlot* slot, const char* bytes, size_t count) {
  const uint64_t block_start =
      slot->received_start + slot->received.size() + (slot->region_pending ? slot->region_size : 0);
  std::string& tail = slot->received_tail;
  slot->received.swap(tail);
  slot->received_start = block_start - slot->received.size();
  if (count >= kImagePartTail) {
    tail.assign(bytes + count - kImagePartTail, kImagePartTail);
  } else {
    tail.assign(slot->received);
    tail.append(bytes, count);
    if (tail.size() > kImagePartTail) {
      tail.erase(0, tail.size() - kImagePartTail);
    }
  }
  slot->region_pending = true;
}

// Once the image part ended: the last block handed over, still in the runtime's buffer, is kept
// after the bytes before it, and what follows is kept whole again. False when there is no memory
// for it.
bool KeepImagePartEnd(soap* context, ReaderSlot* slot) {
  const bool pending = slot->region_pending;
  ForgetImagePart(slot);
  if (pending) {
    try {
      slot->received.append(context->buf + slot->region_offset, slot->region_size);
    } catch (...) {
      slot->received.clear();  // the headers after the part are not kept: the next part fails
      return false;
    }
  }
  return true;
}

// Called by the image part's reader once the part ended.
void ImagePartEnded(soap* context) {
  ReaderSlot* slot = FindSlot(context);
  if (slot != nullptr && !KeepImagePartEnd(context, slot) && context->error == SOAP_OK) {
    context->error = SOAP_EOM;
  }
}

// Called by the runtime for each HTTP header line: the block after them starts the message.
int ParseHttpHeader(soap* context, const char* key, const char* value) {
  ReaderSlot* slot = FindSlot(context);
  if (slot == nullptr) {
    return SOAP_OK;
  }
  slot->restart = true;
  return slot->next_parse_header != nullptr ? slot->next_parse_header(context, key, value) : SOAP_OK;
}

// Called by the runtime with each block it received, after TLS and HTTP chunking.
int PrepareReceived(soap* context, const char* bytes, size_t count) {
  ReaderSlot* slot = FindSlot(context);
  if (slot == nullptr) {
    return SOAP_OK;
  }
  if (slot->restart) {
    slot->received.clear();
    slot->received_start = 0;
    ForgetImagePart(slot);
    slot->restart = false;
  }
  // The first block comes before the runtime knows the message's form; later ones are kept for MIME.
  if ((context->mode & SOAP_ENC_MIME) != 0 || slot->received_start + slot->received.size() == 0) {
    try {
      if (slot->in_image_part) {
        KeepImagePartTail(slot, bytes, count);
      } else {
        Keep(slot, bytes, count);
      }
    } catch (...) {
      return context->error = SOAP_EOM;
    }
  }
  slot->region_offset = static_cast<size_t>(bytes - context->buf);
  slot->region_size = count;
  if (slot->next_prepare_recv != nullptr) {
    if (const int rc = slot->next_prepare_recv(context, bytes, count); rc != SOAP_OK) {
      return rc;
    }
  }
  if (slot->image_part != nullptr) {
    PartReceived(context, slot->image_part);
  }
  return SOAP_OK;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Whether a Content-Transfer-Encoding value, its comments and blanks aside, leaves the bytes as they
// came.
bool IsIdentityEncoding(std::string_view value) {
  std::string bare;
  int depth = 0;
  for (const char c : value) {
    if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      bare += c;
    }
  }
  const std::string_view token = TrimBlanks(bare);
  return depth == 0 && (EqualsIgnoringCase(token, "7bit") || EqualsIgnoringCase(token, "8bit") ||
                        EqualsIgnoringCase(token, "binary"));
}

// Whether a header's name is the transfer encoding's, as written or as the runtime matches names (it
// takes any character for a '-', and the name's end at a quote).
bool NamesTransferEncoding(const std::string& name) {
  return EqualsIgnoringCase(TrimBlanks(name), "Content-Transfer-Encoding") ||
         soap_tag_cmp(name.c_str(), "Content-Transfer-Encoding") == 0;
}

// Whether the header lines in `text` give a part's transfer encoding at most once, and then as one
// that leaves the bytes as they came. A line beginning with a blank continues the one before. A CR
// that ends no line fails them: the runtime drops the character after it and reads on in the same
// line, which would join a header to the one before.
bool PartHeadersKeepTheBytes(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    if (end < text.size() && text[end] == '\r' && (end + 1 == text.size() || text[end + 1] != '\n')) {
      return false;
    }
    const std::string_view line = text.substr(at, end - at);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
      lines.back() += line;
    } else if (!line.empty()) {
      lines.emplace_back(line);
    }
    at = end + 1;
  }
  int encodings = 0;
  for (const std::string& line : lines) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !NamesTransferEncoding(line.substr(0, colon))) {
      continue;
    }
    if (++encodings > 1 || !IsIdentityEncoding(std::string_view(line).substr(colon + 1))) {
      return false;
    }
  }
  return true;
}

// Called by the runtime once it read a part's headers, before the part's bytes: the headers lie
// between the end of what came before (the reference that names the part, or the part before) and
// here. A part whose headers are no longer kept fails the answer, as one giving an encoding that
// does not leave the bytes as they came does.
void* OpenPart(soap* context, void* handle, const char* id, const char* type, const char* description,
               soap_mime_encoding encoding) {
  ReaderSlot* slot = FindSlot(context);
  if (slot == nullptr) {
    return nullptr;
  }
  // A part before the message's (a `start` parameter names a later one) is opened as the runtime
  // begins the message, before any of its elements is read. A context meets the message's first
  // base64 element before this reader's slot is made, unless a sink or an answer before made it
  // sooner: what the slot would learn of such parts would make one answer read one way with a sink
  // and another without. None of them counts as read, so that no reference may name it, and the
  // part holding the message is read on from where its reference left off, however the parts
  // before it came.
  if (context->part == SOAP_BEGIN_RECV) {
    return slot->next_part_open != nullptr
               ? slot->next_part_open(context, handle, id, type, description, encoding)
               : nullptr;
  }
  if (slot->in_image_part && !KeepImagePartEnd(context, slot)) {
    context->error = SOAP_EOM;
    return nullptr;
  }
  const uint64_t here = ReadPosition(context, *slot);
  uint64_t start = slot->headers_start;
  if (slot->last_part != nullptr) {
    start = slot->last_part_start + slot->last_part->size;
  }
  if (here == UINT64_MAX) {
    context->error = SOAP_MIME_ERROR;
    return nullptr;
  }
  if (start != UINT64_MAX) {
    if (start < slot->received_start || start > here) {
      context->error = SOAP_MIME_ERROR;
      return nullptr;
    }
    const std::string_view headers =
        std::string_view(slot->received)
            .substr(static_cast<size_t>(start - slot->received_start), static_cast<size_t>(here - start));
    if (!PartHeadersKeepTheBytes(headers)) {
      context->error = SOAP_MIME_ERROR;
      return nullptr;
    }
  }
  // Only the parts whose headers were read count as read.
  if (start != UINT64_MAX) {
    try {
      slot->read_parts.push_back(context->mime.last);
    } catch (...) {
      context->error = SOAP_EOM;
      return nullptr;
    }
  }
  slot->last_part = context->mime.last;
  slot->last_part_start = here;
  // The image element's part goes where the element wants its bytes.
  if (Base64Sink* sink = TakeAttachmentSink(context, id)) {
    if (HoldOpenedPart(context, id, type, description) != SOAP_OK) {
      return nullptr;
    }
    void* part = OpenPartReader(context, sink, ImagePartEnded);
    if (part != nullptr && (context->mode & SOAP_ENC_MIME) != 0) {
      try {
        const size_t kept = std::min(slot->received.size(), kImagePartTail);
        slot->received_tail.assign(slot->received, slot->received.size() - kept, kept);
        slot->in_image_part = true;
        slot->image_part = part;
      } catch (...) {
        slot->received_tail.clear();  // the part's blocks are kept whole
      }
    }
    return part;
  }
  return slot->next_part_open != nullptr
             ? slot->next_part_open(context, handle, id, type, description, encoding)
             : nullptr;
}

// Whether `href` names the MIME part that holds the message itself (the part being read, the last
// one whose header came), which the runtime would hand out as an empty chunk. (A DIME message's first
// record is no attachment, and a reference to it stays unresolved.)
bool NamesRootPart(soap* soap, const char* href) {
  const soap_multipart* root = soap->mime.last;
  return (soap->mode & SOAP_ENC_MIME) != 0 && root != nullptr && root->id != nullptr &&
         soap_match_cid(soap, href, root->id) == 0;
}

// Whether the href attribute filled the runtime's buffer, which keeps the start of a longer one: the
// reference would name another part than the one written.
bool HrefCutShort(const soap* soap) {
  return std::strlen(soap->href) >= sizeof(soap->href) - 1;
}

int CreateReaderSlot(soap* context, soap_plugin* plugin, void* /*argument*/) {
  auto* slot = new (std::nothrow) ReaderSlot;
  if (slot == nullptr) {
    return SOAP_EOM;
  }
  // Made while a message is read: what the runtime holds of it and has not read yet is its block.
  if (context->bufidx <= context->buflen) {
    slot->restart = false;
    slot->region_offset = context->bufidx;
    slot->region_size = context->buflen - context->bufidx;
    if ((context->mode & SOAP_ENC_MIME) != 0) {
      try {
        slot->received.assign(context->buf + context->bufidx, slot->region_size);
      } catch (...) {
        delete slot;
        return SOAP_EOM;
      }
    }
    slot->received_start = 1;  // the message's start lies before, and no later block is its first
  }
  slot->next_begin_recv = context->fprepareinitrecv;
  context->fprepareinitrecv = BeginAnswer;
  slot->next_end_recv = context->fpreparefinalrecv;
  context->fpreparefinalrecv = EndAnswer;
  slot->next_parse_header = context->fparsehdr;
  context->fparsehdr = ParseHttpHeader;
  slot->next_prepare_recv = context->fpreparerecv;
  context->fpreparerecv = PrepareReceived;
  slot->next_part_open = context->fmimewriteopen;
  context->fmimewriteopen = OpenPart;
  plugin->id = kReaderPluginId;
  plugin->data = slot;
  plugin->fcopy = nullptr;
  plugin->fdelete = [](soap*, soap_plugin* p) { delete static_cast<ReaderSlot*>(p->data); };
  return SOAP_OK;
}

// The context's slot, made on first use; nullptr when there is no memory for it.
ReaderSlot* SlotOf(soap* context) {
  ReaderSlot* slot = FindSlot(context);
  if (slot == nullptr && soap_register_plugin_arg(context, CreateReaderSlot, nullptr) == SOAP_OK) {
    slot = FindSlot(context);
  }
  return slot;
}

// Decoded bytes in one allocation that grows when the estimate was short: the sink's while it has
// room, else the context's.
class Output {
 public:
  // `slot` (may be nullptr) records whether the answer's declared block was taken.
  Output(soap* context, Base64Sink* sink, ReaderSlot* slot) : context_(context), sink_(sink), slot_(slot) {}

  // Makes room for at least `more` bytes; false (soap->error set) when memory ran out.
  bool Reserve(size_t more) {
    if (capacity_ - size_ >= more) {
      return true;
    }
    size_t capacity = capacity_ == 0 ? TakeFirstCapacity() : capacity_ * 2;
    while (capacity - size_ < more) {
      capacity *= 2;
    }
    if (sink_ != nullptr) {
      if (unsigned char* bytes = sink_->Reserve(capacity)) {
        bytes_ = bytes;
        capacity_ = capacity;
        return true;
      }
      sink_ = nullptr;  // no room there: what was decoded so far moves to the context
    }
    auto* bytes = static_cast<unsigned char*>(soap_malloc(context_, capacity));
    if (bytes == nullptr) {
      context_->error = SOAP_EOM;
      return false;
    }
    if (size_ > 0) {
      std::memcpy(bytes, bytes_, size_);
    }
    if (bytes_ != nullptr && !in_sink_) {
      soap_dealloc(context_, bytes_);
    }
    in_sink_ = false;
    bytes_ = bytes;
    capacity_ = capacity;
    return true;
  }

  unsigned char* bytes() const { return bytes_; }
  size_t size() const { return size_; }
  unsigned char* end() { return bytes_ + size_; }
  void Grow(size_t count) { size_ += count; }

 private:
  // The declared length of the message bounds the text (a longer message is refused as it arrives,
  // so what a peer declares beyond that is not believed); an allocation is only paid for where
  // it is written, so the bound costs nothing beyond the chunk itself. It bounds all the text of
  // the answer, so only the first element that needs more than the small block gets it; without
  // a slot to remember that by, every element starts small.
  size_t TakeFirstCapacity() {
    const uint64_t length = std::min<uint64_t>(context_->length, kMaxMessageBytes);
    const auto declared = static_cast<size_t>(length / 4 * 3 + 3);
    if (slot_ == nullptr || slot_->declared_block_given || length == 0 || declared <= kFirstCapacity) {
      return kFirstCapacity;
    }
    slot_->declared_block_given = true;
    return declared;
  }

  soap* context_;
  Base64Sink* sink_;
  ReaderSlot* slot_;
  bool in_sink_ = true;  // bytes_ is the sink's (while sink_ is set)
  unsigned char* bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

enum class XmlStep { kMore, kEnd, kFailed };

// Whether the element about to start, before any text, is an MTOM reference to the bytes
// (xop:Include), which the caller reads; it is left peeked for the caller.
bool MtomReferenceFollows(soap* soap) {
  soap_unget(soap, kXmlTagStart);
  return soap_peek_element(soap) == SOAP_OK && soap_match_tag(soap, soap->tag, ":Include") == SOAP_OK;
}

// Reads the next character of the text through the runtime's XML reader, which resolves references,
// skips comments and processing instructions and unwraps CDATA as it goes, and decodes it. An end
// tag ends the text and is left for the caller, and so does an MTOM reference in place of the text.
// Any other start tag fails it: an element inside is no base64Binary value, and the runtime would
// skip the element together with all the text after it.
XmlStep TakeXmlCharacter(soap* soap, Base64Decoder& decoder, Output& out, bool nil) {
  soap_wchar c = soap_get(soap);
  if (c == kXmlEndTagStart) {
    soap_unget(soap, c);
    return XmlStep::kEnd;
  }
  if (c == kXmlTagStart) {
    if (!nil && out.size() == 0 && decoder.Untouched() && MtomReferenceFollows(soap)) {
      return XmlStep::kEnd;
    }
    soap->error = SOAP_TYPE;
    return XmlStep::kFailed;
  }
  if (c == EOF) {
    soap->error = SOAP_EOF;
    return XmlStep::kFailed;
  }
  if (IsXmlReference(c)) {
    c = XmlReferencedCharacter(c);
  }
  // A bare '>' or quote, a '<' given as a reference and any character beyond ASCII are no base64.
  if (c < 0 || c > 0x7f || c == '<') {
    soap->error = SOAP_TYPE;
    return XmlStep::kFailed;
  }
  if (!out.Reserve(Base64Decoder::OutputRoom(1))) {
    return XmlStep::kFailed;
  }
  const auto character = static_cast<unsigned char>(c);
  const Base64Decoder::Result part = decoder.Decode(&character, 1, out.end());
  out.Grow(part.written);
  if (part.stop == Base64Decoder::Stop::kInvalid) {
    soap->error = SOAP_TYPE;
    return XmlStep::kFailed;
  }
  return XmlStep::kMore;
}

bool IsXmlBlank(soap_wchar c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads blanks (written as themselves, as references or in CDATA), comments and processing
// instructions up to an end tag, which is left for the caller; SOAP_TYPE at anything else.
int SkipToEndTag(soap* soap) {
  for (;;) {
    soap_wchar c = soap_get(soap);
    if (c == kXmlEndTagStart) {
      soap_unget(soap, c);
      return SOAP_OK;
    }
    if (c == EOF) {
      return soap->error = SOAP_EOF;
    }
    if (IsXmlReference(c)) {
      c = XmlReferencedCharacter(c);
    }
    if (!IsXmlBlank(c)) {
      return soap->error = SOAP_TYPE;
    }
  }
}

// Blanks and comments up to the end tag of `tag`, which is read; SOAP_TYPE at anything else.
int ReadBlanksAndEnd(soap* soap, const char* tag) {
  if (SkipToEndTag(soap) != SOAP_OK) {
    return soap->error;
  }
  return soap_element_end_in(soap, tag);
}

// The reader proper; nullptr with soap->error set when the text is refused or the input ends.
unsigned char* ReadText(soap* soap, Base64Sink* sink, ReaderSlot* slot, int* size) {
  Output out(soap, sink, slot);
  Base64Decoder decoder;
  const bool nil = soap->null != 0;  // read from the element's start tag
  for (;;) {
    if (soap->ahead == 0) {
      if (soap->bufidx >= soap->buflen && soap_recv(soap) != 0) {
        soap->error = SOAP_EOF;
        return nullptr;
      }
      const size_t count = soap->buflen - soap->bufidx;
      if (!out.Reserve(Base64Decoder::OutputRoom(count))) {
        return nullptr;
      }
      const auto* text = reinterpret_cast<const unsigned char*>(soap->buf + soap->bufidx);
      const Base64Decoder::Result part = decoder.Decode(text, count, out.end());
      soap->bufidx += part.read;  // the character it stopped at is not taken
      out.Grow(part.written);
      if (part.stop == Base64Decoder::Stop::kEndOfText) {
        continue;
      }
      if (part.stop == Base64Decoder::Stop::kTag && soap->cdata == 0 && part.read + 1 < count &&
          text[part.read + 1] == '/') {
        break;  // the closing tag, left for the caller
      }
    }
    // Markup, a reference, a character the parser already took, or a stray character: one step of
    // the runtime's XML reader, then plain runs again.
    const XmlStep step = TakeXmlCharacter(soap, decoder, out, nil);
    if (step == XmlStep::kFailed) {
      return nullptr;
    }
    if (step == XmlStep::kEnd) {
      break;
    }
  }
  // A final group of two or three characters carries one or two more bytes.
  if (!out.Reserve(2)) {
    return nullptr;
  }
  out.Grow(decoder.Finish(out.end()));
  if (nil && (out.size() > 0 || !decoder.Untouched())) {
    soap->error = SOAP_TYPE;  // an element marked nil holds nothing
    return nullptr;
  }
  if (out.size() > static_cast<size_t>(INT32_MAX)) {
    soap->error = SOAP_EOM;
    return nullptr;
  }
  *size = static_cast<int>(out.size());
  return out.bytes();
}

// The attachment reference in soap->href, as both ways of giving one (an MTOM include, an href
// attribute) take it: SOAP_TYPE when it was cut short (it would name another part or element than
// the one written) or names the part that holds the message (which would read as an empty chunk),
// SOAP_EOM without the reader's slot (the attachments are checked at the end of the message against
// the references the slot keeps); also set in soap->error.
int CheckPartReference(soap* soap) {
  if (HrefCutShort(soap) || NamesRootPart(soap, soap->href)) {
    return soap->error = SOAP_TYPE;
  }
  ReaderSlot* slot = SlotOf(soap);
  if (slot == nullptr) {
    return soap->error = SOAP_EOM;
  }
  try {
    slot->references.emplace_back(soap->href);
    // The element's sink goes to the attachment the reference names.
    if (slot->sink != nullptr) {
      slot->sink_reference = soap->href;
      slot->reference_sink = slot->sink;
      slot->sink = nullptr;
    }
  } catch (...) {
    return soap->error = SOAP_EOM;
  }
  slot->headers_start = ReadPosition(soap, *slot);
  return SOAP_OK;
}

}  // namespace

bool SetBase64Sink(struct soap* soap, Base64Sink* sink) {
  ReaderSlot* slot = sink != nullptr ? SlotOf(soap) : FindSlot(soap);
  if (slot == nullptr) {
    return sink == nullptr;
  }
  slot->sink = sink;
  return true;
}

unsigned char* ReadBase64Text(struct soap* soap, int* size) {
  *size = 0;
  ReaderSlot* slot = SlotOf(soap);
  Base64Sink* sink = nullptr;
  if (slot != nullptr) {
    sink = slot->sink;
    slot->sink = nullptr;  // the sink serves one element
  }
  unsigned char* bytes = ReadText(soap, sink, slot, size);
  if (bytes != nullptr && *size == 0 && soap->peeked != 0 && slot != nullptr) {
    slot->sink = sink;  // no text but a reference in its place, which passes the sink on
  }
  if (bytes == nullptr) {
    // The generated code looks for an MTOM reference after a failed text, and the runtime reports
    // text where it looks as "no more elements", which the enclosing element takes for its end: the
    // answer would read whole without its image. Nothing after a refused text is read.
    soap_unget(soap, EOF);
  }
  return bytes;
}

Base64Sink* TakeAttachmentSink(struct soap* soap, const char* id) {
  ReaderSlot* slot = FindSlot(soap);
  if (slot == nullptr || slot->reference_sink == nullptr || id == nullptr ||
      soap_match_cid(soap, slot->sink_reference.c_str(), id) != 0) {
    return nullptr;
  }
  Base64Sink* sink = slot->reference_sink;
  slot->reference_sink = nullptr;
  return sink;
}

int ForwardBase64Reference(struct soap* soap, unsigned char** ptr, int* size, char** id, char** type,
                           char** options) {
  if (*ptr == nullptr) {
    return soap->error != SOAP_OK ? soap->error : (soap->error = SOAP_TYPE);
  }
  // The text reader leaves an element peeked only when it is a reference in place of the text; any
  // other way it stopped at the end tag.
  if (soap->peeked == 0) {
    return SOAP_OK;
  }
  const auto body = soap->body;
  if (soap_element_begin_in(soap, ":Include", 0, nullptr) != SOAP_OK) {
    return soap->error != SOAP_OK ? soap->error : (soap->error = SOAP_TYPE);
  }
  if (*soap->href == '\0') {
    return soap->error = SOAP_TYPE;  // a reference to nothing
  }
  if (CheckPartReference(soap) != SOAP_OK) {
    return soap->error;
  }
  if (soap_attachment_forward(soap, ptr, size, id, type, options) != SOAP_OK) {
    return soap->error;
  }
  // A reference holds nothing: one inside another would leave the outer one's part unread.
  if (soap->body && ReadBlanksAndEnd(soap, ":Include") != SOAP_OK) {
    return soap->error;
  }
  soap->body = body;
  return SkipToEndTag(soap);
}

int EndEmptyElement(struct soap* soap, const char* tag) {
  // Marked nil yet naming its value elsewhere: the runtime takes it for no value and leaves the part
  // the href names unread, so the answer would read whole without it.
  if (soap->null && *soap->href != '\0') {
    return soap->error = SOAP_TYPE;
  }
  // A SOAP-encoding reference to another element of the answer (href="#x", or ref="x" in SOAP 1.2):
  // the image would be read from whichever element carries that id, and a document/literal answer
  // has none.
  if (*soap->href == '#') {
    return soap->error = SOAP_TYPE;
  }
  if (*soap->href != '\0' && CheckPartReference(soap) != SOAP_OK) {
    return soap->error;
  }
  return soap->body ? ReadBlanksAndEnd(soap, tag) : SOAP_OK;
}

int RefuseRepeatedImageElement(struct soap* soap) {
  // The answer's reader took the image element already and would skip this one, its bytes unread.
  if (soap_peek_element(soap) != SOAP_OK) {
    return soap->error;  // a peek again would find the element taken and hide why it was refused
  }
  if (soap_match_tag(soap, soap->tag, "zrscn:image_data") == SOAP_OK) {
    return soap->error = SOAP_TYPE;
  }
  return soap_ignore_element(soap);
}

}  // namespace zr::schema
