// The bytes of a MIME part, taken from the runtime's buffer as it reads them.
#pragma once

struct soap;

namespace zr::schema {

class Base64Sink;

// Called where the runtime opens a MIME part's bytes (its fmimewriteopen): returns the handle under
// which the part's bytes go to `sink` (the scan's image, for the part the image element names), or
// to the context's memory when `sink` is nullptr, and sets the context's part write and close
// callbacks; nullptr with soap->error set when there is no memory. The runtime reads a part one byte
// at a time, and at each CR compares what follows with its closing delimiter ("\r\n--" and the
// boundary) afresh, a cost of the boundary's length for each CR. Here the part's bytes are taken
// from its buffer as they arrive, up to where the delimiter begins, found whole in one search: the
// runtime reads the delimiter, and where one may begin across the end of a receive, the bytes from
// that CR on. Where the runtime would find the delimiter otherwise than this search (a boundary with
// a CR or a byte above 0x7F, or one longer than its buffer) it reads the part itself and its writes
// are taken. The part then holds the same bytes as the runtime's own reading would give, followed by
// a NUL. `ended` (may be nullptr) is called once the runtime closed the part, before the part's entry
// gets its bytes.
void* OpenPartReader(soap* soap, Base64Sink* sink, void (*ended)(struct soap*));

// Called with each block the runtime received while it reads the part `handle` names (its receive
// callback, with the runtime's buffer and index set), after every other reader of the block: the
// block's bytes up to where the delimiter may begin are taken at once. The runtime reads on from
// there, or from the last byte of the run, which it reads again and, where it was matching the
// delimiter across the block before's end, as a NUL in its buffer: the byte is given back as the
// part closes, unless another block came since.
void PartReceived(soap* soap, void* handle);

}  // namespace zr::schema
