// The firewall stand-in: the open ports and the authorised programs of the current profile of
// this computer's firewall, kept in the registry of the machine root so that every process on it
// sees the same rules:
//
//   HKLM\SYSTEM\CurrentControlSet\Services\SharedAccess\Parameters\FirewallPolicy\StandardProfile
//     GloballyOpenPorts\List        "<port>:<TCP|UDP>" = "<port>:<TCP|UDP>:*:<Enabled|Disabled>:<name>"
//     AuthorizedApplications\List   "<program path>"   = "<program path>:*:<Enabled|Disabled>:<name>"
//
// A test makes opening the profile fail (as a missing firewall service would) with the DWORD
// HKLM\SOFTWARE\ZrPlatform\Armed\firewall "Open" = the HRESULT to fail with.
// Every operation returns an HRESULT (0 = S_OK).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t kFirewallProtocolTcp = 6;
inline constexpr uint32_t kFirewallProtocolUdp = 17;

// HRESULT of a Windows error (FACILITY_WIN32), 0 for 0.
inline constexpr int32_t HresultFromWin32(uint32_t error) {
  return error == 0 ? 0 : static_cast<int32_t>((error & 0xFFFF) | 0x80070000u);
}

struct FirewallOpenPort {
  uint32_t port = 0;
  uint32_t protocol = kFirewallProtocolTcp;
  std::u16string name;
  bool enabled = true;
};

struct FirewallApplication {
  std::u16string image;  // the program's full path, compared without regard to case
  std::u16string name;
  bool enabled = true;
};

class ZR_VISIBLE FirewallProfile {
 public:
  // The current profile of this computer's firewall; the armed HRESULT when a test set one.
  static int32_t OpenCurrent(FirewallProfile* out);

  // Opens a port (replacing an entry of the same port and protocol). E_INVALIDARG for a port
  // outside 1..65535, a protocol other than TCP and UDP, or an empty name.
  int32_t AddPort(const FirewallOpenPort& port) const;
  // The open port of that number and protocol; HRESULT of ERROR_FILE_NOT_FOUND when none.
  int32_t FindPort(uint32_t port, uint32_t protocol, FirewallOpenPort* out) const;
  int32_t RemovePort(uint32_t port, uint32_t protocol) const;
  std::vector<FirewallOpenPort> OpenPorts() const;

  // Authorises a program (replacing its entry). E_INVALIDARG for an empty path or name.
  int32_t AddApplication(const FirewallApplication& application) const;
  // HRESULT of ERROR_FILE_NOT_FOUND when the program is not authorised.
  int32_t RemoveApplication(std::u16string_view image) const;
  std::vector<FirewallApplication> Applications() const;

  bool valid() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace zr
