// Line breaks in the base64 text of an answer's image, as XML writers that wrap their base64 put them.
#pragma once

#include <string>

namespace zr::devicesim {

// Writes `line_break` (text or character references, "&#13;&#10;") after every 76 characters of the
// text of each image_data element in `body`.
void BreakImageTextLines(std::string* body, const std::string& line_break);

}  // namespace zr::devicesim
