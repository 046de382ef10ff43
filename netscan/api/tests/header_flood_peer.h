// A device that answers with header lines, as many as it is told or for ever: on a loopback address
// of its own, over HTTP on port 9090 and HTTPS on 9091 (its own test CA, whose file the client is to
// trust). Each answer is a status line ("HTTP/1.1 200 OK" unless told), then lines ("X-A: b" unless
// told), then (when the lines end) bytes it is told or the rest of what a simulated device answered
// the same request (in chunks too). The status line goes at once; the rest at a steady rate in pieces
// of a given size from where the lines begin, each piece a send of its own (over TLS a record of its
// own), so that pieces of whole lines reach the client as whole lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/devicesim/loopback_listener.h"
#include "testing/devicesim/tls_server_context.h"

namespace orameksulve::testing {

class HeaderFloodPeer {
 public:
  struct Flood {
    size_t lines = SIZE_MAX;  // SIZE_MAX: for ever
    double bytes_per_second = 64 * 1024;
    size_t piece = 8;                            // bytes a send; the usual line is 8 bytes
    std::string status = "HTTP/1.1 200 OK\r\n";  // sent at once
    std::string line = "X-A: b\r\n";             // sent again and again after it
    std::string end;  // what follows the lines; empty: the device's answer after its status line
    // Bytes after the status line sent in pieces of kBulkPiece before the pieces of `piece` begin: a
    // head whose end alone must come a byte at a time reaches it without a record for every byte.
    size_t bulk = 0;
  };
  static constexpr size_t kBulkPiece = 4096;

  HeaderFloodPeer() = default;
  ~HeaderFloodPeer();
  HeaderFloodPeer(const HeaderFloodPeer&) = delete;
  HeaderFloodPeer& operator=(const HeaderFloodPeer&) = delete;

  // Listens on a free loopback address (HTTPS too with `tls`, its certificates in a folder of its own
  // removed with it); the rest of each answer comes from the device at `device_address` (its plain
  // port). False with `error` set when it cannot.
  bool Start(const std::string& device_address, bool tls, std::string* error);
  const std::string& address() const { return listener_.address(); }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // Connections accepted from now on answer with `flood`.
  void SetFlood(const Flood& flood) { SetFloods({flood}); }
  // The next connection accepted answers with the first of `floods`, the one after it with the
  // second, and so on; the connections after them with the last.
  void SetFloods(std::vector<Flood> floods);
  // Answer bytes sent so far, on every connection.
  size_t BytesSent() const { return sent_.load(); }
  // Connections accepted so far.
  size_t Connections() const { return accepted_.load(); }
  // Closes every connection and stops listening. Idempotent.
  void Stop();

 private:
  void AcceptLoop();
  void Answer(int client, bool tls, Flood flood);

  zr::devicesim::LoopbackListener listener_;
  zr::devicesim::SslContext tls_;
  std::filesystem::path folder_;
  std::filesystem::path ca_file_;
  std::string device_address_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};
  std::atomic<size_t> accepted_{0};
  std::mutex mutex_;
  std::vector<Flood> floods_{Flood{}};
  size_t next_flood_ = 0;
  std::thread accept_thread_;
  std::vector<std::thread> connections_;
};

}  // namespace orameksulve::testing
