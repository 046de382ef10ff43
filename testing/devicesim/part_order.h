// The order of a multipart answer's parts, changed as a device may send them.
#pragma once

#include <string>

namespace zr::devicesim {

// Moves the part that holds the message (the one the `start` parameter of `content_type` names) of
// the multipart `body` behind all its other parts, so that the image part comes before it. False,
// the body as it was, when the body is not multipart or that part is not found or already last.
bool PutMessagePartLast(std::string* body, const std::string& content_type);

}  // namespace zr::devicesim
