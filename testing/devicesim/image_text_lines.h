// Line breaks in the base64 text of an answer's image, as XML writers that wrap their base64 put them,
// and the other forms a writer or a relay on the road may give the image element.
#pragma once

#include <string>

namespace zr::devicesim {

// Writes `line_break` (text or character references, "&#13;&#10;") after every 76 characters of the
// text of each image_data element in `body`.
void BreakImageTextLines(std::string* body, const std::string& line_break);

// Whether `form` names a rewrite of RewriteImageElement; the names, for a message.
bool IsImageElementForm(const std::string& form);
std::string ImageElementForms();

// Rewrites the first image_data element of `body` into `form` (see the README's `image_element`);
// leaves the body as it is when the element lacks what the form needs (an MTOM reference, or text).
// A form that sends the body as another kind of message sets `content_type` (without it, such a form
// leaves the body as it is).
void RewriteImageElement(std::string* body, const std::string& form, std::string* content_type = nullptr);

}  // namespace zr::devicesim
