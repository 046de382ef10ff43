#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "netscan/schema/schema_namespaces.h"
#include "testing/devicesim/device_state.h"
#include "testing/devicesim/http_message.h"

struct soap;

namespace zr::devicesim {

// The three services and their paths on the device.
struct ServiceInfo {
  const char* key;     // "scan_operation", ...
  const char* prefix;  // schema prefix of its messages
  const char* path;
};
inline constexpr ServiceInfo kScanService{"scan_operation", "zrscn", zr::schema::kScanOperationPath};
inline constexpr ServiceInfo kAuthenticationService{"authentication_authorization", "zrauth",
                                                    zr::schema::kAuthenticationPath};
inline constexpr ServiceInfo kDeviceInformationService{"device_information", "zrdevinf",
                                                       zr::schema::kDeviceInformationPath};

// One request on its way through a service: what came, what is recorded, what the faults make of the answer.
// A generated service context reaches it through its `user` pointer.
struct Exchange {
  DeviceState* device = nullptr;
  const ServiceInfo* service = nullptr;
  RecordedRequest record;
  std::size_t record_index = 0;
  FaultEffects faults;

  // Body bytes read by the SOAP runtime, and the answer body it writes.
  std::string_view input;
  std::size_t input_pos = 0;
  std::string output;

  // Records a broken rule against this request.
  void Violate(const std::string& rule, const std::string& detail);
};

// Points `ctx`'s reading at `exchange.input` and its writing at `exchange.output`, without HTTP framing:
// the device frames messages itself so that faults can break the framing.
void AttachExchange(soap* ctx, Exchange* exchange);
Exchange& ExchangeOf(soap* ctx);

// The URI bound to `prefix` in the context's namespace table, or "".
std::string NamespaceUri(soap* ctx, const char* prefix);

// HTTP status of a SOAP fault answer: 400 for a Sender fault, 500 otherwise.
int FaultHttpStatus(soap* ctx);
// The reason text of the context's fault, or "".
std::string FaultReason(soap* ctx);

}  // namespace zr::devicesim
