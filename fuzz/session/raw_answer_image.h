// The image an image answer carries, read from its bytes apart from the runtime and our reader, so
// that a fuzz target can judge what they hand out for an answer it did not write.
#pragma once

#include <optional>
#include <string>

namespace zr::fuzz {

// The image of the HTTP answer `bytes`: the base64 text of its (first) image element, or the bytes of
// the one MIME part or DIME record its reference names (a DIME message a MIME answer carries as its
// first part counted with the parts after it; a MIME part named by its Content-ID or, without one, by
// its Content-Disposition's name). Headers, delimiters, chunk sizes and names are read as leniently as
// the runtime reads them, and the envelope's markup as its XML reader reads it (what it skips between
// tags, "<%...>" among it, holds nothing; what follows the envelope's end tag is not read as markup).
// Nothing when that cannot be told: a framing, form or element read here otherwise than plainly, a
// reference that names no part, a part in a transfer encoding other than base64 or quoted-printable,
// a compressed body that is broken or whose check fails; and
// with `unreadable` set when no reader may take the answer for an image: the reference names more
// than one part, or the part it names is in base64 or quoted-printable, as the runtime matches the
// value or as MIME reads it, a blank or a comment after it (the runtime hands out the encoded text).
std::optional<std::string> TellAnswerImage(const std::string& bytes, bool* unreadable);

}  // namespace zr::fuzz
