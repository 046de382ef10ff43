#include "netscan/schema/tests/base64_element_reading.h"

#include <algorithm>
#include <cstring>

#include "netscan/schema/context_limits.h"
#include "netscan/schema/xml_characters.h"
#include "stdsoap2.h"

namespace zr::schema::testing {
namespace {

// The text a context receives, `piece` bytes per receive call at most.
struct Feed {
  const std::string* text;
  size_t at;
  size_t piece;
};

size_t ReceivePiece(soap* ctx, char* buffer, size_t room) {
  auto* feed = static_cast<Feed*>(ctx->user);
  const size_t count = std::min({room, feed->piece, feed->text->size() - feed->at});
  std::memcpy(buffer, feed->text->data() + feed->at, count);
  feed->at += count;
  return count;
}

// A device context reading `feed`, positioned inside the start tag's content of <b>; nullptr when
// the text does not begin with that element.
class FeedContext {
 public:
  explicit FeedContext(Feed* feed) : ctx_(soap_new()) {
    ApplyContextLimits(ctx_);
    soap_set_imode(ctx_, SOAP_ENC_MTOM);  // as the scan service's proxy reads
    ctx_->user = feed;
    ctx_->frecv = ReceivePiece;
  }
  ~FeedContext() {
    soap_destroy(ctx_);
    soap_end(ctx_);
    soap_free(ctx_);
  }
  FeedContext(const FeedContext&) = delete;
  FeedContext& operator=(const FeedContext&) = delete;

  // Reads attributes as inside a SOAP 1.1 envelope, where the runtime takes href="#x" for a
  // reference to the element with id "x" (outside one it ignores such an href).
  bool BeginElement() {
    if (soap_begin_recv(ctx_) != SOAP_OK) {
      return false;
    }
    ctx_->version = 1;
    return soap_element_begin_in(ctx_, "b", 1, nullptr) == SOAP_OK;
  }
  soap* get() { return ctx_; }

 private:
  soap* ctx_;
};

bool IsBlank(soap_wchar c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the href the runtime read may be the start of a longer one (it keeps what fits its buffer).
bool HrefCutShort(const soap* ctx) {
  return std::strlen(ctx->href) >= sizeof(ctx->href) - 1;
}

// Whether only blanks (as themselves, referenced or in CDATA), comments and processing instructions
// come up to the next end tag or the end of the message.
bool OnlyBlanksFollow(soap* ctx) {
  for (;;) {
    soap_wchar c = soap_get(ctx);
    if (c == EOF || c == kXmlEndTagStart) {
      soap_unget(ctx, c);
      return true;
    }
    if (IsXmlReference(c)) {
      c = XmlReferencedCharacter(c);
    }
    if (!IsBlank(c)) {
      return false;
    }
  }
}

// With the next element about to start: whether it is one MTOM reference (an xop:Include naming its
// part in an href and holding nothing), and only blanks and comments follow it in the element.
bool HoldsOneReference(soap* ctx) {
  if (soap_peek_element(ctx) != SOAP_OK || soap_match_tag(ctx, ctx->tag, ":Include") != SOAP_OK ||
      soap_element_begin_in(ctx, ":Include", 0, nullptr) != SOAP_OK || *ctx->href == '\0' ||
      HrefCutShort(ctx)) {
    return false;
  }
  if (ctx->body && (!OnlyBlanksFollow(ctx) || soap_element_end_in(ctx, ":Include") != SOAP_OK)) {
    return false;
  }
  return OnlyBlanksFollow(ctx);
}

bool IsBase64Letter(soap_wchar c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The steps the generated deserializer of an image element takes (the pointer's, then the
// base64Binary's), with our three calls in place of the runtime's or the runtime's own.
struct ElementSteps {
  unsigned char* (*read_text)(soap*, int*);
  int (*forward_reference)(soap*, unsigned char**, int*, char**, char**, char**);
  int (*end_empty_element)(soap*, const char*);
};

unsigned char* RuntimeText(soap* ctx, int* size) {
  return soap_getbase64(ctx, size, 0);
}

// The runtime's end of an element given by an href or marked nil, as the generated code calls it.
int RuntimeEndEmptyElement(soap* ctx, const char* tag) {
  return ctx->body ? soap_element_end_in(ctx, tag) : SOAP_OK;
}

const ElementSteps kOurSteps{ReadBase64Text, ForwardBase64Reference, EndEmptyElement};
const ElementSteps kRuntimeSteps{RuntimeText, soap_xop_forward, RuntimeEndEmptyElement};

// Reads the content of <b> after its start tag; false when the element failed. `ptr`, `size` and
// `id` as the generated code leaves them in the value.
bool ReadElementContent(soap* ctx, const ElementSteps& steps, unsigned char** ptr, int* size, char** id) {
  char* type = nullptr;
  char* options = nullptr;
  if (ctx->null || *ctx->href == '#') {
    // The pointer's deserializer: no value, only the end of the element.
    return steps.end_empty_element(ctx, "b") == SOAP_OK;
  }
  if (ctx->body && *ctx->href == '\0') {
    *ptr = steps.read_text(ctx, size);
    if (steps.forward_reference(ctx, ptr, size, id, &type, &options) != SOAP_OK) {
      return false;
    }
    return !(*ptr == nullptr && ctx->error != SOAP_OK) && soap_element_end_in(ctx, "b") == SOAP_OK;
  }
  if (soap_attachment_forward(ctx, ptr, size, id, &type, &options) != SOAP_OK) {
    return false;
  }
  return steps.end_empty_element(ctx, "b") == SOAP_OK;
}

}  // namespace

unsigned char* RoomSink::Reserve(size_t total) {
  if (total > room_) {
    return nullptr;
  }
  bytes_.resize(total);
  return bytes_.data();
}

Base64Reading ReadBase64Element(const std::string& xml, size_t piece, Base64Reader reader, size_t sink_room) {
  Feed feed{&xml, 0, piece};
  FeedContext context(&feed);
  soap* ctx = context.get();
  RoomSink sink(sink_room);
  if (reader == Base64Reader::kOurs && sink_room > 0 && !SetBase64Sink(ctx, &sink)) {
    return {};
  }
  Base64Reading reading;
  if (!context.BeginElement()) {
    return reading;
  }
  unsigned char* bytes = nullptr;
  int size = 0;
  char* id = nullptr;
  if (!ReadElementContent(ctx, reader == Base64Reader::kOurs ? kOurSteps : kRuntimeSteps, &bytes, &size,
                          &id)) {
    return reading;
  }
  // The message carries no attachments: the part a reference names is only reported, and the
  // runtime's wait for it is dropped.
  if (id != nullptr) {
    reading.reference = id;
  }
  while (ctx->xlist != nullptr) {
    soap_xlist* next = ctx->xlist->next;
    SOAP_FREE(ctx, ctx->xlist);
    ctx->xlist = next;
  }
  if (soap_end_recv(ctx) != SOAP_OK) {
    return reading;
  }
  reading.ok = true;
  if (bytes != nullptr) {
    reading.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  }
  return reading;
}

bool ElementHoldsOneThing(const std::string& xml) {
  Feed feed{&xml, 0, xml.size() + 1};
  FeedContext context(&feed);
  soap* ctx = context.get();
  if (!context.BeginElement()) {
    return true;
  }
  if ((ctx->null && *ctx->href != '\0') || HrefCutShort(ctx)) {
    return false;  // no value, and yet one named elsewhere; or a reference the runtime cut short
  }
  if (*ctx->href == '#') {
    return false;  // its value in whichever element of the message carries that id
  }
  if (!ctx->body) {
    return true;
  }
  if (ctx->null || *ctx->href != '\0') {
    return OnlyBlanksFollow(ctx);  // an element that holds nothing by its form
  }
  bool padded = false;
  bool blank = true;
  for (;;) {
    soap_wchar c = soap_get(ctx);
    if (c == EOF || c == kXmlEndTagStart) {
      return true;
    }
    if (c == kXmlTagStart) {
      // An element inside the text; only an MTOM reference in place of the text is allowed.
      soap_unget(ctx, c);
      return blank && HoldsOneReference(ctx);
    }
    if (c < 0 && !IsXmlReference(c)) {
      return false;  // a bare '>' or quote
    }
    if (IsXmlReference(c)) {
      c = XmlReferencedCharacter(c);
    }
    if (IsBlank(c)) {
      continue;
    }
    blank = false;
    if (c == '=') {
      padded = true;
    } else if (padded || !IsBase64Letter(c)) {
      return false;
    }
  }
}

}  // namespace zr::schema::testing
