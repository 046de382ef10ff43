#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/devicesim/byte_stream.h"

namespace zr::devicesim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;   // the request target as sent ("/ws/zr-wsdl/job/scan_operation")
  std::string version;  // "HTTP/1.1"
  HeaderList headers;   // in arrival order, names as sent
  std::string body;
  // Set when the request broke HTTP's framing (what is above is then what could be read).
  std::string framing_problem;

  // First header of that name (case-insensitive), or nullptr.
  const std::string* Header(std::string_view name) const;
  // Whether the client wants the connection kept after this exchange.
  bool KeepAlive() const;
};

// Bounds that keep a faulty client from making the device eat memory.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

enum class ReadResult { kRequest, kClosed, kMalformed };

// Reads HTTP requests from one connection; keeps bytes that arrived after a request for the next one.
class HttpRequestReader {
 public:
  explicit HttpRequestReader(ByteStream& stream) : stream_(stream) {}
  ReadResult Next(HttpRequest* request, std::string* problem);

 private:
  bool Fill();  // reads more bytes into buffer_; false at the end of the stream
  bool ReadChunkedBody(std::string* body, std::string* problem);

  ByteStream& stream_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;  // besides Content-Length and Connection, which Serialize adds
  std::string body;
};

// The reason phrase of a status code ("OK", "Found", ...).
std::string_view ReasonPhrase(int status);

// The response's header block (status line to the blank line), announcing `content_length` bytes.
std::string SerializeHead(const HttpResponse& response, std::size_t content_length, bool keep_alive);
// The whole response with its body in HTTP chunks.
std::string SerializeChunked(const HttpResponse& response, const std::string& body, bool keep_alive);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The value of the parameter `name` of a Content-Type (any case), unquoted; "" when absent.
std::string ContentTypeParameter(std::string_view content_type, std::string_view name);

}  // namespace zr::devicesim
