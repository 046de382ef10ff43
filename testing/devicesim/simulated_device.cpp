/*
 * Runs a simulated device inside the calling process and owns what it needs: listener, certificate
 * files, state and server. Start builds these in a fixed order, because the certificates need the
 * bound address, the TLS context needs the certificates and the server needs all of it.
 * StartFromJson and StartFromFile parse a Scenario first and then call Start. Each connection gets
 * a handler with its own SoapEndpoint, while the one DeviceState behind them is shared. Requests
 * and Violations read that state's record.
 */
#include "testing/devicesim/simulated_device.h"

#include <signal.h>
#include <stdlib.h>

#include <mutex>
#include <system_error>

#include "testing/devicesim/http_server.h"
#include "testing/devicesim/soap_endpoint.h"
#include "testing/devicesim/tls_server_context.h"

namespace zr::devicesim {
namespace {

// A configured path is final: what reading it gives is returned, and the other sources are not
// tried. Without one, the default lookup comes first and the path set at compile time last.
std::optional<orameksulve::CipherKeyTexts> LoadKeyTexts(const std::filesystem::path& configured) {
  if (!configured.empty())
    return orameksulve::ReadCipherKeyTexts(configured);
  if (auto texts = orameksulve::LoadCipherKeyTexts())
    return texts;
#ifdef ZR_DEVICESIM_CIPHER_CONFIG
  return orameksulve::ReadCipherKeyTexts(ZR_DEVICESIM_CIPHER_CONFIG);
#else
  return std::nullopt;
#endif
}

// A private folder for the certificate files, removed with the device.
std::filesystem::path MakeTempFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec)
    base = "/tmp";
  std::string pattern = (base / "devicesim-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X in place, so it needs a writable buffer. An
  // empty path tells Start that it failed.
  if (mkdtemp(pattern.data()) == nullptr)
    return {};
  return pattern;
}

}  // namespace

// Members are destroyed in reverse order, so the server, declared last, goes before the listener,
// TLS context and state it uses.
struct SimulatedDevice::Impl {
  std::unique_ptr<DeviceState> state;
  LoopbackListener listener;
  SslContext tls_context;
  std::filesystem::path folder;
  CertificateFiles certificates;
  std::unique_ptr<HttpServer> server;

  // Also runs when Start gives up halfway, so server may be null and folder empty. The server is
  // stopped before the certificate files are removed.
  ~Impl() {
    if (server)
      server->Stop();
    std::error_code ec;
    if (!folder.empty())
      std::filesystem::remove_all(folder, ec);
  }
};

SimulatedDevice::SimulatedDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SimulatedDevice::~SimulatedDevice() = default;

std::unique_ptr<SimulatedDevice> SimulatedDevice::Start(Scenario scenario, const DeviceOptions& options,
                                                        std::string* error) {
  // A client that goes away while TLS writes would otherwise end the whole process.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] { signal(SIGPIPE, SIG_IGN); });

  auto impl = std::make_unique<Impl>();
  bool bound = options.address.empty() ? impl->listener.BindFreeAddress(options.tls, error)
                                       : impl->listener.Bind(options.address, options.tls, error);
  if (!bound)
    return nullptr;
  if (options.tls) {
    impl->folder = MakeTempFolder();
    if (impl->folder.empty()) {
      *error = "cannot make a folder for the certificates";
      return nullptr;
    }
    // An explicit option beats the scenario. The scenario has to be read here, before it is moved
    // into DeviceState below.
    CertificateKind kind = options.certificate.value_or(scenario.certificate);
    if (!MakeTestCertificates(impl->folder, impl->listener.address(), kind, &impl->certificates, error)) {
      return nullptr;
    }
    impl->tls_context = MakeTlsServerContext(impl->certificates, error);
    if (!impl->tls_context)
      return nullptr;
  }
  impl->state = std::make_unique<DeviceState>(std::move(scenario), LoadKeyTexts(options.cipher_config));
  // A raw pointer is enough for the lambda: the DeviceState keeps its heap address when impl is
  // moved, and Impl holds it until after the server is gone.
  DeviceState* state = impl->state.get();
  impl->server = std::make_unique<HttpServer>(impl->listener, impl->tls_context.get(), [state] {
    // SOAP contexts are not shared between threads: each connection gets its own endpoint.
    auto endpoint = std::make_shared<SoapEndpoint>(*state);
    return [endpoint](const HttpRequest& request, bool tls) { return endpoint->Handle(request, tls); };
  });
  if (!impl->server->Start(error))
    return nullptr;
  return std::unique_ptr<SimulatedDevice>(new SimulatedDevice(std::move(impl)));
}

std::unique_ptr<SimulatedDevice> SimulatedDevice::StartFromJson(const std::string& json,
                                                                const DeviceOptions& options,
                                                                std::string* error) {
  Scenario scenario;
  if (!ParseScenario(json, &scenario, error))
    return nullptr;
  return Start(std::move(scenario), options, error);
}

std::unique_ptr<SimulatedDevice> SimulatedDevice::StartFromFile(const std::string& path,
                                                                const DeviceOptions& options,
                                                                std::string* error) {
  Scenario scenario;
  if (!LoadScenarioFile(path, &scenario, error))
    return nullptr;
  return Start(std::move(scenario), options, error);
}

const std::string& SimulatedDevice::address() const {
  return impl_->listener.address();
}
std::string SimulatedDevice::HttpBase() const {
  return "http://" + address() + ":9090";
}
std::string SimulatedDevice::HttpsBase() const {
  return "https://" + address() + ":9091";
}
const std::filesystem::path& SimulatedDevice::ca_file() const {
  return impl_->certificates.ca_file;
}
std::vector<RecordedRequest> SimulatedDevice::Requests() const {
  return impl_->state->record().Requests();
}
std::vector<Violation> SimulatedDevice::Violations() const {
  return impl_->state->record().Violations();
}
// The destructor stops the server again, so HttpServer::Stop has to bear a second call. The state
// stays, and its record can still be read.
void SimulatedDevice::Stop() {
  impl_->server->Stop();
}

}  // namespace zr::devicesim
