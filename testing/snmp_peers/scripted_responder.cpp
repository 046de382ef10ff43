/*
 * Runs one thread that receives datagrams on a bound UDP socket, records each and answers it from
 * the next script step. The constructor binds and starts the thread only if binding worked; the
 * destructor stops and joins it. The thread and callers of Requests share the recorded requests
 * under a mutex, while the script is read by the thread alone.
 */
#include "testing/snmp_peers/scripted_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zr::testing {
namespace {

// A socket address for a numeric text and port; family 0 when the text is not numeric.
sockaddr_storage AddressOf(const std::string& text, int port, socklen_t& length) {
  sockaddr_storage address{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  // IPv4 is tried first, then IPv6. If neither parses, length is left untouched, so the caller
  // must pass it in as 0 to detect that.
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
  }
  return address;
}

int BoundSocket(const std::string& text, int port) {
  socklen_t length = 0;
  const sockaddr_storage address = AddressOf(text, port, length);
  if (length == 0) {
    return -1;
  }
  const int s = socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    return -1;
  }
  const int on = 1;
  // On Linux, UDP sockets that all set this may bind overlapping addresses and ports, so a
  // scripted sender can use port 161 beside the responder's own socket.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

ScriptedResponder::ScriptedResponder(const std::string& address, std::vector<ScriptedStep> script)
    : script_(std::move(script)) {
  socket_ = BoundSocket(address, 161);
  if (socket_ >= 0) {
    thread_ = std::thread([this] { Serve(); });
  }
}

ScriptedResponder::~ScriptedResponder() {
  // The thread sees the flag after its current poll, within about 20 ms, or after finishing the
  // step in hand. The socket is closed only after the join, so Serve never uses a closed
  // descriptor.
  stop_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  if (socket_ >= 0) {
    close(socket_);
  }
}

std::vector<std::vector<uint8_t>> ScriptedResponder::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedResponder::Serve() {
  size_t step = 0;
  while (!stop_) {
    pollfd waiting{socket_, POLLIN, 0};
    if (poll(&waiting, 1, 20) != 1) {
      continue;
    }
    std::vector<uint8_t> request(65536);
    sockaddr_storage from{};
    socklen_t from_length = sizeof(from);
    const ssize_t received =
        recvfrom(socket_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    // A failed receive takes no script step. An empty datagram gives 0, not an error, so it is
    // recorded and does take one.
    if (received < 0) {
      continue;
    }
    request.resize(static_cast<size_t>(received));
    {
      // Recorded before any answer goes out, so a client that has its answer will find its request
      // in Requests(). The lock is released before build runs.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    if (step >= script_.size()) {
      continue;
    }
    for (const ScriptedDatagram& datagram : script_[step]) {
      const std::vector<uint8_t> bytes = datagram.build(request);
      if (datagram.from_address.empty()) {
        sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from), from_length);
        continue;
      }
      // A sender that cannot be bound drops just this datagram; the rest of the step still goes
      // out.
      const int other = BoundSocket(datagram.from_address, datagram.from_port);
      if (other >= 0) {
        sendto(other, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from), from_length);
        close(other);
      }
    }
    // A step with no datagrams also advances, which is how the script expresses silence for one
    // request.
    ++step;
  }
}

}  // namespace zr::testing
