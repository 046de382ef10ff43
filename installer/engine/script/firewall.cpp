/*
 * Ties a firewall profile's lifetime to COM on the calling thread and forwards port and program
 * changes to it. Initialize opens the profile that the other operations use, so it comes first.
 * Results from the profile are passed back unchanged.
 */
#include "installer/engine/script/firewall.h"

#include "installer/common/debug_log.h"
#include "platform/devices/function_discovery.h"

namespace zr::installer::engine {
namespace {

constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003);

uint32_t Protocol(bool tcp) {
  return tcp ? kFirewallProtocolTcp : kFirewallProtocolUdp;
}

// Port numbers outside 1..65535 are the profile's to refuse, not wrapped into range.
uint32_t PortNumber(int32_t port) {
  // A negative port becomes 0, so -1 is not passed on as 4294967295, while 70000 goes through as
  // it is.
  return port < 0 ? 0 : static_cast<uint32_t>(port);
}

}  // namespace

FIREWALL::~FIREWALL() {
  Cleanup();
}

int32_t FIREWALL::Initialize() {
  Cleanup();
  InitializeCom();  // S_FALSE: COM was there already, which serves as well
  com_ = true;
  const int32_t hr = FirewallProfile::OpenCurrent(&profile_);
  if (hr != 0) {
    DebugLogW(u"FIREWALL::Initialize - [%x]\n", static_cast<uint32_t>(hr));
    Cleanup();
  }
  return hr;
}

void FIREWALL::Cleanup() {
  // The profile is dropped while COM is still up; com_ then keeps a repeated call, such as the
  // destructor's, from uninitialising COM twice.
  profile_ = FirewallProfile();
  if (com_)
    UninitializeCom();
  com_ = false;
}

int32_t FIREWALL::AddPort(int32_t port, bool tcp, std::u16string_view name) {
  const int32_t hr = profile_.AddPort({PortNumber(port), Protocol(tcp), std::u16string(name), true});
  if (hr != 0)
    return hr;
  bool enabled = false;
  // The result is the lookup's, so an added port that cannot be found again counts as a failure.
  return IsPortEnabled(port, tcp, &enabled);
}

int32_t FIREWALL::IsPortEnabled(int32_t port, bool tcp, bool* enabled) {
  if (enabled == nullptr)
    return kEPointer;
  *enabled = false;
  FirewallOpenPort found;
  const int32_t hr = profile_.FindPort(PortNumber(port), Protocol(tcp), &found);
  if (hr == 0)
    *enabled = found.enabled;
  return hr;
}

int32_t FIREWALL::AddApplication(std::u16string_view image, std::u16string_view name, bool enabled) {
  return profile_.AddApplication({std::u16string(image), std::u16string(name), enabled});
}

int32_t FIREWALL::RemoveApplication(std::u16string_view image) {
  return profile_.RemoveApplication(image);
}

int32_t FIREWALL::RemovePort(int32_t port, bool tcp) {
  return profile_.RemovePort(PortNumber(port), Protocol(tcp));
}

}  // namespace zr::installer::engine
