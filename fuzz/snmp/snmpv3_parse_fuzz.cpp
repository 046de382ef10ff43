// SNMPV3MSG::Parse with the keys of an authPriv user set. The first byte chooses the case:
// bit 0 DES or AES, bit 1 the rest is a whole datagram, else the rest is the plain scoped PDU of an
// answer that carries a valid digest, so that decryption and the scoped-PDU reader run on it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "discovery/snmp/ber.h"
#include "discovery/snmp/snmp_privacy.h"
#include "discovery/snmp/snmpv3_msg.h"

namespace {

using namespace zr::discovery;

const uint8_t kEngine[] = {0x80, 0x00, 0x1f, 0x88, 0x04, 0x66, 0x75, 0x7a, 0x7a};
constexpr char kUser[] = "fuzzer";
constexpr char kPassword[] = "fuzzing-password";

SNMPV3MSG Reader(int priv) {
  SNMPV3MSG msg;
  msg.SetAuthPriv(kUser, kPassword, kAuthSha1, kPassword, priv);
  msg.SetEngineId(kEngine, sizeof(kEngine));
  return msg;
}

// An answer around `plain` with a digest made with the user's key.
std::vector<uint8_t> Wrap(const uint8_t* plain, size_t size, int priv) {
  static const BYTEBUF engine(kEngine, sizeof(kEngine));
  static const BYTEBUF auth_key = *LocalizeKeySha1(BYTEBUF(reinterpret_cast<const uint8_t*>(kPassword),
                                                            sizeof(kPassword) - 1),
                                                    engine);
  const BYTEBUF plain_buf(plain, static_cast<int32_t>(size));
  BYTEBUF cipher;
  USMPARAMS usm;
  usm.engine_id = engine;
  usm.engine_boots = 1;
  usm.engine_time = 2;
  usm.user_name.Assign(reinterpret_cast<const uint8_t*>(kUser), sizeof(kUser) - 1);
  usm.auth_algorithm = kAuthSha1;
  usm.priv_algorithm = priv;
  const bool encrypted = priv == kPrivDes ? DESPRIV::Encrypt(plain_buf, auth_key, 1, 2, cipher, usm.priv_params)
                                          : AESPRIV::Encrypt(plain_buf, auth_key, 1, 2, cipher, usm.priv_params);
  if (!encrypted) {
    return {};
  }
  auto compose = [&]() {
    BYTEBUF content;
    BerWriteInteger(content, 3);
    BYTEBUF global;
    BerWriteInteger(global, 256);
    BerWriteInteger(global, 65507);
    BerWriteByteString(global, 3);
    BerWriteInteger(global, 3);
    BerWriteHeader(content, kBerSequence, global.length());
    content.Append(global);
    BerWriteUsmParams(content, usm);
    BerWriteOctetString(content, cipher);
    BYTEBUF message;
    BerWriteHeader(message, kBerSequence, content.length());
    message.Append(content);
    return message;
  };
  BYTEBUF message = compose();
  uint8_t digest[kAuthParamsLength];
  if (!AuthDigest96(kAuthSha1, auth_key, message.data(), message.length(), digest)) {
    return {};
  }
  usm.auth_params.Assign(digest, kAuthParamsLength);
  message = compose();
  return std::vector<uint8_t>(message.data(), message.data() + message.length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) {
    return 0;
  }
  const int priv = (data[0] & 1) != 0 ? kPrivAes : kPrivDes;
  std::vector<uint8_t> datagram = (data[0] & 2) != 0 ? std::vector<uint8_t>(data + 1, data + size)
                                                     : Wrap(data + 1, size - 1, priv);
  SNMPV3MSG reader = Reader(priv);
  reader.Parse(datagram.data(), static_cast<int32_t>(datagram.size()));
  return 0;
}
