/*
 * Reads HTTP requests from a byte stream and builds the text of responses. The reader collects
 * bytes in buffer_, and pos_ marks where the unread part starts; Next takes the header block, then
 * a body measured by chunks or by Content-Length, and leaves later bytes for the following call.
 * After kMalformed the position in the stream is no longer dependable, so reading can't go on. The
 * serializers share Head, which differs between them only in the framing line.
 */
#include "testing/devicesim/http_message.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace zr::devicesim {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Accepts a number only if it fills the whole trimmed text: "12" passes in base 10, while "12a",
// "-1", an empty text and a value too large for size_t fail.
bool ParseSize(std::string_view text, int base, std::size_t* value) {
  text = Trim(text);
  if (text.empty())
    return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 127 can have,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Starts at the first semicolon, so the media type itself is never taken for a parameter. For name
// "boundary", the text multipart/related; Boundary="ab" gives ab.
std::string ContentTypeParameter(std::string_view content_type, std::string_view name) {
  for (size_t at = content_type.find(';'); at != std::string_view::npos;) {
    const size_t next = content_type.find(';', at + 1);
    const std::string_view parameter =
        content_type.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    const size_t eq = parameter.find('=');
    if (eq != std::string_view::npos && EqualsIgnoreCase(Trim(parameter.substr(0, eq)), name)) {
      std::string_view value = Trim(parameter.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    at = next;
  }
  return "";
}

// The pointer leads into headers and holds only until that list changes.
const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name))
      return &value;
  }
  return nullptr;
}

// HTTP/1.0 closes unless the client asks for keep-alive; other versions stay open unless it asks
// for close.
bool HttpRequest::KeepAlive() const {
  const std::string* connection = Header("Connection");
  if (version == "HTTP/1.0")
    return connection != nullptr && EqualsIgnoreCase(*connection, "keep-alive");
  return connection == nullptr || !EqualsIgnoreCase(*connection, "close");
}

// Drops the consumed bytes before reading, which moves the rest to the front and sets pos_ to 0.
// Offsets and views into buffer_ taken before a call are void afterwards, so callers search or
// measure again from pos_.
bool HttpRequestReader::Fill() {
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
  char chunk[64 * 1024];
  long n = stream_.Read(chunk, sizeof chunk);
  if (n <= 0)
    return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

ReadResult HttpRequestReader::Next(HttpRequest* request, std::string* problem) {
  *request = HttpRequest{};
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n", pos_)) == std::string::npos) {
    // Checked before each further read, so a header without an end can't grow the buffer by more
    // than one read past the limit.
    if (buffer_.size() - pos_ > kMaxHeaderBytes) {
      *problem = "request header longer than " + std::to_string(kMaxHeaderBytes) + " bytes";
      return ReadResult::kMalformed;
    }
    if (!Fill()) {
      // Nothing unread means that the client closed between requests, which is a normal end;
      // leftover bytes mean a request was cut off.
      if (buffer_.size() == pos_)
        return ReadResult::kClosed;
      *problem = "connection closed inside the request header";
      return ReadResult::kMalformed;
    }
  }
  std::string_view head(buffer_.data() + pos_, head_end - pos_);
  std::string head_copy(head);
  // Skips the blank line as well, so pos_ now stands at the first body byte.
  pos_ = head_end + 4;

  std::string_view rest = head_copy;
  std::size_t eol = rest.find("\r\n");
  std::string_view line = rest.substr(0, eol);
  rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = line.rfind(' ');
  // The target is what lies between the first and the last space. With a single space both
  // searches find the same one, and the line has no version.
  if (sp1 == std::string_view::npos || sp2 == sp1) {
    *problem = "bad request line";
    return ReadResult::kMalformed;
  }
  request->method = line.substr(0, sp1);
  request->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  request->version = line.substr(sp2 + 1);
  while (!rest.empty()) {
    eol = rest.find("\r\n");
    line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      *problem = "bad header line";
      return ReadResult::kMalformed;
    }
    request->headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(Trim(line.substr(colon + 1))));
  }

  // curl asks before it sends a large body; without the interim answer it waits a second first.
  const std::string* expect = request->Header("Expect");
  if (expect != nullptr && EqualsIgnoreCase(Trim(*expect), "100-continue")) {
    // Has to go out before the body is read, or client and device would wait for each other.
    stream_.Write("HTTP/1.1 100 Continue\r\n\r\n");
  }

  const std::string* encoding = request->Header("Transfer-Encoding");
  // Looked at before Content-Length, so chunked framing wins when a request carries both.
  if (encoding != nullptr && EqualsIgnoreCase(Trim(*encoding), "chunked")) {
    return ReadChunkedBody(&request->body, problem) ? ReadResult::kRequest : ReadResult::kMalformed;
  }
  // Without either header the length stays 0 and the body is empty.
  std::size_t length = 0;
  if (const std::string* text = request->Header("Content-Length")) {
    if (!ParseSize(*text, 10, &length) || length > kMaxBodyBytes) {
      *problem = "bad Content-Length: " + *text;
      return ReadResult::kMalformed;
    }
  }
  // Part or all of the body may have arrived with the header, so only the shortfall is read.
  while (buffer_.size() - pos_ < length) {
    if (!Fill()) {
      *problem = "connection closed inside the request body";
      return ReadResult::kMalformed;
    }
  }
  request->body.assign(buffer_, pos_, length);
  pos_ += length;
  return ReadResult::kRequest;
}

// Appends chunk after chunk to the body until one of size 0. Each pass starts with pos_ at a size
// line.
bool HttpRequestReader::ReadChunkedBody(std::string* body, std::string* problem) {
  for (;;) {
    std::size_t eol;
    while ((eol = buffer_.find("\r\n", pos_)) == std::string::npos) {
      if (!Fill()) {
        *problem = "connection closed inside a chunk header";
        return false;
      }
    }
    std::string_view size_line(buffer_.data() + pos_, eol - pos_);
    // Drops a chunk extension: "1f;x=1" leaves "1f", which is 31. Without a semicolon the whole
    // line stays.
    size_line = size_line.substr(0, size_line.find(';'));
    std::size_t size = 0;
    // Comparing with the room left avoids a sum that could overflow. The body never exceeds the
    // limit, so the subtraction can't wrap.
    if (!ParseSize(size_line, 16, &size) || size > kMaxBodyBytes - body->size()) {
      *problem = "bad chunk size";
      return false;
    }
    pos_ = eol + 2;
    // Waits for the closing CRLF too, even for the chunk of size 0; otherwise pos_ could pass the
    // end of the buffer.
    while (buffer_.size() - pos_ < size + 2) {
      if (!Fill()) {
        *problem = "connection closed inside a chunk";
        return false;
      }
    }
    body->append(buffer_, pos_, size);
    pos_ += size + 2;  // the chunk's CRLF; trailers are not used by any client here
    if (size == 0)
      return true;
  }
}

// A status outside this table still gets a phrase, so the status line keeps its three parts.
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 415:
      return "Unsupported Media Type";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

namespace {

// The framing argument must be a complete header line with its CRLF, as it is inserted unchanged.
std::string Head(const HttpResponse& response, const std::string& framing, bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     std::string(ReasonPhrase(response.status)) + "\r\n";
  for (const auto& [name, value] : response.headers)
    head += name + ": " + value + "\r\n";
  head += framing;
  head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace

// Takes the length as an argument rather than from response.body, so the header can announce a
// body other than the one stored there.
std::string SerializeHead(const HttpResponse& response, std::size_t content_length, bool keep_alive) {
  return Head(response, "Content-Length: " + std::to_string(content_length) + "\r\n", keep_alive);
}

std::string SerializeChunked(const HttpResponse& response, const std::string& body, bool keep_alive) {
  constexpr std::size_t kChunk = 1000;  // small, so that part headers and records straddle chunks
  std::string out = Head(response, "Transfer-Encoding: chunked\r\n", keep_alive);
  char size[32];
  // A body of 2500 bytes goes out as chunks headed 3e8, 3e8 and 1f4; an empty one skips the loop.
  for (std::size_t at = 0; at < body.size(); at += kChunk) {
    const std::size_t count = std::min(kChunk, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", count);
    out += size;
    out.append(body, at, count);
    out += "\r\n";
  }
  // The chunk of size 0 and the blank line end the body; without them the client would keep
  // waiting.
  return out + "0\r\n\r\n";
}

}  // namespace zr::devicesim
