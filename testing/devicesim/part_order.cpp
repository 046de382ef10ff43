/*
 * Cuts a multipart body at its delimiter lines and joins the pieces again with the message part
 * last, leaving the bytes of each part as they were.
 */
#include "testing/devicesim/part_order.h"

#include <vector>

#include "testing/devicesim/http_message.h"

namespace zr::devicesim {

bool PutMessagePartLast(std::string* body, const std::string& content_type) {
  const std::string boundary = ContentTypeParameter(content_type, "boundary");
  const std::string start = ContentTypeParameter(content_type, "start");
  const std::string delimiter = "--" + boundary;
  if (boundary.empty() || start.empty() || body->compare(0, delimiter.size(), delimiter) != 0)
    return false;
  // Each part runs from its delimiter line to the CRLF before the next one; the closing delimiter
  // ends the list.
  std::vector<size_t> starts = {0};
  // The search includes the CRLF before a delimiter, and at + 2 steps over it, so each part keeps
  // its own trailing CRLF. Two parts and the closing delimiter give three starts.
  for (size_t at = body->find("\r\n" + delimiter); at != std::string::npos;
       at = body->find("\r\n" + delimiter, at + 2)) {
    starts.push_back(at + 2);
  }
  std::vector<std::string> parts;
  for (size_t i = 0; i + 1 < starts.size(); ++i)
    parts.push_back(body->substr(starts[i], starts[i + 1] - starts[i]));
  size_t message = parts.size();
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t headers_end = parts[i].find("\r\n\r\n");
    // The + 2 keeps the CRLF of the last header line, so a Content-ID in that place matches too.
    if (headers_end != std::string::npos &&
        parts[i].substr(0, headers_end + 2).find("Content-ID: " + start + "\r\n") != std::string::npos)
      message = i;
  }
  // `message` is still parts.size() when nothing matched, so one test covers both cases: of two
  // parts, index 2 (not found) and 1 (already last) stop here, 0 goes on.
  if (message + 1 >= parts.size())
    return false;
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != message)
      out += parts[i];
  }
  out += parts[message] + body->substr(starts.back());
  *body = std::move(out);
  return true;
}

}  // namespace zr::devicesim
