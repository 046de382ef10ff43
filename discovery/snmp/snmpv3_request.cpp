#include "discovery/snmp/snmpv3_request.h"

#include <strings.h>

#include <cstring>

#include "discovery/snmp/snmp_v1.h"
#include "discovery/snmp/snmpv3_msg.h"

namespace zr::discovery {

int AuthAlgorithmFromText(const char* text) {
  if (text == nullptr) {
    return kAuthNone;
  }
  if (strcasecmp(text, "MD5") == 0) {
    return kAuthMd5;
  }
  return strcasecmp(text, "SHA1") == 0 ? kAuthSha1 : kAuthNone;
}

int PrivAlgorithmFromText(const char* text) {
  if (text == nullptr) {
    return kPrivNone;
  }
  if (strcasecmp(text, "DES") == 0) {
    return kPrivDes;
  }
  return strcasecmp(text, "AES") == 0 ? kPrivAes : kPrivNone;
}

int RunSnmpV3Request(QvSNMP& manager, const char* address, const char* bind_address, int discovery_tries,
                     const SnmpV3Request& request, VARBIND* first, SnmpEngineData* engine) {
  if (first != nullptr) {
    std::memset(first, 0, sizeof(*first));
  }
  // A key needs a password of 8 bytes at least; without one nothing is sent.
  if (request.auth && (request.password == nullptr || std::strlen(request.password) < kMinPasswordLength)) {
    return 0;
  }
  OidArea oid;
  if (EncodeOidText(request.oid_text, oid) == 0) {
    return 0;
  }
  VARBIND binding;
  if (!MakeVarBind(oid, kBerNull, 0, nullptr, binding)) {
    return 0;
  }

  SNMPV3MSG discovery;
  const int discovered = manager.GetInformationV3(&discovery, address, bind_address, discovery_tries);
  if (discovered <= 0) {
    return discovered;
  }

  SNMPV3MSG message;
  if (!request.auth) {
    message.SetNoAuthNoPriv(request.user);
  } else if (request.priv) {
    message.SetAuthPriv(request.user, request.password, AuthAlgorithmFromText(request.auth_algorithm),
                        request.password, PrivAlgorithmFromText(request.priv_algorithm));
  } else {
    message.SetAuthNoPriv(request.user, request.password, AuthAlgorithmFromText(request.auth_algorithm));
  }
  message.SetEngineId(discovery.usm.engine_id.data(), discovery.usm.engine_id.length());
  message.SetEngineBootsTime(discovery.usm.engine_boots, discovery.usm.engine_time);
  message.msg_max_size = discovery.msg_max_size;
  message.scoped_pdu.pdu.type = request.pdu_type;
  message.scoped_pdu.pdu.bindings.assign(1, binding);
  if (engine != nullptr) {
    engine->engine_id = discovery.usm.engine_id;
    engine->engine_boots = discovery.usm.engine_boots;
    engine->engine_time = discovery.usm.engine_time;
    engine->max_size = discovery.msg_max_size;
  }

  const int answered = manager.GetInformationV3(&message, address, bind_address, kSnmpV3RequestTries);
  if (answered > 0 && first != nullptr && !message.scoped_pdu.pdu.bindings.empty()) {
    *first = message.scoped_pdu.pdu.bindings.front();
  }
  return answered;
}

}  // namespace zr::discovery
