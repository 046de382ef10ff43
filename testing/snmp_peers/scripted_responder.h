// A UDP peer on port 161 that answers from a script, for the answers snmpd never sends: odd or
// truncated encodings, oversize datagrams, wrong ids, answers from another address, bad digests,
// silence. Each request received takes the next step of the script; a step sends zero or more
// datagrams, each built from the request and sent from the responder's own socket or from another
// local address and port. Requests past the end of the script get no answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zr::testing {

struct ScriptedDatagram {
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)> build;
  std::string from_address;  // empty: the responder's own address and port
  int from_port = 161;
};
using ScriptedStep = std::vector<ScriptedDatagram>;

class ScriptedResponder {
 public:
  // Listens on `address` (a numeric IPv4 or IPv6 text) port 161; ok() is false when it cannot.
  ScriptedResponder(const std::string& address, std::vector<ScriptedStep> script);
  ~ScriptedResponder();
  ScriptedResponder(const ScriptedResponder&) = delete;
  ScriptedResponder& operator=(const ScriptedResponder&) = delete;

  bool ok() const { return socket_ >= 0; }
  // The requests received so far.
  std::vector<std::vector<uint8_t>> Requests() const;

 private:
  void Serve();
  int socket_ = -1;
  std::vector<ScriptedStep> script_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> requests_;
  std::thread thread_;
};

}  // namespace zr::testing
