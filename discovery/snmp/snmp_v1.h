// OID texts to BER, bindings, and the SNMPv1 request writer and answer reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "discovery/snmp/snmp_records.h"

namespace zr::discovery {

// Encodes a dotted OID text (".1.3.6.1" and "1.3.6.1" alike; empty parts skipped; a part's leading
// digits are its number) into `area` with every sub-identifier in full base-128 form. Returns the
// content length; 0 (area left as tag 6, length 0) when there are fewer than two numbers, a
// number does not fit 32 bits or the content would pass 128 bytes.
int EncodeOidText(const char* text, OidArea& area);

// A binding of the area's OID with the given value. False (entry cleared) when the OID has more
// than 124 content bytes or the value more than 126.
bool MakeVarBind(const OidArea& oid, uint8_t value_tag, int value_length, const uint8_t* value,
                 VARBIND& binding);

// Writes an SNMPv1 message into `out`. Lengths below 128 take one byte (the byte layout every
// short request has), longer ones the long form. Returns the message length, or 0 when `out` is
// null or too small, the PDU tag is not 0xA0..0xA3 or a binding is malformed. The message is
// logged with the community's bytes masked.
int BuildSnmpV1Message(uint8_t* out, size_t capacity, const char* community, uint8_t pdu_tag, int request_id,
                       int count, const VARBIND* bindings);

// Reads an SNMPv1 answer into `work.result` (which keeps the last binding): the sender text (cut
// to 47 characters), and per binding its OID and its value (cut to 4096 bytes). Returns the number
// of bindings read; 0 when the datagram is not an SNMP message with a PDU of tag 0xA0..0xA7 and a
// binding list, or when anything in it runs past its element or the datagram. Stops, keeping the
// count, at a binding whose first element is not an OID. `request_id` receives the PDU's id.
int ParseSnmpV1Response(const uint8_t* data, int32_t length, const char* sender, SnmpWorkRecord& work,
                        int32_t* request_id = nullptr);

// An OCTET STRING's text up to its first NUL, an INTEGER in decimal, else "".
std::string SnmpValueToText(const VARBIND& binding);

// "%02x " per byte, for the logs.
std::string HexBytes(const uint8_t* data, size_t length);

}  // namespace zr::discovery
