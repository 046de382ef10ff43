#include "platform/window/message_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/win_error.h"

namespace zr {
namespace {

struct Request {
  uint32_t message;
  uint32_t reserved;
  uint64_t wparam;
  int64_t lparam;
};

std::atomic<uint32_t> g_next_window{1};

socklen_t WindowAddress(WindowHandle window, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  char name[64];
  const int length =
      std::snprintf(name, sizeof(name), "zr-window-%016llx", static_cast<unsigned long long>(window));
  std::memcpy(address->sun_path + 1, name, length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool PeerAllowed(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         (peer.uid == getuid() || peer.uid == 0);
}

struct BroadcastLog {
  std::mutex mutex;
  std::map<uint32_t, uint32_t> counts;
};

BroadcastLog& Broadcasts() {
  static BroadcastLog* log = new BroadcastLog;  // never destroyed
  return *log;
}

}  // namespace

struct MessageWindow::State {
  WindowHandle handle = 0;
  int listener = -1;
  int wake[2] = {-1, -1};
  WindowMessageHandler handler;
  std::thread receiver;

  void Serve() {
    while (true) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      if (fds[1].revents)
        return;
      const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0)
        continue;
      Request request{};
      if (PeerAllowed(peer) && recv(peer, &request, sizeof(request), 0) == sizeof(request)) {
        int64_t result = 0;
        try {
          result = handler ? handler(request.message, request.wparam, request.lparam) : 0;
        } catch (...) {
          result = 0;  // a handler's failure never leaves the receiving thread
        }
        send(peer, &result, sizeof(result), MSG_NOSIGNAL);
      }
      close(peer);
    }
  }
};

MessageWindow::MessageWindow(WindowMessageHandler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->handle = (static_cast<uint64_t>(getpid()) << 32) | g_next_window++;
  state_->listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  const socklen_t length = WindowAddress(state_->handle, &address);
  if (state_->listener < 0 || bind(state_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(state_->listener, 16) != 0 || pipe2(state_->wake, O_CLOEXEC) != 0) {
    if (state_->listener >= 0)
      close(state_->listener);
    state_->listener = -1;
    return;
  }
  State* state = state_.get();
  state_->receiver = std::thread([state] { state->Serve(); });
}

MessageWindow::~MessageWindow() {
  if (state_->receiver.joinable()) {
    const char stop = 1;
    if (write(state_->wake[1], &stop, 1) < 0) {
      // The receiver then ends with the process.
    }
    state_->receiver.join();
  }
  for (int fd : {state_->listener, state_->wake[0], state_->wake[1]}) {
    if (fd >= 0)
      close(fd);
  }
}

WindowHandle MessageWindow::handle() const {
  return valid() ? state_->handle : 0;
}
bool MessageWindow::valid() const {
  return state_->listener >= 0;
}

int64_t SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  sockaddr_un address;
  const socklen_t length = WindowAddress(window, &address);
  const Request request{message, 0, wparam, lparam};
  int64_t result = 0;
  const bool ok = window != 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                  send(fd, &request, sizeof(request), MSG_NOSIGNAL) == sizeof(request) &&
                  recv(fd, &result, sizeof(result), 0) == sizeof(result);
  close(fd);
  SetLastError(ok ? ERROR_SUCCESS : ERROR_INVALID_WINDOW_HANDLE);
  return ok ? result : 0;
}

void PostBroadcastMessage(uint32_t message, uint64_t /*wparam*/, int64_t /*lparam*/) {
  BroadcastLog& log = Broadcasts();
  std::lock_guard lock(log.mutex);
  ++log.counts[message];
}

uint32_t BroadcastCount(uint32_t message) {
  BroadcastLog& log = Broadcasts();
  std::lock_guard lock(log.mutex);
  return log.counts[message];
}

}  // namespace zr
