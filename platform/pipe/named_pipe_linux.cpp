/*
 * Carries whole messages between one server and one client at a time over a Unix packet socket
 * whose path is derived from the pipe name and the machine root. A server calls Create, then
 * Connect for each client; a client calls Open; after that both sides use Read and Write on the
 * same peer descriptor. A lock held from Create to Close decides who serves a name, and a leftover
 * socket file is replaced only under that lock. Failures come back as Windows error codes.
 */
#include "platform/pipe/named_pipe.h"

#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/win_error.h"
#include "platform/file/socket_folder.h"
#include "platform/machine/machine_root.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr std::u16string_view kPipePrefix = u"\\\\.\\pipe\\";

// The socket address of a pipe name on this machine root: the name, without case, hashed together
// with the root so that it always fits sun_path.
socklen_t PipeAddress(std::u16string_view name, sockaddr_un* address) {
  if (name.size() >= kPipePrefix.size() && EqualsNoCase(name.substr(0, kPipePrefix.size()), kPipePrefix))
    name.remove_prefix(kPipePrefix.size());
  const std::filesystem::path folder = RuntimeSocketFolder("zr-pipes");
  // A length of 0 means there is no address: Create turns it into ERROR_ACCESS_DENIED, Open into
  // ERROR_FILE_NOT_FOUND.
  if (folder.empty() || name.empty())
    return 0;
  // "\\.\pipe\Demo" and "demo" both end in DEMO here, so server and client meet at one socket
  // whichever form they use.
  const std::string key = MachineRoot().string() + '\n' + Utf16ToUtf8(ToUpper(name));
  char file[40];
  std::snprintf(file, sizeof(file), "p%016zx.sock", std::hash<std::string>{}(key));
  return FillSocketAddress(FittingSocketPath(folder, file), address);
}

// Resetting to -1 makes a second call do nothing, so error paths and Close may pass descriptors
// that were never opened.
void CloseFd(int& fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

}  // namespace

struct NamedPipe::State {
  int listener = -1;
  int peer = -1;
  int lock = -1;
  std::string path;
  bool server = false;
  // Stays true after Disconnect, so Read then reports a broken pipe; only Connect and Close set it
  // back.
  bool had_client = false;
};

NamedPipe::NamedPipe() : state_(std::make_unique<State>()) {}
NamedPipe::~NamedPipe() { Close(); }

uint32_t NamedPipe::Create(std::u16string_view name, uint32_t max_instances, bool first_instance) {
  Close();
  sockaddr_un address;
  const socklen_t length = PipeAddress(name, &address);
  if (length == 0)
    return ERROR_ACCESS_DENIED;
  (void)max_instances;
  (void)first_instance;
  // The server holds a lock beside its socket while it lives: a name whose lock is held is served;
  // a socket without a held lock was left by an ended process and goes.
  const std::string lock_path = std::string(address.sun_path) + ".lock";
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0)
    return ERROR_ACCESS_DENIED;
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    CloseFd(lock);
    return ERROR_PIPE_BUSY;
  }
  // bind fails on a path that exists, so a leftover socket must go first; the lock taken above
  // shows that no live server owns it.
  unlink(address.sun_path);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    CloseFd(fd);
    CloseFd(lock);
    return ERROR_PIPE_BUSY;
  }
  state_->lock = lock;
  if (listen(fd, 1) != 0) {
    CloseFd(fd);
    CloseFd(state_->lock);
    return ERROR_PIPE_BUSY;
  }
  state_->listener = fd;
  state_->path = address.sun_path;
  state_->server = true;
  return ERROR_SUCCESS;
}

uint32_t NamedPipe::Connect() {
  if (state_->listener < 0)
    return ERROR_INVALID_HANDLE;
  // The previous client is dropped before waiting, so at most one is held; if accept fails, the
  // pipe counts as listening again.
  CloseFd(state_->peer);
  state_->had_client = false;
  const int fd = accept4(state_->listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0)
    return ERROR_BROKEN_PIPE;
  // Checked before the descriptor is stored, so Read and Write cannot reach a refused client.
  if (!SocketPeerIsTrusted(fd)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  state_->peer = fd;
  state_->had_client = true;
  return ERROR_SUCCESS;
}

uint32_t NamedPipe::Open(std::u16string_view name) {
  Close();
  sockaddr_un address;
  const socklen_t length = PipeAddress(name, &address);
  if (length == 0)
    return ERROR_FILE_NOT_FOUND;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return ERROR_NOT_ENOUGH_MEMORY;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    CloseFd(fd);
    return error == EAGAIN ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND;
  }
  if (!SocketPeerIsTrusted(fd)) {
    CloseFd(fd);
    return ERROR_ACCESS_DENIED;
  }
  state_->peer = fd;
  state_->had_client = true;
  return ERROR_SUCCESS;
}

uint32_t NamedPipe::Read(void* buffer, size_t capacity, size_t* read) {
  if (read != nullptr)
    *read = 0;
  if (state_->peer < 0)
    return state_->server && !state_->had_client ? kErrorPipeListening : ERROR_BROKEN_PIPE;
  ssize_t got;
  do {
    // MSG_TRUNC makes recv return the message's full length: 100 bytes into a capacity of 64 give
    // got 100, *read 64 and ERROR_MORE_DATA.
    got = recv(state_->peer, buffer, capacity, MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0)
    return ERROR_BROKEN_PIPE;
  if (read != nullptr)
    *read = std::min(static_cast<size_t>(got), capacity);
  return static_cast<size_t>(got) > capacity ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

uint32_t NamedPipe::Write(const void* bytes, size_t size) {
  if (state_->peer < 0)
    return state_->server && !state_->had_client ? kErrorPipeListening : ERROR_NO_DATA;
  // Without MSG_NOSIGNAL a peer that has left would raise SIGPIPE and by default end the process;
  // here it becomes ERROR_NO_DATA.
  const ssize_t sent = send(state_->peer, bytes, size, MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(size))
    return errno == EMSGSIZE ? ERROR_INVALID_PARAMETER : ERROR_NO_DATA;
  return ERROR_SUCCESS;
}

bool NamedPipe::WaitForClient(uint32_t milliseconds) {
  if (state_->listener < 0)
    return true;
  pollfd wait{state_->listener, POLLIN, 0};
  int ready;
  do {
    // 0xFFFFFFFF becomes -1 in the cast, which poll takes as no time limit.
    ready = poll(&wait, 1, static_cast<int>(milliseconds));
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

bool NamedPipe::WaitReadable(uint32_t milliseconds) {
  // With no peer there is nothing to wait for: Read returns its error at once.
  if (state_->peer < 0)
    return true;
  pollfd wait{state_->peer, POLLIN, 0};
  return poll(&wait, 1, static_cast<int>(milliseconds)) > 0;
}

uint32_t NamedPipe::PeerProcessId() const {
  if (state_->peer < 0)
    return 0;
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(state_->peer, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return 0;
  return static_cast<uint32_t>(peer.pid);
}

// The descriptors stay open here; closing them under a blocked thread could let their numbers be
// reused. Close releases them later.
void NamedPipe::Shutdown() {
  if (state_->peer >= 0)
    shutdown(state_->peer, SHUT_RDWR);
  if (state_->listener >= 0)
    shutdown(state_->listener, SHUT_RDWR);
}

void NamedPipe::Disconnect() { CloseFd(state_->peer); }

void NamedPipe::Close() {
  CloseFd(state_->peer);
  if (state_->listener >= 0) {
    // The socket file goes while the lock is still held; after the release a new server could have
    // bound the same path, and this would delete its socket.
    unlink(state_->path.c_str());
    CloseFd(state_->listener);
  }
  CloseFd(state_->lock);
  state_->server = false;
  state_->had_client = false;
}

}  // namespace zr
