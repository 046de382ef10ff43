// Network namespaces for tests. A test moves its own process into a fresh namespace with only
// the loopback interface up (as root directly; otherwise inside a new user namespace in which it
// is root), so that it can use 127.0.0.1 and [::1] port 161 without touching the host. Peers are
// further namespaces, each held by a child process and joined to the test's by a veth pair;
// programs run inside a peer by argument vector through nsenter.
//
//   ZR_ENTER_NETNS_OR_SKIP();   // first statement of the test body
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>


namespace zr::testing {

class NetNamespace {
 public:
  // Moves the calling process into a new network namespace and brings lo up. Call it while the
  // process has a single thread. Returns an empty text on success, else what failed; `refused`
  // (when given) tells whether the kernel refused the namespace itself, the one failure that is
  // the machine's and not the caller's (a later step failing is the caller's fault).
  static std::string EnterFresh(bool* refused = nullptr);

  class Peer {
   public:
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    pid_t pid() const { return pid_; }
    // The veth end inside the peer and the one on the test's side.
    const std::string& peer_interface() const { return peer_interface_; }
    const std::string& local_interface() const { return local_interface_; }
    // Runs `program` (an absolute path) with `args` inside the peer's namespace; its exit code.
    int Run(const std::string& program, const std::vector<std::string>& args) const;

   private:
    friend class NetNamespace;
    Peer() = default;
    pid_t pid_ = 0;
    int release_fd_ = -1;
    std::string local_interface_;
    std::string peer_interface_;
  };

  // A peer namespace with lo up, joined by a veth pair: `local_cidr` (such as "10.77.0.1/24") on
  // this side, `peer_cidr` inside. Null (with `why` set) when it cannot be made.
  static std::unique_ptr<Peer> AddPeer(const std::string& name, const std::string& local_cidr,
                                       const std::string& peer_cidr, std::string* why);
};

}  // namespace zr::testing

// Skips only where the machine gives no namespaces, with exactly the reason the test command
// accepts (and checks against the machine); the kernel's answer goes to stderr before it. Any
// other failure of the set-up fails the test.
#define ZR_ENTER_NETNS_OR_SKIP()                                                                 \
  do {                                                                                           \
    bool zr_netns_refused = false;                                                               \
    const std::string zr_netns_why = ::zr::testing::NetNamespace::EnterFresh(&zr_netns_refused); \
    if (zr_netns_refused) {                                                                      \
      std::fprintf(stderr, "%s\n", zr_netns_why.c_str());                                        \
      GTEST_SKIP() << "network namespaces are not available";                                    \
    }                                                                                            \
    ASSERT_EQ(zr_netns_why, "") << "the test's network namespace was not set up";                \
  } while (false)
