// ASN.1 BER primitives on BYTEBUF, and the codec of bindings, binding lists and PDUs.
//
// Every reader takes a read position that it advances and an end: the end of the enclosing
// element (or of the data). A length is checked against that end before anything behind it is
// read; a wrong tag where one is required, content past the end, a length form of more than four
// bytes or an INTEGER of more than five bytes throws BerError, which the message readers catch.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "discovery/snmp/bytebuf.h"
#include "discovery/snmp/snmp_records.h"

namespace zr::discovery {

class BerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes to read from: a whole datagram or a BYTEBUF.
struct BerSpan {
  BerSpan(const uint8_t* d, int32_t n) : data(d), size(n) {}
  BerSpan(const BYTEBUF& buf) : data(buf.data()), size(buf.length()) {}  // NOLINT: implicit by design
  const uint8_t* data;
  int32_t size;
};

// No more bindings than this are read from one list.
inline constexpr int kMaxBindingsRead = 256;

void BerWriteLength(BYTEBUF& buf, int32_t n);
void BerWriteHeader(BYTEBUF& buf, uint8_t tag, int32_t n);
void BerWriteInteger(BYTEBUF& buf, int32_t value);
void BerWriteOctetString(BYTEBUF& buf, const uint8_t* data, int32_t n);
inline void BerWriteOctetString(BYTEBUF& buf, const BYTEBUF& data) {
  BerWriteOctetString(buf, data.data(), data.length());
}
void BerWriteByteString(BYTEBUF& buf, uint8_t b);
void BerWriteVarBind(BYTEBUF& buf, const VARBIND& binding);
void BerWriteVarBindList(BYTEBUF& buf, int count, const VARBIND* bindings);
// A request-id of 0 is set to 257 first.
void BerWritePdu(BYTEBUF& buf, SNMPPDU& pdu);

// `end` < 0 stands for the end of the data.
int32_t BerReadLength(BerSpan in, int32_t& pos, int32_t end = -1);
// Returns the tag; `length` is the content length, which lies inside `end`.
uint8_t BerReadHeader(BerSpan in, int32_t& pos, int32_t& length, int32_t end = -1);
int32_t BerReadInteger(BerSpan in, int32_t& pos, int32_t end = -1);
void BerReadOctetString(BerSpan in, int32_t& pos, BYTEBUF& out, int32_t end = -1);
// An OID of more than 124 content bytes is refused; a value is cut to the entry's 126 bytes.
// Returns whether the value was kept whole.
bool BerReadVarBind(BerSpan in, int32_t& pos, VARBIND& binding, int32_t end = -1);
void BerReadVarBindList(BerSpan in, int32_t& pos, SNMPPDU& pdu, int32_t end = -1);
void BerReadPdu(BerSpan in, int32_t& pos, SNMPPDU& pdu, int32_t end = -1);

}  // namespace zr::discovery
