#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/devicesim/request_record.h"
#include "testing/devicesim/scenario.h"
#include "testing/devicesim/test_certificates.h"

namespace zr::devicesim {

struct DeviceOptions {
  // "127.0.0.N" to listen on; empty picks a free loopback address (what parallel tests want).
  std::string address;
  // Also serve HTTPS on port 9091, with a certificate made at start.
  bool tls = false;
  // Which certificate; unset takes the scenario's ("trusted" unless it says otherwise).
  std::optional<CertificateKind> certificate;
  // The settings file with the login cipher's key texts. Empty: ZR_NETACQUIRE_CONFIG, else the build's
  // netacquire.ini.
  std::filesystem::path cipher_config;
};

// A simulated multifunction device serving the scan-operation, authentication/authorization and
// device-information services on ports 9090 (HTTP) and 9091 (HTTPS) of one loopback address.
//
//   std::string error;
//   auto device = SimulatedDevice::StartFromJson(R"({"image": {"size": 100000}})", {}, &error);
//   ZRSCNInit_s(device->address().c_str(), ...);   // the client adds ":9090" and the service paths
//   ... device->Requests(), device->Violations() ...
//
// Stops when destroyed.
class SimulatedDevice {
 public:
  static std::unique_ptr<SimulatedDevice> Start(Scenario scenario, const DeviceOptions& options,
                                                std::string* error);
  static std::unique_ptr<SimulatedDevice> StartFromJson(const std::string& json, const DeviceOptions& options,
                                                        std::string* error);
  static std::unique_ptr<SimulatedDevice> StartFromFile(const std::string& path, const DeviceOptions& options,
                                                        std::string* error);
  ~SimulatedDevice();
  SimulatedDevice(const SimulatedDevice&) = delete;
  SimulatedDevice& operator=(const SimulatedDevice&) = delete;

  // The loopback address, "127.a.b.c".
  const std::string& address() const;
  // "http://127.a.b.c:9090" and "https://127.a.b.c:9091" (the latter only with TLS).
  std::string HttpBase() const;
  std::string HttpsBase() const;
  // The file a client should trust for the HTTPS port (the CA, or the certificate itself when it is
  // self-signed); empty without TLS.
  const std::filesystem::path& ca_file() const;

  // Every request so far, in arrival order, and the rules they broke.
  std::vector<RecordedRequest> Requests() const;
  std::vector<Violation> Violations() const;

  // Stops serving: closes the sockets and open connections and waits for every thread. Idempotent.
  void Stop();

 private:
  struct Impl;
  explicit SimulatedDevice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zr::devicesim
