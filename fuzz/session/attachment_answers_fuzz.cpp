// Whole image answers of a device, read as the scan's proxy reads them (its context set up as the
// session sets it up, our base64 reader and attachment checks on the runtime) from receives whose
// sizes the input gives, without a socket.
//
// Most inputs describe an answer, which the target writes out and so knows the image bytes of: the
// image inline in base64, in a MIME part (MTOM), in a DIME record, or in a DIME message inside a MIME
// answer; SOAP 1.1 or 1.2; a body with its length, in HTTP chunks or up to the connection's end;
// plain, deflate or gzip; with or without the `start` parameter, the image part before or after the
// message's, a reference in its escaped spelling, a part besides. Variants make an answer the runtime
// would misread: a second part or record the reference also names, the image part in a transfer
// encoding, a compressed body whose check fails, a DIME record declaring far more bytes than the
// answer holds. A success must hand out exactly the image bytes; an answer whose reference names
// two parts, or whose check fails, must not succeed; and a sound answer written plainly must read,
// a DIME message inside a MIME answer too. No allocation may exceed the largest message a context
// accepts. Other inputs are the answer itself, byte for byte: a success must hand out exactly the
// image the answer carries as read apart from the runtime (raw_answer_image.h) where that can be
// told, and an answer whose reference names two parts, or a part in base64 or quoted-printable, must
// not succeed. Every answer reads alike with the image's sink and without one.
//
// Input: [form][variants][more][cut scale][cut sizes: run][id: run][image: rest], see Plan; with
// framing 3 in `form`: [form][variants][more][cut scale][cut sizes: run][answer: rest].
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "fuzz/session/raw_answer_image.h"
#include "netscan/api/session/endpoints.h"
#include "netscan/api/session/transport.h"
#include "netscan/schema/base64_text_reader.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_names.h"
#include "platform/clock/clock.h"
#include "soapScanOperationSoapBindingProxy.h"

// The sanitizers' runtime is not in every build that links this target.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// ---- What an input asks for ----

enum class Form { kBase64, kMime, kDime, kDimeInMime };
enum class Framing { kLength, kChunked, kClose, kRaw };
enum class Compression { kNone, kDeflate, kGzip };
// A second part or record besides the image's, or the image part's own encoding.
enum class Twin {
  kNone,
  kAfter,            // after the image's, under its id
  kBefore,           // before the image's, under its id
  kEscaped,          // under the escaped spelling the reference uses, the image's under the plain id
  kOtherList,        // a DIME message in a MIME answer: a MIME part under the image record's id
  kBase64Encoded,    // no twin: the image part in base64
  kQuotedPrintable,  // no twin: the image part in quoted-printable
};

struct Plan {
  Form form = Form::kBase64;
  bool soap11 = false;
  Framing framing = Framing::kLength;
  Compression compression = Compression::kNone;
  bool sink = false;  // the image decoded into a sink, as the scan's image buffer takes it
  Twin twin = Twin::kNone;
  bool start_given = false;   // the start parameter even where the message's part comes first
  bool image_first = false;   // the image part before the message's
  bool escaped = false;       // the reference in its percent-escaped spelling
  bool broken_check = false;  // the compressed body's Adler-32 or CRC-32 does not match
  bool huge_record = false;   // the image record declares 0xFFFF0000 bytes
  bool dime_chunks = false;   // the image in chunked DIME records
  bool decoy = false;         // a part or record under another id besides
  bool href = false;          // MIME: the part named by an href attribute instead of an xop:Include
  size_t cut_scale = 1;
  std::vector<uint8_t> cuts;
  std::string id;
  std::string image;
};

// Ids from any bytes: letters, digits and a few marks a Content-ID takes, never a '%'.
std::string IdOf(const std::vector<uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.@";
  std::string id;
  for (const uint8_t b : bytes)
    id += kAlphabet[b % (sizeof kAlphabet - 1)];
  return id.empty() ? "image" : id;
}

Plan ReadPlan(zr::fuzz::FuzzInput& input) {
  Plan plan;
  const auto form = input.Take<uint8_t>();
  const auto variants = input.Take<uint8_t>();
  const auto more = input.Take<uint8_t>();
  plan.form = static_cast<Form>(form & 3);
  plan.soap11 = (form & 4) != 0;
  plan.framing = static_cast<Framing>((form >> 3) & 3);
  plan.compression = static_cast<Compression>(std::min((form >> 5) & 3, 2));
  plan.sink = (form & 0x80) != 0;
  plan.twin = static_cast<Twin>(std::min(variants & 7, 6));
  plan.start_given = (variants & 0x08) != 0;
  plan.image_first = (variants & 0x10) != 0;
  plan.escaped = (variants & 0x20) != 0;
  plan.broken_check = (variants & 0x40) != 0;
  plan.huge_record = (variants & 0x80) != 0;
  plan.dime_chunks = (more & 1) != 0;
  plan.decoy = (more & 2) != 0;
  plan.href = (more & 4) != 0;
  plan.cut_scale = 1 + input.Take<uint8_t>();
  plan.cuts = input.Run(64);
  if (plan.framing != Framing::kRaw) {
    plan.id = IdOf(input.Run(64));
    const std::vector<uint8_t> image = input.Rest();
    plan.image.assign(image.begin(), image.end());
  }
  return plan;
}

// ---- Writing the answer ----

constexpr char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
// Other ids hold a '+', which no image id does.
constexpr char kRootId[] = "root+message@zr";
constexpr char kDecoyId[] = "decoy+part@zr";
constexpr char kOctets[] = "application/octet-stream";

std::string Base64(const std::string& bytes) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    uint32_t group = static_cast<uint8_t>(bytes[at]) << 16;
    if (at + 1 < bytes.size())
      group |= static_cast<uint8_t>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size())
      group |= static_cast<uint8_t>(bytes[at + 2]);
    text += kLetters[group >> 18 & 63];
    text += kLetters[group >> 12 & 63];
    text += at + 1 < bytes.size() ? kLetters[group >> 6 & 63] : '=';
    text += at + 2 < bytes.size() ? kLetters[group & 63] : '=';
  }
  return text;
}

std::string QuotedPrintable(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    text += '=';
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// The id with its first character percent-escaped, a spelling the runtime's matching takes for it.
std::string Escaped(const std::string& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto b = static_cast<uint8_t>(id[0]);
  return std::string("%") + kHex[b >> 4] + kHex[b & 15] + id.substr(1);
}

std::string Envelope(const Plan& plan, const std::string& image_element) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
         (plan.soap11 ? kSoap11 : kSoap12) +
         "\" xmlns:zrscn=\"http://zrscan.example/ws/zr-wsdl/job/scan_operation\" "
         "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\"><SOAP-ENV:Body><zrscn:retrieve_imageResponse>"
         "<zrscn:result>SUCCESS</zrscn:result>" +
         image_element + "</zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

struct Record {
  std::string id;
  std::string type;
  std::string data;
  bool uri_type = false;  // the type an absolute URI (the envelope's record), else a media type
};

void AppendNumber(std::string* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    *out += static_cast<char>(value >> (8 * i) & 0xff);
}

void AppendPadded(std::string* out, const std::string& field) {
  *out += field;
  out->append((4 - field.size() % 4) % 4, '\0');
}

// One DIME record header and its fields; `declared` is the data length the header gives.
void AppendRecord(std::string* out, uint8_t flags, uint8_t type_format, const std::string& id,
                  const std::string& type, const std::string& data, uint32_t declared) {
  *out += static_cast<char>(0x08 | flags);  // version 1
  *out += static_cast<char>(type_format);
  AppendNumber(out, 0, 2);  // no options
  AppendNumber(out, static_cast<uint32_t>(id.size()), 2);
  AppendNumber(out, static_cast<uint32_t>(type.size()), 2);
  AppendNumber(out, declared, 4);
  AppendPadded(out, id);
  AppendPadded(out, type);
  AppendPadded(out, data);
}

// A DIME message of `records`; the record at `image_at` in chunks of the input's sizes or declaring far
// more bytes than it holds, as the plan says.
std::string DimeMessage(const Plan& plan, const std::vector<Record>& records, size_t image_at) {
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    const uint8_t begin = i == 0 ? 0x04 : 0;
    const uint8_t end = i + 1 == records.size() ? 0x02 : 0;
    const uint8_t type_format = r.uri_type ? 0x20 : 0x10;
    if (i == image_at && plan.huge_record) {
      AppendRecord(&out, begin | end, type_format, r.id, r.type, r.data, 0xFFFF0000u);
      continue;
    }
    if (i != image_at || !plan.dime_chunks || r.data.size() < 2) {
      AppendRecord(&out, begin | end, type_format, r.id, r.type, r.data,
                   static_cast<uint32_t>(r.data.size()));
      continue;
    }
    // The first chunk carries the id and type, the others leave them out (type format "unchanged");
    // all but the last are marked chunked.
    size_t at = 0;
    for (size_t n = 0; at < r.data.size(); ++n) {
      const size_t size =
          std::min(r.data.size() - at, size_t{1} + (plan.cuts.empty() ? 3 : plan.cuts[n % plan.cuts.size()]));
      const bool last = at + size == r.data.size();
      const std::string piece = r.data.substr(at, size);
      AppendRecord(&out, static_cast<uint8_t>((n == 0 ? begin : 0) | (last ? end : 0x01)),
                   n == 0 ? type_format : 0, n == 0 ? r.id : "", n == 0 ? r.type : "", piece,
                   static_cast<uint32_t>(piece.size()));
      at += size;
    }
  }
  return out;
}

struct MimePart {
  std::string id;  // without the angle brackets
  std::string type;
  std::string encoding;
  std::string body;
};

bool AnyBodyHolds(const std::vector<MimePart>& parts, const std::string& delimiter) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const MimePart& p) { return p.body.find(delimiter) != std::string::npos; });
}

// The multipart body and its boundary, which no part's bytes hold.
std::string MimeMessage(const std::vector<MimePart>& parts, std::string* boundary) {
  *boundary = "zr-part";
  while (AnyBodyHolds(parts, "--" + *boundary))
    *boundary += 'x';
  std::string out;
  for (const MimePart& p : parts) {
    out += "--" + *boundary + "\r\nContent-Type: " + p.type + "\r\nContent-Transfer-Encoding: " + p.encoding +
           "\r\nContent-ID: <" + p.id + ">\r\n\r\n" + p.body + "\r\n";
  }
  return out + "--" + *boundary + "--\r\n";
}

std::string Compressed(const std::string& body, Compression compression, bool break_check) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, compression == Compression::kGzip ? 31 : 15, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    std::abort();
  std::string out(deflateBound(&stream, body.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  Check(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // The check ends a zlib stream (Adler-32, four bytes) and comes before the length in a gzip one (CRC-32).
  if (break_check)
    out[out.size() - (compression == Compression::kGzip ? 8 : 1)] ^= 0x5a;
  return out;
}

// What the answer carries, as written.
struct Answer {
  std::string bytes;
  bool named_twice = false;  // a reference names two parts or records: no success is right
  bool sound = false;        // written plainly and soundly: it must read
};

Answer WriteAnswer(const Plan& plan) {
  Answer answer;
  const std::string twin_bytes = "twin:" + plan.image;
  const bool mime = plan.form == Form::kMime;
  const bool dime = plan.form == Form::kDime || plan.form == Form::kDimeInMime;
  const bool escaped = plan.escaped || plan.twin == Twin::kEscaped;
  // DIME ids are URIs, the reference the same text; MIME references add "cid:".
  const std::string id = dime ? "uuid:" + plan.id : plan.id;
  const std::string spelt = escaped ? (dime ? "uuid:" + Escaped(plan.id) : Escaped(plan.id)) : id;
  const std::string reference = mime ? "cid:" + spelt : spelt;
  std::string element;
  if (plan.form == Form::kBase64) {
    element = "<zrscn:image_data>" + Base64(plan.image) + "</zrscn:image_data>";
  } else if (mime && !plan.href) {
    element = "<zrscn:image_data><xop:Include href=\"" + reference + "\"/></zrscn:image_data>";
  } else {
    element = "<zrscn:image_data href=\"" + reference + "\"/>";
  }
  const std::string envelope = Envelope(plan, element);
  std::string content_type;
  std::string body;
  Twin twin = plan.twin;
  if (plan.form == Form::kBase64) {
    twin = Twin::kNone;
    body = envelope;
    content_type = plan.soap11 ? "text/xml; charset=utf-8" : "application/soap+xml; charset=utf-8";
  } else if (dime) {
    if (twin == Twin::kBase64Encoded || twin == Twin::kQuotedPrintable ||
        (twin == Twin::kOtherList && plan.form == Form::kDime))
      twin = Twin::kNone;
    const std::string twin_id = twin == Twin::kEscaped ? spelt : id;
    std::vector<Record> records = {{"", plan.soap11 ? kSoap11 : kSoap12, envelope, true}};
    if (twin == Twin::kBefore || twin == Twin::kEscaped)
      records.push_back({twin_id, kOctets, twin_bytes});
    const size_t image_at = records.size();
    records.push_back({id, kOctets, plan.image});
    if (twin == Twin::kAfter)
      records.push_back({twin_id, kOctets, twin_bytes});
    if (plan.decoy)
      records.push_back({std::string("uuid:") + kDecoyId, kOctets, "decoy"});
    const std::string message = DimeMessage(plan, records, image_at);
    if (plan.form == Form::kDime) {
      body = message;
      content_type = "application/dime";
    } else {
      std::vector<MimePart> parts = {{kRootId, "application/dime", "binary", message}};
      if (twin == Twin::kOtherList)
        parts.push_back({id, kOctets, "binary", twin_bytes});
      std::string boundary;
      body = MimeMessage(parts, &boundary);
      content_type = "multipart/related; boundary=\"" + boundary + "\"; type=\"application/dime\"";
      if (plan.start_given)
        content_type += "; start=\"<" + std::string(kRootId) + ">\"";
    }
  } else {
    if (twin == Twin::kOtherList)
      twin = Twin::kAfter;
    const std::string twin_id = twin == Twin::kEscaped ? spelt : id;
    std::string encoding = "binary";
    std::string image_body = plan.image;
    if (twin == Twin::kBase64Encoded) {
      encoding = "base64";
      image_body = Base64(plan.image);
    } else if (twin == Twin::kQuotedPrintable) {
      encoding = "quoted-printable";
      image_body = QuotedPrintable(plan.image);
    }
    const MimePart root = {kRootId, "application/xop+xml; charset=utf-8; type=\"application/soap+xml\"",
                           "binary", envelope};
    std::vector<MimePart> parts;
    if (!plan.image_first)
      parts.push_back(root);
    if (twin == Twin::kBefore || twin == Twin::kEscaped)
      parts.push_back({twin_id, kOctets, "binary", twin_bytes});
    parts.push_back({id, kOctets, encoding, image_body});
    if (twin == Twin::kAfter)
      parts.push_back({twin_id, kOctets, "binary", twin_bytes});
    if (plan.image_first)
      parts.push_back(root);
    if (plan.decoy)
      parts.push_back({kDecoyId, kOctets, "binary", "decoy"});
    std::string boundary;
    body = MimeMessage(parts, &boundary);
    content_type = "multipart/related; boundary=\"" + boundary +
                   "\"; type=\"application/xop+xml\"; start-info=\"application/soap+xml\"";
    if (plan.start_given || plan.image_first)
      content_type += "; start=\"<" + std::string(kRootId) + ">\"";
  }
  answer.named_twice =
      twin == Twin::kAfter || twin == Twin::kBefore || twin == Twin::kEscaped || twin == Twin::kOtherList;
  // A body whose check fails is no answer at all.
  answer.named_twice = answer.named_twice || (plan.broken_check && plan.compression != Compression::kNone);
  answer.sound = twin == Twin::kNone && !plan.broken_check && !plan.huge_record && !plan.image_first &&
                 !plan.image.empty();

  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\n";
  if (plan.compression != Compression::kNone) {
    body = Compressed(body, plan.compression, plan.broken_check);
    head += plan.compression == Compression::kGzip ? "Content-Encoding: gzip\r\n"
                                                   : "Content-Encoding: deflate\r\n";
  }
  if (plan.framing == Framing::kChunked) {
    head += "Transfer-Encoding: chunked\r\n\r\n";
    std::string chunked;
    size_t n = 0;
    for (size_t at = 0; at < body.size(); ++n) {
      const size_t size = std::min(
          body.size() - at, size_t{1} + (plan.cuts.empty() ? 999 : plan.cuts[n % plan.cuts.size()] * 7u));
      char line[32];
      std::snprintf(line, sizeof line, "%zx\r\n", size);
      chunked += line + body.substr(at, size) + "\r\n";
      at += size;
    }
    body = chunked + "0\r\n\r\n";
  } else if (plan.framing == Framing::kLength) {
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  } else {
    head += "Connection: close\r\n\r\n";
  }
  answer.bytes = head + body;
  return answer;
}

// ---- Reading it ----

// The connection: the answer handed out in receives whose sizes the input gives.
struct Wire {
  const std::string* bytes = nullptr;
  size_t at = 0;
  const Plan* plan = nullptr;
  size_t receives = 0;
};

size_t Receive(soap* context, char* out, size_t room) {
  Wire& wire = *static_cast<Wire*>(context->user);
  const Plan& plan = *wire.plan;
  size_t size = room;
  if (!plan.cuts.empty())
    size = size_t{1} + plan.cuts[wire.receives % plan.cuts.size()] * plan.cut_scale;
  ++wire.receives;
  size = std::min({size, room, wire.bytes->size() - wire.at});
  std::memcpy(out, wire.bytes->data() + wire.at, size);
  wire.at += size;
  return size;
}

// Where the scan's image buffer would take the chunk.
class VectorSink final : public zr::schema::Base64Sink {
 public:
  unsigned char* Reserve(size_t total) override {
    bytes_.resize(total);
    return bytes_.data();
  }

 private:
  std::vector<unsigned char> bytes_;
};

// An allocation beyond what any message may bring. Said without allocating.
void RefuseHugeAllocation(const volatile void*, size_t size) {
  if (size > zr::schema::kMaxMessageBytes + (1u << 20)) {
    static constexpr char kSaid[] = "an allocation beyond the largest message a context accepts\n";
    (void)!write(2, kSaid, sizeof kSaid - 1);
    std::abort();
  }
}
void NoteFree(const volatile void*) {}

// Reads `bytes` as the answer to retrieve_image; the image bytes in `image` on success.
bool ReadAnswer(const Plan& plan, const std::string& bytes, std::string* image) {
  Wire wire{&bytes, 0, &plan, 0};
  ScanOperationSoapBindingProxy proxy;
  orameksulve::TransportSettings settings;
  static orameksulve::PeerTrust trust;  // unused by a plain endpoint
  const auto endpoints = orameksulve::BuildServiceEndpoints("192.0.2.7");
  Check(endpoints.has_value() && !endpoints->tls);
  Check(orameksulve::PrepareContext(&proxy, settings, *endpoints, true, trust) == SOAP_OK);
  proxy.user = &wire;
  proxy.frecv = Receive;
  VectorSink sink;
  if (plan.sink)
    Check(zr::schema::SetBase64Sink(&proxy, &sink));
  _zrscn__retrieve__imageResponse response;
  const int rc = proxy.recv_retrieve_USCOREimage(response);
  zr::schema::ReleaseInflateState(&proxy);
  const bool ok = rc == SOAP_OK && response.image_USCOREdata != nullptr &&
                  response.image_USCOREdata->__item.__ptr != nullptr;
  if (ok) {
    const xsd__base64Binary& data = response.image_USCOREdata->__item;
    image->assign(reinterpret_cast<const char*>(data.__ptr), static_cast<size_t>(data.__size));
  }
  if (plan.sink)
    zr::schema::SetBase64Sink(&proxy, nullptr);
  proxy.destroy();
  return ok;
}

// Reads `bytes` as ReadAnswer does, with the image's sink and without one: an answer reads alike
// either way, the same image or a failure in both.
bool ReadsAlikeWithAndWithoutASink(const Plan& plan, const std::string& bytes, std::string* image) {
  const bool read = ReadAnswer(plan, bytes, image);
  Plan other = plan;
  other.sink = !plan.sink;
  std::string other_image;
  const bool other_read = ReadAnswer(other, bytes, &other_image);
  Check(other_read == read && (!read || other_image == *image));
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                             __sanitizer_install_malloc_and_free_hooks(RefuseHugeAllocation, NoteFree) != 0;
  (void)hooked;
  // Each answer's time is bounded from its start (twice the receive time-out; the bytes given here
  // are not counted), so a reading that a loaded machine stalls for that long would fail where the
  // other reading of the same bytes succeeded. Time stands still here: a verdict never depends on
  // how fast the machine ran.
  static zr::FakeClock still;
  zr::fuzz::FuzzInput input(data, size);
  const Plan plan = ReadPlan(input);
  std::string image;
  if (plan.framing == Framing::kRaw) {
    const std::vector<uint8_t> rest = input.Rest();
    const std::string bytes(rest.begin(), rest.end());
    if (ReadsAlikeWithAndWithoutASink(plan, bytes, &image)) {
      bool unreadable = false;
      const std::optional<std::string> carried = zr::fuzz::TellAnswerImage(bytes, &unreadable);
      Check(!unreadable && (!carried.has_value() || image == *carried));
    }
    return 0;
  }
  const Answer answer = WriteAnswer(plan);
  const bool read = ReadsAlikeWithAndWithoutASink(plan, answer.bytes, &image);
  if (read) {
    Check(!answer.named_twice);
    Check(image == plan.image);
  } else {
    Check(!answer.sound);
  }
  return 0;
}
