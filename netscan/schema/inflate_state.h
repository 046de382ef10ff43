// The runtime's decompression state of a failed receive.
#pragma once

struct soap;

namespace zr::schema {

// A message that starts with the byte 0x1F, or an HTTP answer that says Content-Encoding: gzip, is
// read by the runtime through an inflater (about 7 KiB of state). A completed receive releases it,
// and so does soap_closesock, which the generated calls make on every path; soap_end and soap_free
// do not. When the stream is not valid gzip and the reader never closes the connection (a context
// that reads from memory), the state would be lost with each message. Releases the state when a
// receive left one behind and does nothing otherwise; every context of ours calls it after a failed
// receive.
void ReleaseInflateState(soap* context);

}  // namespace zr::schema
