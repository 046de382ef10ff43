/*
 * Encodes and decodes the BER elements of SNMP messages. The writers append to a BYTEBUF and nest
 * from the inside out: a length stands before its content, so bindings, lists and PDUs are first
 * built in a buffer of their own and then appended behind a header. The readers walk forward
 * through a BerSpan. Each composite reader turns its header into an end position and hands that to
 * the readers of its parts, so an inner element cannot reach past its parent. After a BerError the
 * position may already have moved, so reading cannot resume from it.
 */
#include "discovery/snmp/ber.h"

#include <algorithm>
#include <cstring>

#include "installer/common/debug_log.h"

namespace zr::discovery {
namespace {

// A negative or too large end becomes the size of the data, so a caller can narrow the range but
// not widen it.
int32_t EndOf(BerSpan in, int32_t end) { return end < 0 || end > in.size ? in.size : end; }

// The count is compared with the room left instead of being added to the position, because pos +
// count could overflow for a length near 0x7FFFFFFF. Testing pos > end first keeps the subtraction
// from going negative.
void Need(int32_t pos, int32_t count, int32_t end) {
  if (pos < 0 || count < 0 || pos > end || count > end - pos) {
    throw BerError("element runs past its end");
  }
}

// Element bytes of one header + content, appended after `content` is complete.
void AppendElement(BYTEBUF& buf, uint8_t tag, const BYTEBUF& content) {
  BerWriteHeader(buf, tag, content.length());
  buf.Append(content);
}

}  // namespace

void BerWriteLength(BYTEBUF& buf, int32_t n) {
  if (n < 0) {
    installer::DebugLogA("ERROR: asnLength is 0\n");
    return;
  }
  if (n < 0x80) {
    buf.AppendByte(static_cast<uint8_t>(n));
    return;
  }
  // Long form: 0x80 plus the number of length bytes, then those bytes, highest first. 300 gives 82
  // 01 2C. Only zeros before the first nonzero byte are dropped, so 65536 keeps its inner ones: 83
  // 01 00 00.
  uint8_t bytes[5];
  int count = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t b = static_cast<uint8_t>(static_cast<uint32_t>(n) >> shift);
    if (count != 0 || b != 0) {
      bytes[1 + count++] = b;
    }
  }
  bytes[0] = static_cast<uint8_t>(0x80 | count);
  buf.Append(bytes, count + 1);
}

void BerWriteHeader(BYTEBUF& buf, uint8_t tag, int32_t n) {
  buf.AppendByte(tag);
  BerWriteLength(buf, n);
}

void BerWriteInteger(BYTEBUF& buf, int32_t value) {
  uint8_t bytes[5];
  const uint32_t v = static_cast<uint32_t>(value);
  int first = 0;
  for (int i = 0; i < 4; ++i) {
    bytes[1 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  // Drop leading bytes that only repeat the sign.
  const uint8_t filler = value < 0 ? 0xFF : 0x00;
  first = 1;
  // A byte may go only if the next one still shows the same sign. 257 shrinks to 01 01, but 200
  // stays 00 C8, since C8 alone would read as -56.
  while (first < 4 && bytes[first] == filler && ((bytes[first + 1] & 0x80) == (filler & 0x80))) {
    ++first;
  }
  if ((bytes[first] & 0x80) != (filler & 0x80)) {
    bytes[--first] = filler;
  }
  BerWriteHeader(buf, kBerInteger, 5 - first);
  buf.Append(bytes + first, 5 - first);
}

void BerWriteOctetString(BYTEBUF& buf, const uint8_t* data, int32_t n) {
  if (data == nullptr || n <= 0) {
    BerWriteHeader(buf, kBerOctetString, 0);
    return;
  }
  BerWriteHeader(buf, kBerOctetString, n);
  buf.Append(data, n);
}

void BerWriteByteString(BYTEBUF& buf, uint8_t b) {
  const uint8_t bytes[] = {kBerOctetString, 1, b};
  buf.Append(bytes, 3);
}

void BerWriteVarBind(BYTEBUF& buf, const VARBIND& binding) {
  const int oid_length = std::min<int>(binding.oid_length, kVarBindOidContent);
  const int value_length = std::min<int>(binding.value_length, kVarBindValueContent);
  BYTEBUF content;
  // Takes the tag and the length byte behind it in one copy, so the two fields must stay adjacent
  // in VARBIND. One length byte is enough because both parts stay below 128 bytes.
  content.Append(&binding.oid_tag, 2);
  content.Append(binding.oid, oid_length);
  content.Append(&binding.value_tag, 2);
  content.Append(binding.value, value_length);
  AppendElement(buf, kBerSequence, content);
}

void BerWriteVarBindList(BYTEBUF& buf, int count, const VARBIND* bindings) {
  BYTEBUF content;
  for (int i = 0; i < count; ++i) {
    BerWriteVarBind(content, bindings[i]);
  }
  AppendElement(buf, kBerSequence, content);
}

void BerWritePdu(BYTEBUF& buf, SNMPPDU& pdu) {
  // The new id is stored in the caller's PDU, so whoever reads it after encoding gets the id that
  // was sent.
  if (pdu.request_id == 0) {
    pdu.request_id = 257;
  }
  BYTEBUF content;
  BerWriteInteger(content, pdu.request_id);
  BerWriteInteger(content, pdu.error_status);
  BerWriteInteger(content, pdu.error_index);
  BerWriteVarBindList(content, static_cast<int>(pdu.bindings.size()), pdu.bindings.data());
  AppendElement(buf, pdu.type, content);
}

int32_t BerReadLength(BerSpan in, int32_t& pos, int32_t end) {
  end = EndOf(in, end);
  Need(pos, 1, end);
  const uint8_t first = in.data[pos++];
  if (first < 0x80) {
    return first;
  }
  const int count = first & 0x7F;
  // A count of 0 is the indefinite form, which gives no length to check against the end.
  if (count == 0 || count > 4) {
    throw BerError("length form not supported");
  }
  Need(pos, count, end);
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = value << 8 | in.data[pos++];
  }
  if (value > 0x7FFFFFFF) {
    throw BerError("length too large");
  }
  return static_cast<int32_t>(value);
}

uint8_t BerReadHeader(BerSpan in, int32_t& pos, int32_t& length, int32_t end) {
  end = EndOf(in, end);
  Need(pos, 1, end);
  const uint8_t tag = in.data[pos++];
  length = BerReadLength(in, pos, end);
  // Callers rely on this check: they read `length` bytes at `pos` without testing again.
  Need(pos, length, end);
  return tag;
}

int32_t BerReadInteger(BerSpan in, int32_t& pos, int32_t end) {
  int32_t length = 0;
  BerReadHeader(in, pos, length, end);
  if (length < 1 || length > 5) {
    throw BerError("integer length");
  }
  const uint8_t* p = in.data + pos;
  pos += length;
  int32_t count = length;
  if (count > 2 && p[0] == 0x80 && p[1] == 0xFF && (p[2] & 0x80) != 0) {
    ++p;
    --count;
  }
  // Starting from the sign extends short values: a single FF gives -1. With five bytes the first
  // is shifted out, so 00 FF FF FF FF gives -1 too.
  uint32_t value = (p[0] & 0x80) != 0 ? 0xFFFFFFFFu : 0u;
  for (int32_t i = 0; i < count; ++i) {
    value = value << 8 | p[i];
  }
  return static_cast<int32_t>(value);
}

void BerReadOctetString(BerSpan in, int32_t& pos, BYTEBUF& out, int32_t end) {
  int32_t length = 0;
  if (BerReadHeader(in, pos, length, end) != kBerOctetString) {
    throw BerError("octet string expected");
  }
  out.Assign(in.data + pos, length);
  pos += length;
}

bool BerReadVarBind(BerSpan in, int32_t& pos, VARBIND& binding, int32_t end) {
  std::memset(&binding, 0, sizeof(binding));
  int32_t length = 0;
  binding.sequence_tag = BerReadHeader(in, pos, length, end);
  const int32_t binding_end = pos + length;
  int32_t element = 0;
  const uint8_t tag = BerReadHeader(in, pos, element, binding_end);
  // A first element with another tag is stepped over, and the OID fields keep the zeros of the
  // memset.
  if (tag == kBerOid) {
    if (element > kVarBindOidContent) {
      throw BerError("object identifier too long");
    }
    binding.oid_tag = tag;
    binding.oid_length = static_cast<uint8_t>(element);
    std::memcpy(binding.oid, in.data + pos, static_cast<size_t>(element));
  }
  pos += element;
  binding.value_tag = BerReadHeader(in, pos, element, binding_end);
  const int32_t kept = std::min<int32_t>(element, kVarBindValueContent);
  binding.value_length = static_cast<uint8_t>(kept);
  std::memcpy(binding.value, in.data + pos, static_cast<size_t>(kept));
  // The 4 counts the tag and length bytes of both parts. The largest sum, 124 + 126 + 4 = 254,
  // still fits the byte.
  binding.content_length = static_cast<uint8_t>(binding.oid_length + kept + 4);
  // Going to the end of the binding also skips the cut part of a long value.
  pos = binding_end;
  return kept == element;
}

void BerReadVarBindList(BerSpan in, int32_t& pos, SNMPPDU& pdu, int32_t end) {
  int32_t length = 0;
  BerReadHeader(in, pos, length, end);
  const int32_t list_end = pos + length;
  // Collected aside, so a BerError halfway leaves the bindings already in `pdu` as they were.
  std::vector<VARBIND> bindings;
  pdu.value_cut = false;
  while (pos < list_end) {
    if (static_cast<int>(bindings.size()) == kMaxBindingsRead) {
      throw BerError("too many bindings");
    }
    bindings.emplace_back();
    if (!BerReadVarBind(in, pos, bindings.back(), list_end))
      pdu.value_cut = true;
  }
  pdu.bindings = std::move(bindings);
}

void BerReadPdu(BerSpan in, int32_t& pos, SNMPPDU& pdu, int32_t end) {
  int32_t length = 0;
  pdu.type = BerReadHeader(in, pos, length, end);
  const int32_t pdu_end = pos + length;
  pdu.request_id = BerReadInteger(in, pos, pdu_end);
  pdu.error_status = BerReadInteger(in, pos, pdu_end);
  pdu.error_index = BerReadInteger(in, pos, pdu_end);
  BerReadVarBindList(in, pos, pdu, pdu_end);
}

}  // namespace zr::discovery
