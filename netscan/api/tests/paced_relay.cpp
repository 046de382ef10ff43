#include "paced_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iterator>
#include <optional>

#include "loopback_peer.h"

namespace orameksulve::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Looks at the relay's stop flag at least this often.
constexpr int kLookMs = 20;

// Sends all of `bytes`; false when the peer is gone, or the relay stops while the peer reads nothing.
bool SendAll(int fd, const char* bytes, size_t size, const std::atomic<bool>& stop) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && !stop) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// A send waits this long at most before the relay looks whether it stopped.
void LimitSendWait(int fd) {
  const timeval wait{0, kLookMs * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

}  // namespace

PacedRelay::~PacedRelay() {
  Stop();
}

bool PacedRelay::Start(const std::string& device_address, bool tls, std::string* error) {
  if (!listener_.BindFreeAddress(tls, error)) {
    return false;
  }
  device_address_ = device_address;
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void PacedRelay::SetPace(const Pace& pace) {
  std::lock_guard lock(mutex_);
  pace_ = pace;
}

void PacedRelay::Stop() {
  stop_ = true;
  if (accept_thread_.joinable()) {
    accept_thread_.join();
  }
  for (std::thread& connection : connections_) {
    connection.join();
  }
  connections_.clear();
  listener_.Close();
}

void PacedRelay::AcceptLoop() {
  AcceptUntilStopped(listener_, stop_, kLookMs, [this](int client, bool tls) {
    const int device = ConnectTo(device_address_, tls ? 9091 : 9090);
    if (device < 0) {
      ::close(client);
      return;
    }
    Pace pace;
    {
      std::lock_guard lock(mutex_);
      pace = pace_;
    }
    connections_.emplace_back([this, client, device, pace] { Relay(client, device, pace); });
  });
}

// The client's bytes go to the device as they come; the device's come back as `pace` allows, counted
// from the answer's first byte. Ends when either side is done or the relay stops.
void PacedRelay::Relay(int client, int device, Pace pace) {
  const bool paced = pace.at_once != SIZE_MAX || pace.pauses[0].at != SIZE_MAX;
  std::string answer;  // every byte the device sent on this connection
  size_t sent = 0;
  bool device_done = false;
  std::optional<Clock::time_point> first;
  size_t pause = 0;  // the next pause of the pace
  std::optional<Clock::time_point> paused_until;
  char buffer[64 * 1024];
  LimitSendWait(client);
  LimitSendWait(device);
  while (!stop_) {
    // What the pace allows by now, and how long until the next piece is due.
    size_t allowed = answer.size();
    int wait_ms = kLookMs;
    if (paced && first) {
      const double seconds = std::chrono::duration<double>(Clock::now() - *first).count();
      const double due = static_cast<double>(pace.at_once) + pace.bytes_per_second * seconds;
      allowed = std::min(answer.size(), static_cast<size_t>(std::min(due, 1e15)));
      // A piece waits for its last byte's time; what the device sent so far goes once its time came.
      if (allowed - sent < pace.piece && allowed < answer.size()) {
        const size_t next = std::min(sent + pace.piece, answer.size());
        if (pace.bytes_per_second > 0 && next > allowed) {
          const double later = static_cast<double>(next - allowed) / pace.bytes_per_second * 1000;
          wait_ms = std::clamp(static_cast<int>(std::ceil(later)), 1, kLookMs);
        }
        allowed = sent;
      }
      if (pause < std::size(pace.pauses) && pace.pauses[pause].at != SIZE_MAX) {
        const PacedRelay::Pause& next = pace.pauses[pause];
        if (sent < next.at) {
          allowed = std::min(allowed, next.at);
        } else {
          const Clock::time_point now = Clock::now();
          if (!paused_until) {
            paused_until = now + std::chrono::milliseconds(next.ms);
          }
          if (now < *paused_until) {
            allowed = sent;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*paused_until - now).count();
            wait_ms = std::clamp(static_cast<int>(left) + 1, 1, kLookMs);
          } else {
            *first += std::chrono::milliseconds(next.ms);
            paused_until.reset();
            ++pause;
            continue;
          }
        }
      }
    }
    if (allowed > sent) {
      if (!SendAll(client, answer.data() + sent, allowed - sent, stop_)) {
        break;
      }
      if (paced) {
        paced_sent_ += allowed - sent;
      }
      sent = allowed;
      continue;
    }
    if (device_done && sent == answer.size()) {
      break;
    }
    pollfd ends[2] = {{client, POLLIN, 0}, {device_done ? -1 : device, POLLIN, 0}};
    if (::poll(ends, 2, wait_ms) < 0) {
      break;
    }
    if ((ends[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0 || !SendAll(device, buffer, static_cast<size_t>(got), stop_)) {
        break;
      }
    }
    if ((ends[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::recv(device, buffer, sizeof buffer, 0);
      if (got <= 0) {
        device_done = true;
      } else {
        if (!first) {
          first = Clock::now();
        }
        answer.append(buffer, static_cast<size_t>(got));
      }
    }
  }
  ::close(client);
  ::close(device);
}

}  // namespace orameksulve::testing
