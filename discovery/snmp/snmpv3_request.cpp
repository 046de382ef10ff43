/*
 * Runs an SNMPv3 request as two exchanges: a blank message draws the engine's ID, boots, time and
 * maximum size from the agent, and a second message carries the user's request with those data.
 * RunSnmpV3Request does both, while RunSnmpV3RequestWithEngine starts at the second with data the
 * caller already has. Either one checks password and OID through PrepareRequest first, so a
 * request that cannot be made causes no traffic.
 */
#include "discovery/snmp/snmpv3_request.h"

#include <strings.h>

#include <cstring>

#include "discovery/snmp/snmp_v1.h"
#include "discovery/snmp/snmpv3_msg.h"

namespace zr::discovery {

// The whole text has to match: "sha1" gives kAuthSha1, but "SHA" gives kAuthNone.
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

namespace {

// The request itself, with an engine's ID, boots, time and msgMaxSize already known.
int SendSnmpV3Request(QvSNMP& manager, const char* address, const char* bind_address, const SnmpEngineData& engine,
                      const SnmpV3Request& request, const VARBIND& binding, VARBIND* first) {
  SNMPV3MSG message;
  // USM has no privacy without authentication, so `priv` is looked at only when `auth` is set.
  if (!request.auth) {
    message.SetNoAuthNoPriv(request.user);
  } else if (request.priv) {
    message.SetAuthPriv(request.user, request.password, AuthAlgorithmFromText(request.auth_algorithm),
                        request.password, PrivAlgorithmFromText(request.priv_algorithm));
  } else {
    message.SetAuthNoPriv(request.user, request.password, AuthAlgorithmFromText(request.auth_algorithm));
  }
  message.SetEngineId(engine.engine_id.data(), engine.engine_id.length());
  message.SetEngineBootsTime(engine.engine_boots, engine.engine_time);
  message.msg_max_size = engine.max_size;
  message.scoped_pdu.pdu.type = request.pdu_type;
  message.scoped_pdu.pdu.bindings.assign(1, binding);
  const int answered = manager.GetInformationV3(&message, address, bind_address, kSnmpV3RequestTries);
  if (answered > 0 && message.scoped_pdu.pdu.value_cut) {
    return 0;  // the whole value or nothing: a cut one would pass for the device's
  }
  // The answer was read into the same message object, so these bindings are the agent's and no
  // longer the request's.
  if (answered > 0 && first != nullptr && !message.scoped_pdu.pdu.bindings.empty()) {
    *first = message.scoped_pdu.pdu.bindings.front();
  }
  return answered;
}

// The request's binding; false when nothing may be sent.
bool PrepareRequest(const SnmpV3Request& request, VARBIND* first, VARBIND& binding) {
  // Clearing comes before the checks, so a refused or unanswered request leaves an empty entry and
  // not an older value.
  if (first != nullptr) {
    std::memset(first, 0, sizeof(*first));
  }
  // A key needs a password of 8 bytes at least; without one nothing is sent.
  if (request.auth && (request.password == nullptr || std::strlen(request.password) < kMinPasswordLength)) {
    return false;
  }
  OidArea oid;
  return EncodeOidText(request.oid_text, oid) != 0 && MakeVarBind(oid, kBerNull, 0, nullptr, binding);
}

}  // namespace

int RunSnmpV3Request(QvSNMP& manager, const char* address, const char* bind_address, int discovery_tries,
                     const SnmpV3Request& request, VARBIND* first, SnmpEngineData* engine, int* discovered) {
  if (discovered != nullptr) {
    *discovered = 0;
  }
  VARBIND binding;
  if (!PrepareRequest(request, first, binding)) {
    return 0;
  }
  SNMPV3MSG discovery;
  const int reported = manager.GetInformationV3(&discovery, address, bind_address, discovery_tries);
  // Zero (no answer) and a negative count (sending failed) go back unchanged, and the second
  // exchange is not tried.
  if (reported <= 0) {
    return reported;
  }
  if (discovered != nullptr) {
    *discovered = reported;
  }
  SnmpEngineData found;
  found.engine_id = discovery.usm.engine_id;
  found.engine_boots = discovery.usm.engine_boots;
  found.engine_time = discovery.usm.engine_time;
  found.max_size = discovery.msg_max_size;
  // The engine's data are handed over before the request runs, so the caller has them even if that
  // request then fails.
  if (engine != nullptr) {
    *engine = found;
  }
  return SendSnmpV3Request(manager, address, bind_address, found, request, binding, first);
}

// Boots and time are used as given, without a new discovery. Agents refuse authenticated messages
// whose time is too far from their own, so old data can leave the request without a value.
int RunSnmpV3RequestWithEngine(QvSNMP& manager, const char* address, const char* bind_address,
                               const SnmpEngineData& engine, const SnmpV3Request& request, VARBIND* first) {
  VARBIND binding;
  if (!PrepareRequest(request, first, binding)) {
    return 0;
  }
  return SendSnmpV3Request(manager, address, bind_address, engine, request, binding, first);
}

}  // namespace zr::discovery
