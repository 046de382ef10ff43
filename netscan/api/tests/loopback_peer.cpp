/*
 * Gives the tests plain sockets to and from the simulated device. Connecting either yields an open
 * descriptor that the caller has to close, or closes it itself on failure. Accepting runs on the
 * calling thread and passes each client on from there, so a callback that takes long delays both
 * the next client and the look at the stop flag.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace orameksulve::testing {

int ConnectTo(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  return fd;
}

void AcceptUntilStopped(const zr::devicesim::LoopbackListener& listener, const std::atomic<bool>& stop,
                        int look_ms, const std::function<void(int client, bool tls)>& take) {
  pollfd listening[2] = {{listener.http_fd(), POLLIN, 0}, {listener.https_fd(), POLLIN, 0}};
  // Without an HTTPS port the second entry is left out, so index 1 always means TLS.
  const nfds_t count = listener.https_fd() >= 0 ? 2 : 1;
  while (!stop) {
    // A timeout gives 0 and an interrupted wait gives -1; both just lead back to the stop flag.
    if (::poll(listening, count, look_ms) <= 0) {
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if ((listening[i].revents & POLLIN) == 0) {
        continue;
      }
      const int client = ::accept4(listening[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        take(client, i == 1);
      }
    }
  }
}

}  // namespace orameksulve::testing
