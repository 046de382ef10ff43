// SNMPV3MSG: one SNMPv3 message exchange (RFC 3412 with the user-based security model of RFC
// 3414 and the AES privacy of RFC 3826): set up, built, sent, and the answer read into the same
// object. Keys are localised at every build and every read and wiped after use; nothing is cached.
#pragma once

#include <cstdint>

#include "discovery/snmp/ber.h"
#include "discovery/snmp/bytebuf.h"
#include "discovery/snmp/snmp_records.h"
#include "discovery/snmp/usm_keys.h"

namespace zr::discovery {

struct USMPARAMS {
  BYTEBUF engine_id;
  int engine_boots = 0;
  int engine_time = 0;
  BYTEBUF user_name;
  int auth_algorithm = kAuthNone;
  BYTEBUF auth_password;
  BYTEBUF auth_params;
  int priv_algorithm = kPrivNone;
  BYTEBUF priv_password;
  BYTEBUF priv_params;
};

struct SCOPEDPDU {
  SNMPPDU pdu;
  BYTEBUF context_engine_id;
  BYTEBUF context_name;
};

// Why Parse did not take an answer.
enum class SnmpV3ParseResult {
  kOk,
  kMalformed,         // not an SNMPv3 message, or a decoding error
  kWrongModel,        // a security model other than USM
  kNotAuthenticated,  // our request was authenticated, the answer is not
  kBadDigest,         // the digest does not match
  kNoKey,             // an authenticated or encrypted answer for which no key can be made
  kUndecryptable,     // privacy parameters or cipher text that do not decrypt
};

class SNMPV3MSG {
 public:
  SNMPV3MSG() = default;

  void SetNoAuthNoPriv(const char* user);
  void SetAuthNoPriv(const char* user, const char* auth_password, int auth_algorithm);
  void SetAuthPriv(const char* user, const char* auth_password, int auth_algorithm, const char* priv_password,
                   int priv_algorithm);
  void SetEngineId(const uint8_t* engine_id, int32_t length);
  void SetEngineBootsTime(int boots, int time);

  // Builds the message into `message`. False (nothing to send) when the request is authenticated
  // or encrypted, the engine ID is known, and a key cannot be made (a password under 8 bytes, an
  // unknown algorithm) or encryption fails.
  bool Build();

  // Reads an answer into the object. The datagram's authentication parameters are zeroed in place.
  // Anything but kOk leaves no bindings in the scoped PDU: an answer that fails its digest, or
  // comes unauthenticated to an authenticated request, is dropped rather than read.
  SnmpV3ParseResult Parse(uint8_t* datagram, int32_t length);

  BYTEBUF message;
  int msg_version = 1;
  int msg_id = 0;
  int msg_max_size = 65536;
  uint8_t auth_flag = 0;
  uint8_t priv_flag = 0;
  uint8_t reportable_flag = 1;
  int msg_security_model = 0;
  USMPARAMS usm;
  int expected_security_model = 3;
  SCOPEDPDU scoped_pdu;

 private:
  SnmpV3ParseResult ReadAnswer(uint8_t* datagram, int32_t length, const BYTEBUF* auth_key,
                               const BYTEBUF* priv_key, bool request_authenticated);
};

void BerWriteUsmParams(BYTEBUF& buf, const USMPARAMS& usm);
void BerWriteScopedPdu(BYTEBUF& buf, SCOPEDPDU& scoped);
void BerReadScopedPdu(BerSpan in, int32_t& pos, SCOPEDPDU& scoped, int32_t end = -1);

}  // namespace zr::discovery
