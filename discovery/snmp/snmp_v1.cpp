/*
 * Converts between dotted OID texts, fixed-size binding records and the BER bytes of SNMPv1
 * messages. For a request, EncodeOidText fills an OID area, MakeVarBind joins it with a value, and
 * BuildSnmpV1Message computes the nested lengths before it writes the bytes. For an answer,
 * ParseSnmpV1Response walks the same nesting inwards, holding each inner element to the end of the
 * one around it, and copies the bindings over one another into a single result record. The
 * functions share no state, and report bad input through their return values.
 */
#include "discovery/snmp/snmp_v1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "discovery/snmp/ber.h"
#include "installer/common/debug_log.h"

namespace zr::discovery {
namespace {

// Splits the value into 7-bit groups, lowest first, then writes them highest first with the top
// bit set on all but the last: 311 is 2 * 128 + 55 and becomes 82 37. `length` counts on even when
// a byte no longer fits, so the caller can detect the overflow.
void AppendBase128(uint8_t* out, int& length, uint32_t value) {
  uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 0) {
    const uint8_t group = groups[--count];
    if (length < kOidAreaContent + 5) {
      out[length] = static_cast<uint8_t>(group | (count != 0 ? 0x80 : 0));
    }
    ++length;
  }
}

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"'; }

// Writes the short form below 128, else a count byte and big-endian length bytes: 300 becomes 82
// 01 2C. At most three length bytes are written, so `n` must stay below 0x1000000.
void AppendLength(uint8_t* out, size_t& at, int32_t n) {
  if (n < 0x80) {
    out[at++] = static_cast<uint8_t>(n);
    return;
  }
  const int count = n < 0x100 ? 1 : n < 0x10000 ? 2 : 3;
  out[at++] = static_cast<uint8_t>(0x80 | count);
  for (int i = count - 1; i >= 0; --i) {
    out[at++] = static_cast<uint8_t>(n >> (8 * i));
  }
}

// Must agree with AppendLength, because the enclosing lengths are computed from this before
// anything is written.
int LengthSize(int32_t n) { return n < 0x80 ? 1 : n < 0x100 ? 2 : n < 0x10000 ? 3 : 4; }

}  // namespace

std::string HexBytes(const uint8_t* data, size_t length) {
  std::string text;
  text.reserve(length * 3);
  char part[4];
  for (size_t i = 0; i < length; ++i) {
    // Three characters and the terminating zero fill `part` exactly. BuildSnmpV1Message counts on
    // this fixed width to find a byte in the text.
    std::snprintf(part, sizeof(part), "%02x ", data[i]);
    text += part;
  }
  return text;
}

int EncodeOidText(const char* text, OidArea& area) {
  std::memset(&area, 0, sizeof(area));
  area.tag = kBerOid;
  if (text == nullptr) {
    return 0;
  }
  uint8_t content[kOidAreaContent + 5] = {};
  int length = 0;
  int numbers = 0;
  uint64_t first = 0;
  const char* p = text;
  while (*p != '\0') {
    const char* part_end = std::strchr(p, '.');
    if (part_end == nullptr) {
      part_end = p + std::strlen(p);
    }
    const char* q = p;
    while (q < part_end && IsTrimmed(*q)) {
      ++q;
    }
    // A part that is empty or holds just trimmed characters is skipped without being counted. A
    // part with other text but no leading digit counts as the number 0.
    if (q != part_end) {
      uint64_t number = 0;
      for (; q < part_end && *q >= '0' && *q <= '9'; ++q) {
        number = number * 10 + static_cast<uint64_t>(*q - '0');
        // Tested after each digit, so the 64-bit accumulator cannot overflow however long the part
        // is.
        if (number > 0xFFFFFFFFu) {
          return 0;
        }
      }
      if (numbers == 0) {
        first = number;
      } else if (numbers == 1) {
        const uint64_t combined = 40 * first + number;
        if (combined > 0xFFFFFFFFu) {
          return 0;
        }
        AppendBase128(content, length, static_cast<uint32_t>(combined));
      } else {
        AppendBase128(content, length, static_cast<uint32_t>(number));
      }
      ++numbers;
      // Checked after each number. One number adds at most 5 bytes to a length of at most 128,
      // which is what the 5 spare bytes of `content` are for.
      if (length > kOidAreaContent) {
        return 0;
      }
    }
    p = *part_end == '.' ? part_end + 1 : part_end;
  }
  installer::DebugLogA("OID length [%d]\n", static_cast<int>(std::strlen(text)) / 2 + 1);
  if (numbers < 2) {
    return 0;
  }
  area.length = static_cast<uint8_t>(length);
  std::memcpy(area.content, content, static_cast<size_t>(length));
  installer::DebugLogA("OID = [%s]\n", HexBytes(area.content, static_cast<size_t>(length)).c_str());
  return length;
}

bool MakeVarBind(const OidArea& oid, uint8_t value_tag, int value_length, const uint8_t* value,
                 VARBIND& binding) {
  // Clearing comes before the checks, so a refused binding holds zeros and not an earlier value.
  std::memset(&binding, 0, sizeof(binding));
  if (oid.length > kVarBindOidContent || value_length < 0 || value_length > kVarBindValueContent ||
      (value_length > 0 && value == nullptr)) {
    return false;
  }
  binding.sequence_tag = kBerSequence;
  // The 4 covers the tag and length bytes of the OID and the value. At the limits this is 126 +
  // 124 + 4 = 254, which still fits one byte.
  binding.content_length = static_cast<uint8_t>(value_length + oid.length + 4);
  binding.oid_tag = oid.tag;
  binding.oid_length = oid.length;
  std::memcpy(binding.oid, oid.content, oid.length);
  binding.value_tag = value_tag;
  binding.value_length = static_cast<uint8_t>(value_length);
  if (value_length > 0) {
    std::memcpy(binding.value, value, static_cast<size_t>(value_length));
  }
  return true;
}

int BuildSnmpV1Message(uint8_t* out, size_t capacity, const char* community, uint8_t pdu_tag, int request_id,
                       int count, const VARBIND* bindings) {
  if (out == nullptr || pdu_tag < kPduGetRequest || pdu_tag > kPduSetRequest || count < 0 ||
      (count > 0 && bindings == nullptr)) {
    return 0;
  }
  const char* text = community != nullptr ? community : "";
  const int32_t c = static_cast<int32_t>(std::strlen(text));
  if (c > 0xFFFF) {
    return 0;
  }
  BYTEBUF id;
  BerWriteInteger(id, request_id);
  int32_t list = 0;
  for (int i = 0; i < count; ++i) {
    const VARBIND& b = bindings[i];
    if (b.oid_length > kVarBindOidContent || b.value_length > kVarBindValueContent) {
      return 0;
    }
    const int32_t content = b.oid_length + b.value_length + 4;
    list += 1 + LengthSize(content) + content;
  }
  // Sizes are summed from the inside out. With an 8-byte OID, a NULL value, community "public" and
  // a 3-byte id element: binding content 12, list 14, PDU 3 + 6 + 1 + 1 + 14 = 25, message 38,
  // total 40. The 6 is the two zero integers after the id.
  const int32_t pdu = id.length() + 6 + 1 + LengthSize(list) + list;
  const int32_t message = 3 + 1 + LengthSize(c) + c + 1 + LengthSize(pdu) + pdu;
  const size_t total = static_cast<size_t>(1 + LengthSize(message) + message);
  // This is the one capacity check; the writes below depend on the computed total being exact.
  if (total > capacity) {
    return 0;
  }
  size_t at = 0;
  out[at++] = kBerSequence;
  AppendLength(out, at, message);
  const uint8_t version[] = {kBerInteger, 1, 0};
  std::memcpy(out + at, version, 3);
  at += 3;
  out[at++] = kBerOctetString;
  AppendLength(out, at, c);
  const size_t community_at = at;
  std::memcpy(out + at, text, static_cast<size_t>(c));
  at += static_cast<size_t>(c);
  out[at++] = pdu_tag;
  AppendLength(out, at, pdu);
  std::memcpy(out + at, id.data(), static_cast<size_t>(id.length()));
  at += static_cast<size_t>(id.length());
  const uint8_t zeros[] = {kBerInteger, 1, 0, kBerInteger, 1, 0};
  std::memcpy(out + at, zeros, 6);
  at += 6;
  out[at++] = kBerSequence;
  AppendLength(out, at, list);
  for (int i = 0; i < count; ++i) {
    const VARBIND& b = bindings[i];
    out[at++] = kBerSequence;
    AppendLength(out, at, b.oid_length + b.value_length + 4);
    // Tag, length and content lie next to each other in VARBIND, so one copy takes all three. The
    // value is copied separately because it sits at a fixed offset, and the unused OID bytes
    // before it must not be sent.
    std::memcpy(out + at, &b.oid_tag, static_cast<size_t>(b.oid_length) + 2);
    at += static_cast<size_t>(b.oid_length) + 2;
    std::memcpy(out + at, &b.value_tag, static_cast<size_t>(b.value_length) + 2);
    at += static_cast<size_t>(b.value_length) + 2;
  }
  if (installer::DebugLogEnabled()) {
    std::string logged = HexBytes(out, at);
    for (size_t i = 0; i < static_cast<size_t>(c); ++i) {
      // Two digits are replaced by two stars, so the text keeps its length and later positions
      // stay valid.
      logged.replace((community_at + i) * 3, 2, "**");
    }
    installer::DebugLogA("SNMP_MSG = [%s]\n", logged.c_str());
  }
  return static_cast<int>(at);
}

int ParseSnmpV1Response(const uint8_t* data, int32_t length, const char* sender, SnmpWorkRecord& work,
                        int32_t* request_id) {
  SNMPRESULT& result = work.result;
  // The sender is stored before any check, so it is set even when the datagram is refused.
  if (sender != nullptr) {
    std::memset(result.address, 0, sizeof(result.address));
    std::strncpy(result.address, sender, sizeof(result.address) - 1);
  }
  if (data == nullptr || length < 2 || data[0] != kBerSequence) {
    return 0;
  }
  const BerSpan in(data, length);
  int count = 0;
  try {
    int32_t pos = 0;
    int32_t element = 0;
    BerReadHeader(in, pos, element);
    // BerReadHeader leaves `pos` at the element's content, so adding the length gives the
    // element's end, which then bounds the reads inside it.
    const int32_t message_end = pos + element;
    BerReadHeader(in, pos, element, message_end);  // version
    pos += element;
    BerReadHeader(in, pos, element, message_end);  // community, not kept
    pos += element;
    const uint8_t pdu_tag = BerReadHeader(in, pos, element, message_end);
    if (pdu_tag < 0xA0 || pdu_tag > 0xA7) {
      return 0;
    }
    const int32_t pdu_end = pos + element;
    const int32_t id = BerReadInteger(in, pos, pdu_end);
    BerReadInteger(in, pos, pdu_end);  // error-status: an error answer echoes NULL values
    BerReadInteger(in, pos, pdu_end);  // error-index
    if (BerReadHeader(in, pos, element, pdu_end) != kBerSequence) {
      return 0;
    }
    // Set before the bindings are read, so the caller can have the id even when a bad binding
    // makes the result 0.
    if (request_id != nullptr) {
      *request_id = id;
    }
    const int32_t list_end = pos + element;
    while (pos < list_end && data[pos] == kBerSequence) {
      BerReadHeader(in, pos, element, list_end);
      const int32_t binding_end = pos + element;
      int32_t oid_length = 0;
      if (BerReadHeader(in, pos, oid_length, binding_end) != kBerOid) {
        break;
      }
      // Unlike a binding without an OID, an oversized OID rejects the whole answer, though
      // `result` may already hold an earlier binding.
      if (oid_length > kOidAreaContent) {
        return 0;
      }
      std::memset(result.oid, 0, sizeof(result.oid));
      result.oid_tag = kBerOid;
      result.oid_length = static_cast<uint8_t>(oid_length);
      std::memcpy(result.oid, data + pos, static_cast<size_t>(oid_length));
      pos += oid_length;
      int32_t value_length = 0;
      const uint8_t value_tag = BerReadHeader(in, pos, value_length, binding_end);
      const int32_t kept = std::min<int32_t>(value_length, kResultValue);
      result.value_type = value_tag;
      result.value_length = static_cast<uint16_t>(kept);
      std::memset(result.value, 0, sizeof(result.value));
      std::memcpy(result.value, data + pos, static_cast<size_t>(kept));
      // Jumps to the binding's declared end, passing over anything that follows the value.
      pos = binding_end;
      ++count;
    }
  } catch (const BerError&) {
    return 0;
  }
  return count;
}

std::string SnmpValueToText(const VARBIND& binding) {
  const int length = std::min<int>(binding.value_length, kVarBindValueContent);
  if (binding.value_tag == kBerOctetString) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(binding.value, 0, static_cast<size_t>(length)));
    return std::string(reinterpret_cast<const char*>(binding.value),
                       end != nullptr ? static_cast<size_t>(end - binding.value) : static_cast<size_t>(length));
  }
  if (binding.value_tag == kBerInteger) {
    // Puts the tag and length back in front of the value so that BerReadInteger can decode it. The
    // length is at most 126, so one length byte is enough.
    uint8_t element[2 + kVarBindValueContent];
    element[0] = kBerInteger;
    element[1] = static_cast<uint8_t>(length);
    std::memcpy(element + 2, binding.value, static_cast<size_t>(length));
    try {
      int32_t pos = 0;
      return std::to_string(BerReadInteger(BerSpan(element, length + 2), pos));
    } catch (const BerError&) {
      return std::string();
    }
  }
  return std::string();
}

}  // namespace zr::discovery
