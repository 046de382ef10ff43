#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/machine/machine_root.h"
#include "platform/text/text.h"
#include "platform/usb/usb_wire.h"

namespace zr::usbwire {

std::filesystem::path SocketFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base = runtime != nullptr && *runtime == '/' ? runtime : "/tmp";
  const std::filesystem::path folder = base / ("zr-usb-" + std::to_string(geteuid()));
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0)
    return {};
  return folder;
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
  mix("|");
  std::u16string folded(instance_id);
  for (char16_t& c : folded)
    c = FoldCase(c);
  mix(Utf16ToUtf8(folded));
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.sock", static_cast<unsigned long long>(hash));
  return folder / name;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address, socklen_t* length) {
  const std::string text = path.string();
  if (text.empty() || text.size() >= sizeof address->sun_path)
    return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, text.data(), text.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
  return true;
}

bool PeerIsTrusted(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && (peer.uid == geteuid() || peer.uid == 0);
}

bool SendPacket(int fd, const void* header, size_t header_size, const void* payload, size_t payload_size) {
  iovec parts[2] = {{const_cast<void*>(header), header_size}, {const_cast<void*>(payload), payload_size}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = payload_size > 0 ? 2 : 1;
  const ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  return sent == static_cast<ssize_t>(header_size + payload_size);
}

}  // namespace zr::usbwire
