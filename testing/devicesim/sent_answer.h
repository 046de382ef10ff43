// What an answer carried, read back from the bytes the device wrote to the connection, so that a test
// can tell a rewrite that was sent from one that was only asked for.
#pragma once

#include <string>
#include <vector>

namespace zr::devicesim {

struct SentAnswer {
  bool chunked = false;  // the body went out in HTTP chunks
  // "1.1" or "1.2" by the namespace of the message's envelope; "" when none was found.
  std::string envelope;
  // How the image went: "base64" as the image element's text, "mime" in a multipart part or "dime" in
  // a DIME record the element names; "" when the answer holds no image element.
  std::string image_transfer;
  // The parts or records of a multipart or DIME body in the order sent: "message" for the one holding
  // the envelope, "image" for the one the image element names, "other" for any other.
  std::vector<std::string> parts;
};

// Reads a whole HTTP answer as written (head and body, chunked or not). A body that does not read
// as what its content type says leaves the fields it would have given empty.
SentAnswer ReadSentAnswer(const std::string& bytes);

}  // namespace zr::devicesim
