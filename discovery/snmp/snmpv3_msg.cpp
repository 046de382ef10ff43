/*
 * Encodes SNMPv3 messages under the user-based security model and reads the answers back into the
 * same object. Build localises the keys, encodes the scoped PDU, encrypts it if asked, composes
 * the message and composes it again once the digest is known. Parse makes its keys from the state
 * the request left, then ReadAnswer overwrites flags, engine data and USM fields with what the
 * datagram holds. So the setters come before Build, and Build before Parse. An empty engine ID
 * marks the discovery exchange, which is neither authenticated nor encrypted.
 */
#include "discovery/snmp/snmpv3_msg.h"

#include <cstring>
#include <optional>

#include "discovery/snmp/snmp_privacy.h"
#include "installer/common/debug_log.h"
#include "platform/crypto/secure_memory.h"

namespace zr::discovery {
namespace {

// DES and AES privacy in USM both carry eight bytes of privacy parameters, so one length serves
// either.
constexpr int kSaltLength = 8;

// Null empties the buffer, so a value from an earlier setup does not linger. The terminating zero
// is not stored.
void AssignText(BYTEBUF& buf, const char* text) {
  if (text == nullptr) {
    buf.Clear();
    return;
  }
  buf.Assign(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)));
}

// The keys of one build or one read; wiped with their buffers.
struct MessageKeys {
  std::optional<BYTEBUF> auth;
  std::optional<BYTEBUF> priv;
};

// Localises the keys the object's state asks for. False when one that is needed cannot be made.
bool MakeKeys(const SNMPV3MSG& msg, MessageKeys& keys) {
  // The engine ID goes into each localised key, so without one there is nothing to make. Returning
  // true with both keys unset lets a discovery message through even when authentication is already
  // configured.
  if (msg.auth_flag == 0 || msg.usm.engine_id.empty()) {
    return true;
  }
  keys.auth = LocalizeKey(msg.usm.auth_algorithm, msg.usm.auth_password, msg.usm.engine_id);
  if (!keys.auth) {
    return false;
  }
  if (msg.priv_flag != 0) {
    if (msg.usm.priv_algorithm != kPrivDes && msg.usm.priv_algorithm != kPrivAes) {
      return false;
    }
    // USM localises the privacy key with the hash of the authentication algorithm; the privacy
    // algorithm has no say in it.
    keys.priv = LocalizeKey(msg.usm.auth_algorithm, msg.usm.priv_password, msg.usm.engine_id);
    if (!keys.priv) {
      return false;
    }
  }
  return true;
}

void WriteGlobalData(BYTEBUF& buf, const SNMPV3MSG& msg) {
  BYTEBUF content;
  BerWriteInteger(content, msg.msg_id);
  BerWriteInteger(content, msg.msg_max_size);
  // Bit 0 is authentication, bit 1 privacy, bit 2 reportable: an encrypted request gives 1 | 2 | 4
  // = 7, a default object 4. ReadAnswer takes the same bits apart.
  const uint8_t flags = static_cast<uint8_t>((msg.auth_flag != 0 ? 1 : 0) | (msg.priv_flag != 0 ? 2 : 0) |
                                             (msg.reportable_flag != 0 ? 4 : 0));
  BerWriteByteString(content, flags);
  BerWriteInteger(content, msg.msg_security_model);
  BerWriteHeader(buf, kBerSequence, content.length());
  buf.Append(content);
}

}  // namespace

// The parameters travel as a SEQUENCE wrapped in an OCTET STRING, hence the two buffers. The
// passwords in usm are not written.
void BerWriteUsmParams(BYTEBUF& buf, const USMPARAMS& usm) {
  BYTEBUF content;
  BerWriteOctetString(content, usm.engine_id);
  BerWriteInteger(content, usm.engine_boots);
  BerWriteInteger(content, usm.engine_time);
  BerWriteOctetString(content, usm.user_name);
  if (usm.auth_algorithm == kAuthNone) {
    BerWriteOctetString(content, nullptr, 0);
  } else if (usm.auth_params.empty()) {
    // These zeros hold the digest's place. The digest is computed over them, and since it has the
    // same length, filling it in later moves no other byte.
    const uint8_t zeros[kAuthParamsLength] = {};
    BerWriteOctetString(content, zeros, kAuthParamsLength);
  } else {
    BerWriteOctetString(content, usm.auth_params);
  }
  if (usm.priv_algorithm == kPrivNone) {
    BerWriteOctetString(content, nullptr, 0);
  } else if (usm.priv_params.empty()) {
    const uint8_t zeros[kSaltLength] = {};
    BerWriteOctetString(content, zeros, kSaltLength);
  } else {
    BerWriteOctetString(content, usm.priv_params);
  }
  BYTEBUF sequence;
  BerWriteHeader(sequence, kBerSequence, content.length());
  sequence.Append(content);
  BerWriteOctetString(buf, sequence);
}

// The scoped PDU is not const because writing a PDU with request id 0 sets the id to 257 in the
// caller's object.
void BerWriteScopedPdu(BYTEBUF& buf, SCOPEDPDU& scoped) {
  BYTEBUF content;
  BerWriteOctetString(content, scoped.context_engine_id);
  BerWriteOctetString(content, scoped.context_name);
  BerWritePdu(content, scoped.pdu);
  BerWriteHeader(buf, kBerSequence, content.length());
  buf.Append(content);
}

void BerReadScopedPdu(BerSpan in, int32_t& pos, SCOPEDPDU& scoped, int32_t end) {
  int32_t length = 0;
  if (BerReadHeader(in, pos, length, end) != kBerSequence) {
    throw BerError("scoped PDU expected");
  }
  // The children are bounded by this sequence, not by `end`. Bytes behind the sequence stay
  // unread, so padding after a decrypted PDU does not disturb the reading.
  const int32_t scoped_end = pos + length;
  BerReadOctetString(in, pos, scoped.context_engine_id, scoped_end);
  BerReadOctetString(in, pos, scoped.context_name, scoped_end);
  BerReadPdu(in, pos, scoped.pdu, scoped_end);
}

void SNMPV3MSG::SetNoAuthNoPriv(const char* user) {
  AssignText(usm.user_name, user);
  auth_flag = 0;
  priv_flag = 0;
}

void SNMPV3MSG::SetAuthNoPriv(const char* user, const char* auth_password, int auth_algorithm) {
  AssignText(usm.user_name, user);
  auth_flag = 1;
  usm.auth_algorithm = auth_algorithm;
  AssignText(usm.auth_password, auth_password);
  priv_flag = 0;
}

void SNMPV3MSG::SetAuthPriv(const char* user, const char* auth_password, int auth_algorithm,
                            const char* priv_password, int priv_algorithm) {
  // This call clears priv_flag, so the flag has to be raised after it.
  SetAuthNoPriv(user, auth_password, auth_algorithm);
  priv_flag = 1;
  AssignText(usm.priv_password, priv_password);
  usm.priv_algorithm = priv_algorithm;
}

void SNMPV3MSG::SetEngineId(const uint8_t* engine_id, int32_t length) { usm.engine_id.Assign(engine_id, length); }

void SNMPV3MSG::SetEngineBootsTime(int boots, int time) {
  usm.engine_boots = boots;
  usm.engine_time = time;
}

// After false, `message` must not be sent: it may still hold an earlier message, or one whose
// digest is zeros.
bool SNMPV3MSG::Build() {
  MessageKeys keys;
  if (!MakeKeys(*this, keys)) {
    installer::DebugLogA("SNMPV3MSG::Build - no key, nothing sent\n");
    return false;
  }
  const bool engine_known = !usm.engine_id.empty();
  // The id is stored in the object, not just written, so that it can be compared with the
  // answer's.
  if (msg_id == 0) {
    msg_id = 256;
  }
  // Parse leaves the answer's model here, so a reused object has to be set back before its model
  // is encoded.
  msg_security_model = expected_security_model;
  // An earlier Build or Parse leaves a digest and salt behind. An old digest would be written
  // instead of the zeros, and the new one computed over it.
  usm.auth_params.Clear();
  usm.priv_params.Clear();

  BYTEBUF global;
  WriteGlobalData(global, *this);

  BYTEBUF scoped;
  BerWriteScopedPdu(scoped, scoped_pdu);
  BYTEBUF data;
  if (priv_flag != 0 && engine_known) {
    BYTEBUF cipher;
    // Encryption has to precede composing: it yields the salt in usm.priv_params, which the USM
    // block carries, and the digest must cover the cipher text.
    const bool encrypted =
        usm.priv_algorithm == kPrivDes
            ? DESPRIV::Encrypt(scoped, *keys.priv, usm.engine_boots, usm.engine_time, cipher, usm.priv_params)
            : AESPRIV::Encrypt(scoped, *keys.priv, usm.engine_boots, usm.engine_time, cipher, usm.priv_params);
    if (!encrypted) {
      return false;
    }
    BerWriteOctetString(data, cipher);
  } else {
    data = std::move(scoped);
  }

  // Composes the message with the USM parameters as they stand; before the engine is known the
  // user name is left out.
  auto compose = [&]() {
    BYTEBUF security;
    if (engine_known) {
      BerWriteUsmParams(security, usm);
    } else {
      // The name is cleared in a copy, so usm keeps it for a later request.
      USMPARAMS anonymous = usm;
      anonymous.user_name.Clear();
      BerWriteUsmParams(security, anonymous);
    }
    BYTEBUF content;
    // The version is the fixed 3 of SNMPv3; msg_version merely records what an answer said.
    BerWriteInteger(content, 3);
    content.Append(global);
    content.Append(security);
    content.Append(data);
    message.Clear();
    BerWriteHeader(message, kBerSequence, content.length());
    message.Append(content);
  };
  compose();
  // The first pass has zeros where the digest belongs, and the digest is taken over exactly those
  // bytes. The second pass differs in the digest alone.
  if (auth_flag != 0 && engine_known) {
    uint8_t digest[kAuthParamsLength];
    if (!AuthDigest96(usm.auth_algorithm, *keys.auth, message.data(), message.length(), digest)) {
      return false;
    }
    usm.auth_params.Assign(digest, kAuthParamsLength);
    compose();
  }
  return true;
}

SnmpV3ParseResult SNMPV3MSG::Parse(uint8_t* datagram, int32_t length) {
  // This must be noted before ReadAnswer replaces auth_flag and the engine ID. Afterwards an
  // unauthenticated answer would make the request look unauthenticated too.
  const bool request_authenticated = auth_flag != 0 && !usm.engine_id.empty();
  MessageKeys keys;
  // The result is not needed: a key that could not be made reaches ReadAnswer as null, which gives
  // kNoKey only if the answer calls for that key.
  MakeKeys(*this, keys);
  const SnmpV3ParseResult result =
      ReadAnswer(datagram, length, keys.auth ? &*keys.auth : nullptr, keys.priv ? &*keys.priv : nullptr,
                 request_authenticated);
  // On failure the PDU may still hold the request's own bindings or a partly read answer. Other
  // fields keep whatever was read.
  if (result != SnmpV3ParseResult::kOk) {
    scoped_pdu.pdu.bindings.clear();
  }
  return result;
}

SnmpV3ParseResult SNMPV3MSG::ReadAnswer(uint8_t* datagram, int32_t length, const BYTEBUF* auth_key,
                                        const BYTEBUF* priv_key, bool request_authenticated) {
  if (datagram == nullptr || length <= 1) {
    return SnmpV3ParseResult::kMalformed;
  }
  const BerSpan in(datagram, length);
  try {
    int32_t pos = 0;
    int32_t element = 0;
    if (BerReadHeader(in, pos, element) != kBerSequence) {
      return SnmpV3ParseResult::kMalformed;
    }
    const int32_t message_end = pos + element;
    msg_version = BerReadInteger(in, pos, message_end);

    if (BerReadHeader(in, pos, element, message_end) != kBerSequence) {
      return SnmpV3ParseResult::kMalformed;
    }
    const int32_t global_end = pos + element;
    msg_id = BerReadInteger(in, pos, global_end);
    msg_max_size = BerReadInteger(in, pos, global_end);
    BYTEBUF flags;
    BerReadOctetString(in, pos, flags, global_end);
    if (flags.empty()) {
      return SnmpV3ParseResult::kMalformed;
    }
    auth_flag = flags.data()[0] & 1;
    priv_flag = (flags.data()[0] >> 1) & 1;
    reportable_flag = (flags.data()[0] >> 2) & 1;
    msg_security_model = BerReadInteger(in, pos, global_end);
    // The layout of the security parameters depends on the model, so this comes before they are
    // read.
    if (msg_security_model != expected_security_model) {
      return SnmpV3ParseResult::kWrongModel;
    }
    pos = global_end;

    if (BerReadHeader(in, pos, element, message_end) != kBerOctetString) {
      return SnmpV3ParseResult::kMalformed;
    }
    const int32_t security_end = pos + element;
    if (BerReadHeader(in, pos, element, security_end) != kBerSequence) {
      return SnmpV3ParseResult::kMalformed;
    }
    const int32_t usm_end = pos + element;
    BerReadOctetString(in, pos, usm.engine_id, usm_end);
    usm.engine_boots = BerReadInteger(in, pos, usm_end);
    usm.engine_time = BerReadInteger(in, pos, usm_end);
    BerReadOctetString(in, pos, usm.user_name, usm_end);
    BerReadOctetString(in, pos, usm.auth_params, usm_end);
    // Here pos is just past the digest, so going back by its length gives its offset: pos 60 with
    // 12 bytes gives 48.
    const int32_t auth_content = pos - usm.auth_params.length();
    BerReadOctetString(in, pos, usm.priv_params, usm_end);
    pos = security_end;

    // The sender computed the digest with zeros here, so the check must do the same; the received
    // digest survives in usm.auth_params. A second Parse of the same datagram would find only
    // zeros.
    if (!usm.auth_params.empty()) {
      std::memset(datagram + auth_content, 0, static_cast<size_t>(usm.auth_params.length()));
    }
    if (auth_flag != 0 && !usm.engine_id.empty()) {
      // The comparison below reads kAuthParamsLength bytes from usm.auth_params, so the length has
      // to be settled first.
      if (usm.auth_params.length() != kAuthParamsLength) {
        return SnmpV3ParseResult::kMalformed;
      }
      if (auth_key == nullptr) {
        return SnmpV3ParseResult::kNoKey;
      }
      uint8_t digest[kAuthParamsLength];
      if (!AuthDigest96(usm.auth_algorithm, *auth_key, datagram, message_end, digest)) {
        return SnmpV3ParseResult::kNoKey;
      }
      const bool match = zr::crypto::ConstantTimeEqual(digest, usm.auth_params.data(), kAuthParamsLength);
      installer::DebugLogA(match ? "MATCH _authenticationParameters\n" : "NOT MATCH _authenticationParameters\n");
      if (!match) {
        return SnmpV3ParseResult::kBadDigest;
      }
    } else if (request_authenticated) {
      // Reached when the answer has its authentication flag clear or names no engine. A plain
      // Report to an authenticated request ends here as well.
      installer::DebugLogA("NOT MATCH _authenticationParameters\n");
      return SnmpV3ParseResult::kNotAuthenticated;
    }

    if (priv_flag != 0 && !usm.engine_id.empty()) {
      BYTEBUF cipher;
      BerReadOctetString(in, pos, cipher, message_end);
      if (priv_key == nullptr) {
        return SnmpV3ParseResult::kNoKey;
      }
      BYTEBUF plain;
      // AES needs the boots and time just read from the answer for its initialisation vector, DES
      // only the salt. Any other algorithm counts as a failed decryption.
      const bool decrypted =
          usm.priv_algorithm == kPrivDes
              ? DESPRIV::Decrypt(cipher, *priv_key, usm.priv_params, plain)
              : usm.priv_algorithm == kPrivAes &&
                    AESPRIV::Decrypt(cipher, *priv_key, usm.priv_params, usm.engine_boots, usm.engine_time, plain);
      if (!decrypted) {
        return SnmpV3ParseResult::kUndecryptable;
      }
      int32_t plain_pos = 0;
      // A wrong key can decrypt to bytes that are no PDU. The inner catch reports that as
      // kUndecryptable; the outer one would call it kMalformed.
      try {
        BerReadScopedPdu(plain, plain_pos, scoped_pdu);
      } catch (const BerError&) {
        return SnmpV3ParseResult::kUndecryptable;
      }
    } else {
      BerReadScopedPdu(in, pos, scoped_pdu, message_end);
    }
  } catch (const BerError&) {
    return SnmpV3ParseResult::kMalformed;
  }
  return SnmpV3ParseResult::kOk;
}

}  // namespace zr::discovery
