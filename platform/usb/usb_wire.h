// The simulated backend's wire: one SOCK_SEQPACKET connection per open interface or pipe, one
// request packet and one reply packet per call. Internal to platform/usb.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zr::usbwire {

enum Op : uint32_t {
  kOpen = 1,        // arg: pipe index, or kWholeInterface
  kPipeConfiguration = 2,
  kSetTimeouts = 3,  // payload: UsbTimeouts
  kControlIn = 4,    // payload: UsbSetup
  kRead = 5,         // arg: bytes wanted
  kWrite = 6,        // payload: the bytes
};

inline constexpr uint32_t kWholeInterface = 0xFFFFFFFF;

struct Request {
  uint32_t op;
  uint32_t arg;
  uint32_t timeout_ms;
  uint32_t length;  // payload bytes that follow
};

struct Reply {
  uint32_t error;
  uint32_t value;   // bytes written for kWrite
  uint32_t length;  // payload bytes that follow
};

// The device tree property that names a simulated device's socket.
inline constexpr char16_t kSocketProperty[] = u"ZrUsbSocket";

// An owner-only folder for the sockets of this user (created 0700, refused when it is a link, has
// another owner or is open to others); empty when it cannot be had.
std::filesystem::path SocketFolder();
// A socket name in that folder for a device of this machine root, short enough for sun_path.
std::filesystem::path SocketPathFor(std::u16string_view instance_id);
// Fills the address; false when the path does not fit.
bool FillAddress(const std::filesystem::path& path, sockaddr_un* address, socklen_t* length);
// Whether the peer of a connected socket is this user or root.
bool PeerIsTrusted(int fd);

// Sends all of one packet made of a header and a payload.
bool SendPacket(int fd, const void* header, size_t header_size, const void* payload, size_t payload_size);

}  // namespace zr::usbwire
