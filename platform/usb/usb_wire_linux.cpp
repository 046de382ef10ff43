/*
 * Names, addresses and sends on the sockets of the simulated USB backend. A device's socket path
 * is a hash of the machine root and the instance id inside the user's socket folder, so two
 * processes with the same root and device reach the same path without exchanging it. An empty
 * folder path gives an empty socket path.
 */
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/file/socket_folder.h"
#include "platform/machine/machine_root.h"
#include "platform/text/text.h"
#include "platform/usb/usb_wire.h"

namespace zr::usbwire {

std::filesystem::path SocketFolder() {
  return RuntimeSocketFolder("zr-usb");
}

std::filesystem::path SocketPathFor(std::u16string_view instance_id) {
  const std::filesystem::path folder = SocketFolder();
  if (folder.empty())
    return {};
  // FNV-1a over the machine root and the upper-case instance id: one name per device and root.
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](std::string_view bytes) {
    for (unsigned char c : bytes) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  };
  mix(MachineRoot().string());
  // The separator keeps the two parts apart: without it, root "a" with id "bc" would hash like
  // root "ab" with id "c".
  mix("|");
  std::u16string folded(instance_id);
  for (char16_t& c : folded)
    c = FoldCase(c);
  mix(Utf16ToUtf8(folded));
  // Sixteen hex digits, ".sock" and the terminator take 22 of the 32 bytes.
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.sock", static_cast<unsigned long long>(hash));
  return folder / name;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address, socklen_t* length) {
  *length = FillSocketAddress(path.string(), address);
  return *length != 0;
}

bool PeerIsTrusted(int fd) {
  return SocketPeerIsTrusted(fd);
}

bool SendPacket(int fd, const void* header, size_t header_size, const void* payload, size_t payload_size) {
  iovec parts[2] = {{const_cast<void*>(header), header_size}, {const_cast<void*>(payload), payload_size}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = payload_size > 0 ? 2 : 1;
  // Both parts leave in one call, so the receiver gets one packet. MSG_NOSIGNAL turns a closed
  // peer into a failed send instead of a SIGPIPE that would end the process.
  const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  return sent == static_cast<ssize_t>(header_size + payload_size);
}

}  // namespace zr::usbwire
