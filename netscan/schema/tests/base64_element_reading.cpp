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

  bool BeginElement() {
    return soap_begin_recv(ctx_) == SOAP_OK && soap_element_begin_in(ctx_, "b", 0, nullptr) == SOAP_OK;
  }
  soap* get() { return ctx_; }

 private:
  soap* ctx_;
};

// As the generated deserializer does after the text (the runtime's MTOM step, without the
// attachment): an xop:Include element our reader left peeked in place of the text is read. The
// runtime's reader stops before an element without looking at it, and the end of <b> skips it.
bool ReadMtomReference(soap* ctx) {
  if (!ctx->peeked) {
    return true;
  }
  if (soap_element_begin_in(ctx, ":Include", 0, nullptr) != SOAP_OK) {
    return false;
  }
  return !ctx->body || soap_element_end_in(ctx, ":Include") == SOAP_OK;
}

bool IsBase64Letter(soap_wchar c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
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
  int size = 0;
  const unsigned char* bytes = nullptr;
  // As the generated deserializer does: an element closed in its start tag has no text to read.
  if (ctx->body) {
    bytes = reader == Base64Reader::kOurs ? ReadBase64Text(ctx, &size) : soap_getbase64(ctx, &size, 0);
    if (bytes == nullptr || !ReadMtomReference(ctx)) {
      return reading;
    }
  }
  if (soap_element_end_in(ctx, "b") != SOAP_OK || soap_end_recv(ctx) != SOAP_OK) {
    return reading;
  }
  reading.ok = true;
  if (bytes != nullptr) {
    reading.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  }
  return reading;
}

bool ElementTextIsStrictBase64(const std::string& xml) {
  Feed feed{&xml, 0, xml.size() + 1};
  FeedContext context(&feed);
  soap* ctx = context.get();
  if (!context.BeginElement() || !ctx->body) {
    return true;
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
      return blank && soap_peek_element(ctx) == SOAP_OK && soap_match_tag(ctx, ctx->tag, ":Include") == SOAP_OK;
    }
    if (c < 0 && !IsXmlReference(c)) {
      return false;  // a bare '>' or quote
    }
    if (IsXmlReference(c)) {
      c = XmlReferencedCharacter(c);
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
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
