#include "platform/window/message_transport_linux.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/window/window_records_linux.h"

namespace zr::window_transport {
namespace {

using window_core::PendingSend;

constexpr uint32_t kMagic = 0x5A524D31;  // "ZRM1"
enum class Kind : uint32_t { kSend = 1, kNotify = 2, kPost = 3, kReply = 4 };

struct FrameHeader {
  uint32_t magic = kMagic;
  Kind kind = Kind::kSend;
  uint64_t id = 0;
  uint32_t window = 0;
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  int64_t result = 0;
  uint64_t copy_data = 0;  // dwData of WM_COPYDATA
  uint32_t error = 0;
  uint32_t size = 0;  // data bytes after the header
};
static_assert(sizeof(FrameHeader) == 64, "the frame header has a fixed layout");

constexpr size_t kMaxFrame = sizeof(FrameHeader) + kMaxFrameData;

struct Connection {
  int fd = -1;
  bool outgoing = false;
  bool closed = false;
  uint32_t pid = 0;
  uint64_t process_start = 0;
  std::mutex write_mutex;
  // Sends of this process waiting for their replies on this connection (under the core lock).
  std::unordered_map<uint64_t, std::shared_ptr<PendingSend>> waiting;
  ~Connection() {
    if (fd >= 0)
      close(fd);
  }
};

struct Transport {
  int epoll = -1;
  int listener = -1;
  uint64_t next_id = 1;
  // Keyed by fd; guarded by the core lock.
  std::unordered_map<int, std::shared_ptr<Connection>> connections;
  // Outgoing connections per (pid, start).
  std::map<std::pair<uint32_t, uint64_t>, std::shared_ptr<Connection>> outgoing;
};

Transport& transport() {
  static Transport* instance = new Transport;  // lives as long as the process
  return *instance;
}

socklen_t AddressOf(uint32_t pid, uint64_t process_start, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  char name[80];
  const int length = std::snprintf(name, sizeof(name), "zrwindows/%u/%llu", pid,
                                   static_cast<unsigned long long>(process_start));
  std::memcpy(address->sun_path + 1, name, static_cast<size_t>(length));  // abstract: no file
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
}

// Only peers of the same user are served, and served by.
bool SameUser(int fd, uint32_t expected_pid) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid())
    return false;
  return expected_pid == 0 || static_cast<uint32_t>(peer.pid) == expected_pid;
}

// Writes one frame; waits at most a second for room when the peer reads slowly.
bool WriteFrame(Connection& connection, const FrameHeader& header, const void* data) {
  std::vector<uint8_t> frame(sizeof(header) + header.size);
  std::memcpy(frame.data(), &header, sizeof(header));
  if (header.size)
    std::memcpy(frame.data() + sizeof(header), data, header.size);
  std::lock_guard lock(connection.write_mutex);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const ssize_t sent = send(connection.fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(frame.size()))
      return true;
    if (sent >= 0 || (errno != EAGAIN && errno != EINTR))
      return false;
    pollfd wait{connection.fd, POLLOUT, 0};
    poll(&wait, 1, 10);
  }
  return false;
}

void FailWaitingLocked(Connection& connection) {
  for (auto& [id, send] : connection.waiting) {
    if (send->state == PendingSend::State::kQueued || send->state == PendingSend::State::kRunning) {
      send->state = PendingSend::State::kFailed;
      send->error = ERROR_INVALID_WINDOW_HANDLE;
      if (send->sender)
        window_core::NotifyLocked(*send->sender);
    }
  }
  connection.waiting.clear();
}

void CloseLocked(const std::shared_ptr<Connection>& connection) {
  Transport& t = transport();
  if (connection->closed)
    return;
  connection->closed = true;
  epoll_ctl(t.epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
  FailWaitingLocked(*connection);
  t.connections.erase(connection->fd);
  if (connection->outgoing)
    t.outgoing.erase({connection->pid, connection->process_start});
}

// A message from another process for a window of this one.
void DeliverLocked(const std::shared_ptr<Connection>& connection, const FrameHeader& header, const uint8_t* data) {
  const std::shared_ptr<window_core::WindowObject> window = window_core::FindLocked(header.window);
  const bool alive = window && window->queue && !window->queue->ended;
  if (header.kind == Kind::kPost) {
    if (alive && !window_core::CarriesPointer(header.message)) {
      window->queue->posted.push_back(
          Message{header.window, header.message, header.wparam, header.lparam, static_cast<uint32_t>(window_core::NowTicks()), {}});
      window_core::NotifyLocked(*window->queue);
    }
    return;
  }
  FrameHeader reply;
  reply.kind = Kind::kReply;
  reply.id = header.id;
  if (!alive) {
    reply.error = ERROR_INVALID_WINDOW_HANDLE;
    if (header.kind == Kind::kSend)
      WriteFrame(*connection, reply, nullptr);
    return;
  }
  auto send = std::make_shared<PendingSend>();
  send->message = Message{header.window, header.message, header.wparam, header.lparam, 0, {}};
  send->notify = header.kind == Kind::kNotify;
  send->data.assign(data, data + header.size);
  send->copy_data.data = header.copy_data;
  if (!window_core::PointAtCopy(*send)) {
    reply.error = ERROR_MESSAGE_SYNC_ONLY;
    if (!send->notify)
      WriteFrame(*connection, reply, nullptr);
    return;
  }
  if (!send->notify) {
    std::weak_ptr<Connection> weak = connection;
    send->on_done = [weak, reply](const PendingSend& done) mutable {
      const std::shared_ptr<Connection> back = weak.lock();
      if (!back || back->closed)
        return;
      reply.result = done.result;
      reply.error = done.state == PendingSend::State::kDone ? 0 : done.error;
      std::vector<uint8_t> text = window_core::ReplyData(done);
      reply.size = static_cast<uint32_t>(text.size());
      WriteFrame(*back, reply, text.data());
    };
  }
  window->queue->sent.push_back(std::move(send));
  window_core::NotifyLocked(*window->queue);
}

void ReplyArrivedLocked(Connection& connection, const FrameHeader& header, const uint8_t* data) {
  const auto it = connection.waiting.find(header.id);
  if (it == connection.waiting.end())
    return;  // the sender gave up
  std::shared_ptr<PendingSend> send = it->second;
  connection.waiting.erase(it);
  if (send->state != PendingSend::State::kQueued && send->state != PendingSend::State::kRunning)
    return;
  send->result = header.result;
  send->error = header.error;
  send->state = header.error == 0 ? PendingSend::State::kDone : PendingSend::State::kFailed;
  if (header.error == 0 && send->message.message == WM_GETTEXT)
    send->data.assign(data, data + std::min<size_t>(header.size, send->data.size()));
  if (send->sender)
    window_core::NotifyLocked(*send->sender);
}

// Reads every frame waiting on a connection; closes it on end, error or a malformed frame.
void ReadFrames(const std::shared_ptr<Connection>& connection, std::vector<uint8_t>& buffer) {
  while (true) {
    const ssize_t length = recv(connection->fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    std::unique_lock lock(window_core::core().mutex);
    if (length < 0 && (errno == EAGAIN || errno == EINTR))
      return;
    FrameHeader header;
    bool good = length >= static_cast<ssize_t>(sizeof(header)) && static_cast<size_t>(length) <= buffer.size();
    if (good) {
      std::memcpy(&header, buffer.data(), sizeof(header));
      good = header.magic == kMagic && header.size <= kMaxFrameData &&
             static_cast<size_t>(length) == sizeof(header) + header.size &&
             (connection->outgoing ? header.kind == Kind::kReply
                                   : (header.kind == Kind::kSend || header.kind == Kind::kNotify ||
                                      header.kind == Kind::kPost));
    }
    if (!good) {
      CloseLocked(connection);
      return;
    }
    const uint8_t* data = buffer.data() + sizeof(header);
    if (connection->outgoing)
      ReplyArrivedLocked(*connection, header, data);
    else
      DeliverLocked(connection, header, data);
  }
}

void AddLocked(const std::shared_ptr<Connection>& connection) {
  Transport& t = transport();
  t.connections[connection->fd] = connection;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = connection->fd;
  epoll_ctl(t.epoll, EPOLL_CTL_ADD, connection->fd, &event);
}

void Serve() {
  Transport& t = transport();
  std::vector<uint8_t> buffer(kMaxFrame);
  epoll_event events[32];
  while (true) {
    const int count = epoll_wait(t.epoll, events, 32, -1);
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == t.listener) {
        const int peer = accept4(t.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (peer < 0)
          continue;
        if (!SameUser(peer, 0)) {
          close(peer);
          continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = peer;
        std::lock_guard lock(window_core::core().mutex);
        AddLocked(connection);
        continue;
      }
      std::shared_ptr<Connection> connection;
      {
        std::lock_guard lock(window_core::core().mutex);
        const auto it = t.connections.find(fd);
        if (it == t.connections.end())
          continue;
        connection = it->second;
      }
      if (events[i].events & EPOLLIN)
        ReadFrames(connection, buffer);
      if (events[i].events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) {
        std::lock_guard lock(window_core::core().mutex);
        CloseLocked(connection);
      }
    }
  }
}

std::shared_ptr<Connection> ConnectLocked(const window_core::RemoteWindow& target) {
  Transport& t = transport();
  const auto key = std::make_pair(target.pid, target.process_start);
  if (const auto it = t.outgoing.find(key); it != t.outgoing.end())
    return it->second;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return nullptr;
  auto connection = std::make_shared<Connection>();
  connection->fd = fd;
  connection->outgoing = true;
  connection->pid = target.pid;
  connection->process_start = target.process_start;
  const int buffer_size = static_cast<int>(kMaxFrame * 4);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof(buffer_size));
  sockaddr_un address;
  const socklen_t length = AddressOf(target.pid, target.process_start, &address);
  int result = -1;
  for (int attempt = 0; attempt < 50; ++attempt) {
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    if (result == 0 || errno != EAGAIN)
      break;
    usleep(1000);  // the listener's backlog is full for a moment
  }
  if (result != 0 || !SameUser(fd, target.pid))
    return nullptr;
  AddLocked(connection);
  t.outgoing[key] = connection;
  return connection;
}

bool Transmit(const window_core::RemoteWindow& target, FrameHeader header, const std::vector<uint8_t>& data,
              const std::shared_ptr<PendingSend>& send) {
  if (data.size() > kMaxFrameData) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (!EnsureListening()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(window_core::core().mutex);
    connection = ConnectLocked(target);
    if (connection && send) {
      header.id = transport().next_id++;
      send->remote_id = header.id;
      connection->waiting[header.id] = send;
    }
  }
  header.size = static_cast<uint32_t>(data.size());
  if (!connection || !WriteFrame(*connection, header, data.data())) {
    if (connection) {
      std::lock_guard lock(window_core::core().mutex);
      CloseLocked(connection);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

}  // namespace

bool EnsureListening() {
  static std::once_flag once;
  static bool listening = false;
  std::call_once(once, [] {
    Transport& t = transport();
    t.epoll = epoll_create1(EPOLL_CLOEXEC);
    t.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address;
    const socklen_t length =
        AddressOf(window_records::OwnPid(), window_records::OwnStartTime(), &address);
    if (t.epoll < 0 || t.listener < 0 || bind(t.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(t.listener, 64) != 0)
      return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = t.listener;
    epoll_ctl(t.epoll, EPOLL_CTL_ADD, t.listener, &event);
    std::thread(Serve).detach();
    listening = true;
  });
  return listening;
}

bool SendRemote(const window_core::RemoteWindow& target, const std::shared_ptr<PendingSend>& send) {
  FrameHeader header;
  header.kind = send->notify ? Kind::kNotify : Kind::kSend;
  header.window = static_cast<uint32_t>(send->message.window);
  header.message = send->message.message;
  header.wparam = send->message.wparam;
  header.lparam = send->message.lparam;
  header.copy_data = send->copy_data.data;
  std::vector<uint8_t> data = send->message.message == WM_GETTEXT ? std::vector<uint8_t>() : send->data;
  if (send->message.message == WM_GETTEXT)
    header.lparam = 0;  // the receiver makes its own buffer of wParam units
  return Transmit(target, header, data, send->notify ? nullptr : send);
}

bool PostRemote(const window_core::RemoteWindow& target, const Message& message) {
  FrameHeader header;
  header.kind = Kind::kPost;
  header.window = static_cast<uint32_t>(message.window);
  header.message = message.message;
  header.wparam = message.wparam;
  header.lparam = message.lparam;
  return Transmit(target, header, {}, nullptr);
}

void ForgetLocked(const std::shared_ptr<PendingSend>& send) {
  Transport& t = transport();
  for (auto& [fd, connection] : t.connections) {
    if (connection->outgoing)
      connection->waiting.erase(send->remote_id);
  }
}

}  // namespace zr::window_transport
