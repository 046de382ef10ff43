// The service process's side: RunService reports the service running and serves control codes.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"
#include "platform/service/service.h"
#include "platform/service/service_socket.h"
#include "platform/service/service_state.h"
#include "platform/text/text.h"

namespace zr {
namespace {

bool PeerAllowed(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return false;
  return peer.uid == getuid() || peer.uid == 0;
}

uint32_t CallHandler(const ServiceControlHandler& handler, uint32_t control) {
  try {
    return handler ? handler(control) : ERROR_SUCCESS;
  } catch (...) {
    return ERROR_EXCEPTION_IN_SERVICE;
  }
}

}  // namespace

socklen_t ServiceSocketAddress(const std::filesystem::path& root, std::u16string_view name,
                               sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  const std::string text = ServiceControlAddress(root, name);
  // Abstract namespace: a leading NUL, then the name without terminator.
  const size_t length = std::min(text.size(), sizeof(address->sun_path) - 1);
  std::memcpy(address->sun_path + 1, text.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

uint32_t RunService(const ServiceControlHandler& handler) {
  try {
    const char* env_name = std::getenv("ZR_SERVICE_NAME");
    if (!env_name || !*env_name)
      return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    const std::u16string name = Utf8ToUtf16(env_name);
    const std::filesystem::path root = MachineRoot();
    if (root.empty())
      return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;

    UniqueFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
      return ERROR_NOT_ENOUGH_MEMORY;
    sockaddr_un address;
    const socklen_t length = ServiceSocketAddress(root, name, &address);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
      return errno == EADDRINUSE ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    if (listen(listener.get(), 8) != 0)
      return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;

    ServiceRuntime running;
    running.state = kServiceRunning;
    running.pid = static_cast<uint32_t>(getpid());
    running.start_time = ProcessStartTime(running.pid);
    if (uint32_t error = WriteServiceRuntime(root, name, running))
      return error;

    while (true) {
      UniqueFd peer(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (peer.get() < 0) {
        if (errno == EINTR || errno == ECONNABORTED)
          continue;
        MarkServiceStopped(root, name);
        return ERROR_SERVICE_NO_THREAD;
      }
      if (!PeerAllowed(peer.get()))
        continue;
      ServiceControlRequest request{};
      if (recv(peer.get(), &request, sizeof(request), 0) != sizeof(request))
        continue;
      ServiceControlReply reply;
      reply.error = CallHandler(handler, request.control);
      reply.state = kServiceRunning;
      const bool stopping = request.control == kServiceControlStop && reply.error == ERROR_SUCCESS;
      // The state is stopped before the controller hears back, so its next query agrees.
      if (stopping) {
        listener.reset();
        MarkServiceStopped(root, name);
        reply.state = kServiceStopped;
      }
      send(peer.get(), &reply, sizeof(reply), MSG_NOSIGNAL);
      if (stopping)
        return ERROR_SUCCESS;
    }
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace zr
