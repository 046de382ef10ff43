// Helpers for the tests of devprobe's exports: the library loaded as a caller loads it, a test
// window that copies each message it gets, and daemons running inside a peer namespace.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/message_window.h"
#include "testing/netns/child_process.h"
#include "testing/netns/netns.h"

namespace zr::discovery::test {

class Devprobe {
 public:
  Devprobe() : handle_(dlopen(DEVPROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Devprobe() {
    if (handle_ != nullptr)
      dlclose(handle_);
  }
  Devprobe(const Devprobe&) = delete;
  Devprobe& operator=(const Devprobe&) = delete;
  bool loaded() const { return handle_ != nullptr; }
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

// One message as the window saw it: the two texts, or nothing for a null parameter.
struct CopiedMessage {
  uint32_t message = 0;
  std::optional<std::string> wparam;
  std::optional<std::string> lparam;
};

class CopyingWindow {
 public:
  // `seen` (when given) is called with each message as it arrives, while the sender waits.
  explicit CopyingWindow(std::function<void(const CopiedMessage&)> seen = nullptr)
      : window_([this, seen = std::move(seen)](uint32_t message, uint64_t wparam, int64_t lparam) -> int64_t {
          CopiedMessage copy;
          copy.message = message;
          if (wparam != 0)
            copy.wparam = reinterpret_cast<const char*>(wparam);
          if (lparam != 0)
            copy.lparam = reinterpret_cast<const char*>(lparam);
          if (seen)
            seen(copy);
          std::lock_guard<std::mutex> lock(mutex_);
          messages_.push_back(std::move(copy));
          return 0;
        }) {}
  WindowHandle handle() const { return window_.handle(); }
  std::vector<CopiedMessage> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CopiedMessage> messages_;
  MessageWindow window_;
};

// A program running inside a peer's namespace until the object goes.
inline std::unique_ptr<testing::ChildProcess> RunInPeer(const testing::NetNamespace::Peer& peer,
                                                        const std::vector<std::string>& command,
                                                        const std::vector<std::string>& environment = {}) {
  std::vector<std::string> args = {"-t", std::to_string(peer.pid()), "-n", "--"};
  args.insert(args.end(), command.begin(), command.end());
  return std::make_unique<testing::ChildProcess>("/usr/bin/nsenter", args, environment, true);
}

// snmpd in a peer, answering "public" from anywhere, with the discovery OID served as `answer`.
inline std::unique_ptr<testing::ChildProcess> PeerSnmpd(const testing::NetNamespace::Peer& peer,
                                                        const std::filesystem::path& folder,
                                                        const std::string& sys_name, const std::string& answer,
                                                        const std::string& more_lines = "") {
  std::filesystem::create_directories(folder / "persist");
  {
    std::ofstream out(folder / "snmpd.conf");
    out << "agentAddress udp:161,udp6:161\n"
        << "rocommunity public default\n"
        << "rocommunity6 public default\n"
        << "sysName " << sys_name << "\n"
        << "createUser shaaes SHA \"shaaespass\" AES\nrouser shaaes priv\n";
    if (!answer.empty())
      out << "override .1.3.6.1.4.1.32473.43.5.1.1.1.1 octet_str \"" << answer << "\"\n";
    out << more_lines;
  }
  return RunInPeer(peer,
                   {"/usr/sbin/snmpd", "-f", "-C", "-c", (folder / "snmpd.conf").string(), "-Lf",
                    (folder / "snmpd.log").string()},
                   {"SNMP_PERSISTENT_DIR=" + (folder / "persist").string(), "MIBS="});
}

}  // namespace zr::discovery::test
