// The MIME part an image element names, read straight into the element's sink.
#pragma once

struct soap;

namespace zr::schema {

class Base64Sink;

// Called where the runtime opens a MIME part's bytes (its fmimewriteopen) for the part the image
// element's reference names: returns the handle under which the part's bytes go to `sink` (the scan's
// image) as the runtime reads them, and sets the context's part write and close callbacks; nullptr
// with soap->error set when there is no memory. The runtime reads a part one byte at a time up to
// its closing delimiter ("\r\n--" and the boundary); the bytes that cannot begin one are taken here
// straight from its buffer in runs, and the runtime reads the rest (each delimiter, and where one
// may begin across the end of a receive) as before. The part then holds the same bytes as the
// runtime's own reading would give, followed by a NUL. `ended` (may be nullptr) is called once the
// runtime closed the part, before the part's entry gets its bytes.
void* OpenImagePart(soap* soap, Base64Sink* sink, void (*ended)(struct soap*));

// Called with each block the runtime received while it reads the part `handle` names (its receive
// callback, with the runtime's buffer and index set): where the runtime holds no bytes of the part
// but those taken here, the block's bytes up to where the delimiter may begin are taken at once,
// which the runtime would read one at a time until its buffer for a part's bytes is full. Of a run
// that reaches the block's end the last byte is left for the runtime too, which reads it again:
// that byte is taken here first and skipped when the runtime writes it.
void ImagePartReceived(soap* soap, void* handle);

}  // namespace zr::schema
