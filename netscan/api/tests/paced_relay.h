// A relay between the library and a simulated device, as a slow link or a peer that holds its answer
// back: it listens on a loopback address of its own, passes every connection on to the same port of
// the device (TLS passes through as it is), and passes the device's answers back at full speed until
// told to hold them to a pace.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/devicesim/loopback_listener.h"

namespace orameksulve::testing {

class PacedRelay {
 public:
  // How the answers of a connection go back to the client: the first `at_once` bytes as they come,
  // the rest at `bytes_per_second` in pieces of `piece` bytes (the last may be shorter). A rate of 0
  // holds the rest back for good. Up to two pauses: once the byte at `at` is due, nothing more goes
  // for `ms` (the rate's clock stops meanwhile).
  struct Pause {
    size_t at = SIZE_MAX;
    int ms = 0;
  };
  struct Pace {
    size_t at_once = SIZE_MAX;
    double bytes_per_second = 0;
    size_t piece = 4096;
    Pause pauses[2] = {};
  };

  PacedRelay() = default;
  ~PacedRelay();
  PacedRelay(const PacedRelay&) = delete;
  PacedRelay& operator=(const PacedRelay&) = delete;

  // Listens on a free loopback address, on port 9090 and with `tls` on 9091 too, relaying to the same
  // ports of `device_address`. False with `error` set when it cannot.
  bool Start(const std::string& device_address, bool tls, std::string* error);
  const std::string& address() const { return listener_.address(); }
  // Connections accepted from now on answer at `pace`.
  void SetPace(const Pace& pace);
  // How many answer bytes went back on connections given a pace.
  size_t PacedBytesSent() const { return paced_sent_.load(); }
  // Closes every connection and stops listening. Idempotent.
  void Stop();

 private:
  void AcceptLoop();
  void Relay(int client, int device, Pace pace);

  zr::devicesim::LoopbackListener listener_;
  std::string device_address_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> paced_sent_{0};
  std::mutex mutex_;
  Pace pace_;
  std::thread accept_thread_;
  std::vector<std::thread> connections_;
};

}  // namespace orameksulve::testing
