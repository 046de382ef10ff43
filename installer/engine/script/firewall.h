// FIREWALL: the engine's handle on the current profile of the Windows Firewall, for the CallAPI
// lines that open or close a port or authorise a program. One object serves one line:
// Initialize, the operations, Cleanup (the destructor cleans up too). Results are HRESULTs.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/firewall/firewall.h"

namespace zr::installer::engine {

class FIREWALL {
 public:
  FIREWALL() = default;
  ~FIREWALL();
  FIREWALL(const FIREWALL&) = delete;
  FIREWALL& operator=(const FIREWALL&) = delete;

  // COM on this thread (a thread that had it already is accepted) and the current profile; on a
  // failure nothing is kept and COM is given back.
  int32_t Initialize();
  void Cleanup();
  // Opens the port for TCP or UDP under the name, then reads back whether it is enabled.
  int32_t AddPort(int32_t port, bool tcp, std::u16string_view name);
  int32_t IsPortEnabled(int32_t port, bool tcp, bool* enabled);
  int32_t AddApplication(std::u16string_view image, std::u16string_view name, bool enabled);
  int32_t RemoveApplication(std::u16string_view image);
  // Closes the open port of that number and protocol.
  int32_t RemovePort(int32_t port, bool tcp);

 private:
  FirewallProfile profile_;
  bool com_ = false;
};

}  // namespace zr::installer::engine
