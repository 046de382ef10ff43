// The service process's side: RunService reports the service running and serves control codes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/socket_folder.h"
#include "platform/file/whole_file.h"
#include "platform/machine/machine_root.h"
#include "platform/service/service.h"
#include "platform/service/service_socket.h"
#include "platform/service/service_state.h"
#include "platform/text/text.h"

namespace zr {
namespace {

// How long a controller may stay connected without sending its request.
constexpr uint64_t kSilentPeerMs = 3000;
// Controllers waiting for their request at one time; the oldest gives way to a newcomer.
constexpr size_t kMaxWaitingPeers = 32;

uint32_t CallHandler(const ServiceControlHandler& handler, uint32_t control) {
  try {
    return handler ? handler(control) : ERROR_SUCCESS;
  } catch (...) {
    return ERROR_EXCEPTION_IN_SERVICE;
  }
}

// The folder for the sockets of services on `root`: beside the machine's registry, or, when a
// socket there would not fit an address, the user's own runtime folder (or a short one).
std::filesystem::path SocketPath(const std::filesystem::path& root, std::u16string_view name) {
  const std::string file = ServiceControlAddress(root, name);
  const std::filesystem::path config = root / "Windows" / "System32" / "config";
  MakeFolders(config);
  std::filesystem::path folder = OwnerOnlyFolder(config / "zrservices");
  if (!folder.empty() && (folder / file).string().size() < sizeof(sockaddr_un::sun_path))
    return folder / file;
  return FittingSocketPath(RuntimeSocketFolder("zr-services"), file);
}

struct WaitingPeer {
  std::unique_ptr<UniqueFd> fd;
  uint64_t deadline;
};

}  // namespace

bool ServicePeerAllowed(int fd) {
  return SocketPeerIsTrusted(fd);
}

socklen_t ServiceSocketAddress(const std::filesystem::path& root, std::u16string_view name,
                               sockaddr_un* address) {
  return FillSocketAddress(SocketPath(root, name).string(), address);
}

uint32_t RunService(const ServiceControlHandler& handler) {
  try {
    const std::optional<std::string> env_name = EnvironmentValue("ZR_SERVICE_NAME");
    if (!env_name || env_name->empty())
      return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    const std::u16string name = Utf8ToUtf16(*env_name);
    const std::filesystem::path root = MachineRoot();
    if (root.empty())
      return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;

    UniqueFd listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
      return ERROR_NOT_ENOUGH_MEMORY;
    sockaddr_un address;
    const socklen_t length = ServiceSocketAddress(root, name, &address);
    if (length == 0)
      return ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
    // A socket left by a process that ended goes; one that still answers is a running service.
    {
      UniqueFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
      if (connect(probe.get(), reinterpret_cast<sockaddr*>(&address), length) == 0)
        return ERROR_SERVICE_ALREADY_RUNNING;
      unlink(address.sun_path);
    }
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

    // Every controller is served as its request arrives; one that stays silent is dropped after
    // its time, and never holds up the others.
    std::vector<WaitingPeer> waiting;
    while (true) {
      std::vector<pollfd> watched{{listener.get(), POLLIN, 0}};
      for (const auto& peer : waiting)
        watched.push_back({peer.fd->get(), POLLIN, 0});
      if (poll(watched.data(), watched.size(), 50) < 0 && errno != EINTR) {
        MarkServiceStopped(root, name);
        return ERROR_SERVICE_NO_THREAD;
      }
      const uint64_t now = TickCount64();
      std::vector<WaitingPeer> still_waiting;
      for (size_t i = 0; i < waiting.size(); ++i) {
        WaitingPeer& peer = waiting[i];
        if (watched[i + 1].revents == 0) {
          if (now < peer.deadline)
            still_waiting.push_back(std::move(peer));
          continue;
        }
        ServiceControlRequest request{};
        if (recv(peer.fd->get(), &request, sizeof(request), MSG_DONTWAIT) != sizeof(request))
          continue;
        ServiceControlReply reply;
        reply.error = CallHandler(handler, request.control);
        reply.state = kServiceRunning;
        const bool stopping = request.control == kServiceControlStop && reply.error == ERROR_SUCCESS;
        // The state is stopped before the controller hears back, so its next query agrees.
        if (stopping) {
          listener.reset();
          unlink(address.sun_path);
          MarkServiceStopped(root, name);
          reply.state = kServiceStopped;
        }
        send(peer.fd->get(), &reply, sizeof(reply), MSG_NOSIGNAL);
        if (stopping)
          return ERROR_SUCCESS;
      }
      waiting = std::move(still_waiting);
      if (watched[0].revents & POLLIN) {
        auto peer = std::make_unique<UniqueFd>(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer->get() >= 0 && ServicePeerAllowed(peer->get())) {
          if (waiting.size() >= kMaxWaitingPeers)
            waiting.erase(waiting.begin());
          waiting.push_back({std::move(peer), now + kSilentPeerMs});
        }
      }
    }
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

}  // namespace zr
