// The reader that takes MIME parts from the runtime's buffer, against the runtime's own reading of
// the same answer on the same receive pieces: the part the image element names, read into its sink
// and into the context's memory, and a part no element names, hold what the runtime gives them, and
// the answer fails where the runtime's reading fails. Both failing is agreement whatever the errors:
// a reader may refuse at the headers an answer the runtime fails only at its end.
//
// Input: a byte whose low five bits times 33 give the boundary's length and whose top three bits
// pick how receives are cut; the boundary's bytes (a CR, an LF, a quote or a NUL among them taken for
// a dash); a byte that seeds where receives end; the bytes of both parts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/schema/fuzz_require.h"
#include "netscan/schema/base64_text_reader.h"
#include "netscan/schema/context_limits.h"
#include "netscan/schema/inflate_state.h"
#include "netscan/schema/schema_names.h"
#include "stdsoap2.h"

namespace {

using zr::fuzz::Require;

enum class Road { kRuntime, kContextMemory, kSink };

class GrowingSink : public zr::schema::Base64Sink {
 public:
  unsigned char* Reserve(size_t total) override {
    bytes_.resize(total);
    return reinterpret_cast<unsigned char*>(bytes_.data());
  }

 private:
  std::string bytes_;
};

struct Cuts {
  uint32_t seed;
  unsigned mode;
  std::istringstream* in;
};

size_t Receive(soap* ctx, char* buffer, size_t room) {
  auto* cuts = static_cast<Cuts*>(ctx->user);
  cuts->seed = cuts->seed * 1103515245u + 12345u;
  size_t count = room;
  switch (cuts->mode) {
    case 0:
      count = 1;
      break;
    case 1:
      count = 1 + (cuts->seed >> 16) % 16;
      break;
    case 2:
      count = 1 + (cuts->seed >> 8) % 5000;
      break;
    default:
      break;  // the runtime's buffer
  }
  cuts->in->read(buffer, static_cast<std::streamsize>(std::min(count, room)));
  return static_cast<size_t>(cuts->in->gcount());
}

struct Read {
  int rc = SOAP_OK;
  std::string image;
  std::string other;
  size_t parts = 0;  // the parts the runtime holds entries of
};

bool SameRead(const Read& a, const Read& b) {
  if (a.rc != SOAP_OK || b.rc != SOAP_OK) {
    return a.rc != SOAP_OK && b.rc != SOAP_OK;
  }
  return a.image == b.image && a.other == b.other;
}

Read ReadAnswer(const std::string& answer, Cuts cuts, Road road) {
  Read read;
  soap* ctx = soap_new();
  zr::schema::ApplyContextLimits(ctx);
  soap_set_imode(ctx, SOAP_ENC_MTOM);
  GrowingSink sink;
  if (road == Road::kRuntime) {
    ctx->fmimewriteopen = [](soap*, void*, const char*, const char*, const char*, soap_mime_encoding) -> void* {
      return nullptr;
    };
  } else if (road == Road::kSink) {
    Require(zr::schema::SetBase64Sink(ctx, &sink));
  }
  std::istringstream in(answer);
  cuts.in = &in;
  ctx->is = &in;
  ctx->user = &cuts;
  ctx->frecv = Receive;
  _zrscn__retrieve_USCOREimageResponse response;
  response.soap_default(ctx);
  if (soap_begin_recv(ctx) != SOAP_OK || soap_envelope_begin_in(ctx) != SOAP_OK ||
      soap_recv_header(ctx) != SOAP_OK || soap_body_begin_in(ctx) != SOAP_OK ||
      response.soap_get(ctx, "zrscn:retrieve_imageResponse", nullptr) == nullptr ||
      soap_body_end_in(ctx) != SOAP_OK || soap_envelope_end_in(ctx) != SOAP_OK || soap_end_recv(ctx) != SOAP_OK) {
    read.rc = ctx->error != SOAP_OK ? ctx->error : SOAP_ERR;
  }
  // The runtime lists the parts in `first` while it reads them, in `list` once the answer ended.
  for (const soap_multipart* part = ctx->mime.list != nullptr ? ctx->mime.list : ctx->mime.first; part != nullptr;
       part = part->next) {
    ++read.parts;
  }
  if (read.rc == SOAP_OK) {
    if (response.image_USCOREdata != nullptr && response.image_USCOREdata->__item.__ptr != nullptr) {
      const xsd__base64Binary& data = response.image_USCOREdata->__item;
      read.image.assign(reinterpret_cast<const char*>(data.__ptr), static_cast<size_t>(data.__size));
    }
    for (const soap_multipart* part = ctx->mime.list; part != nullptr; part = part->next) {
      if (part->id != nullptr && std::string(part->id) == "<other>") {
        read.other.assign(part->ptr, part->size);
      }
    }
  }
  ctx->is = nullptr;
  zr::schema::ReleaseInflateState(ctx);
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  const size_t boundary_size = std::min<size_t>(size_t{data[0] & 31u} * 33, size - 2);
  std::string boundary(reinterpret_cast<const char*>(data) + 1, boundary_size);
  std::replace_if(
      boundary.begin(), boundary.end(),
      [](char byte) { return byte == '\r' || byte == '\n' || byte == '"' || byte == '\0'; }, '-');
  if (boundary.empty()) {
    boundary = "b";
  }
  const Cuts cuts{data[1 + boundary_size] | 1u, static_cast<unsigned>(data[0] >> 5u), nullptr};
  const std::string bytes(reinterpret_cast<const char*>(data) + 2 + boundary_size, size - 2 - boundary_size);
  const std::string envelope =
      "<?xml version='1.0'?><SOAP-ENV:Envelope xmlns:SOAP-ENV='http://www.w3.org/2003/05/soap-envelope' "
      "xmlns:zrscn='http://zrscan.example/ws/zr-wsdl/job/scan_operation' "
      "xmlns:xop='http://www.w3.org/2004/08/xop/include'><SOAP-ENV:Body><zrscn:retrieve_imageResponse>"
      "<zrscn:result>SUCCESS</zrscn:result><zrscn:image_data><xop:Include href='cid:image'/></zrscn:image_data>"
      "</zrscn:retrieve_imageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  const auto part = [&](const char* id) {
    return "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-ID: " + id + "\r\n\r\n" + bytes +
           "\r\n";
  };
  const std::string message = "--" + boundary + "\r\nContent-Type: application/xop+xml; type=\"application/soap+xml\"\r\n"
                              "Content-ID: <root>\r\n\r\n" + envelope + "\r\n" + part("<image>") + part("<other>") +
                              "--" + boundary + "--\r\n";
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"" + boundary +
                             "\"; type=\"application/xop+xml\"\r\nContent-Length: " +
                             std::to_string(message.size()) + "\r\n\r\n" + message;
  const Read runtime = ReadAnswer(answer, cuts, Road::kRuntime);
  const Read memory = ReadAnswer(answer, cuts, Road::kContextMemory);
  const Read sink = ReadAnswer(answer, cuts, Road::kSink);
  // Part bytes that hold whole delimiters make parts of their own; the runtime alone reads past the
  // most parts an answer may have, where the readers fail it as every answer is failed.
  if (runtime.parts > zr::schema::kMaxMimeParts && memory.rc == SOAP_MIME_ERROR && sink.rc == SOAP_MIME_ERROR) {
    return 0;
  }
  Require(SameRead(memory, runtime));
  Require(SameRead(sink, runtime));
  return 0;
}
