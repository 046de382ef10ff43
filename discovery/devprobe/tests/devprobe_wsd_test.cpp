// WS-Discovery through devprobe's exports: wsdd in two peer namespaces, a small responder on the
// loopback adapter (which wsdd leaves out).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "discovery/devprobe/tests/devprobe_test_support.h"
#include "platform/clock/clock.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr::discovery {
namespace {

using test::CopiedMessage;
using test::CopyingWindow;
using test::Devprobe;
using zr::testing::NetNamespace;

// Runs during static initialization, before any fixture loads the library. The last argument 0
// keeps a ZR_TIME_SCALE that is already set, and setenv returns 0 in that case too, so kScaled
// means the variable exists, not that it is 0.25.
const bool kScaled = setenv("ZR_TIME_SCALE", "0.25", 0) == 0;
constexpr uint32_t kSoapMessage = 0x8456;
using DiscoverSoapFn = int (*)(WindowHandle, uint32_t, int, const char*, int);
using StopFn = int (*)();

constexpr char kProbe[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
    "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
    "xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\">"
    "<soap:Header><wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
    "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
    "<wsa:MessageID>urn:uuid:5e2b9a0c-7d41-4c3e-9f10-2a6b8c4d0e11</wsa:MessageID></soap:Header>"
    "<soap:Body><wsd:Probe><wsd:Types>wsdp:Device</wsd:Types></wsd:Probe></soap:Body></soap:Envelope>";

// Answers every datagram that reaches 239.255.255.250:3702 on the loopback adapter.
class LoopbackResponder {
 public:
  // Failures are collected in ok_ instead of being thrown, and the thread starts either way, so
  // the destructor can join it unconditionally. With a failed socket the descriptor is -1, which
  // poll ignores until its timeout, so Serve just idles.
  LoopbackResponder() {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(3702);
    ip_mreq group{};
    inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
    inet_pton(AF_INET, "127.0.0.1", &group.imr_interface);
    ok_ = bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
          setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackResponder() {
    // The order matters: the flag ends Serve's loop, the join waits for it to leave, and only then
    // is the descriptor closed that the loop polls and reads.
    stop_ = true;
    thread_.join();
    close(socket_);
  }
  bool ok() const { return ok_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd waiting{socket_, POLLIN, 0};
      // The 50 ms limit is how often stop_ gets looked at while no datagram comes, so it bounds
      // the wait in the destructor.
      if (poll(&waiting, 1, 50) <= 0)
        continue;
      char buffer[4096];
      sockaddr_in from{};
      socklen_t length = sizeof(from);
      if (recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length) <= 0)
        continue;
      // The two escaped bytes are one UTF-8 letter beyond ASCII, so the test sees whether such
      // text reaches the window unchanged. The reply is sent without its terminating zero.
      static const char kReply[] = "<ProbeMatches>loopback \xc3\xa9</ProbeMatches>";
      sendto(socket_, kReply, sizeof(kReply) - 1, 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
  int socket_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Hears the peers' wsdd announce themselves (their Hello on the local adapters' group) from the
// moment it is made, so that a daemon started right after cannot be missed.
class HelloListener {
 public:
  // Once the socket is bound and joined, the kernel queues announcements until WaitFor reads them.
  // SOCK_NONBLOCK lets WaitFor empty that queue and return instead of hanging on the last read.
  explicit HelloListener(const std::vector<std::string>& local_addresses)
      : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(3702);
    ok_ = bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
    // A membership belongs to one adapter, so each local address needs its own join. One failure
    // leaves ok_ false for good, and WaitFor then returns false without waiting.
    for (const std::string& address : local_addresses) {
      ip_mreq group{};
      inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
      inet_pton(AF_INET, address.c_str(), &group.imr_interface);
      ok_ = ok_ && setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) == 0;
    }
  }
  ~HelloListener() { close(socket_); }
  HelloListener(const HelloListener&) = delete;
  HelloListener& operator=(const HelloListener&) = delete;

  // Whether `peers` different senders have announced themselves.
  bool WaitFor(size_t peers) {
    return ok_ && zr::testing::WaitUntil([&] {
             char buffer[4096];
             sockaddr_in from{};
             socklen_t length = sizeof(from);
             while (recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                             &length) > 0) {
               if (std::find(seen_.begin(), seen_.end(), from.sin_addr.s_addr) == seen_.end())
                 seen_.push_back(from.sin_addr.s_addr);
               // recvfrom overwrites the length with the size of the address it stored, so it is
               // reset before the next read.
               length = sizeof(from);
             }
             return seen_.size() >= peers;
           });
  }

 private:
  int socket_;
  bool ok_ = false;
  std::vector<uint32_t> seen_;
};

// The distinct senders in the order their first reply came.
std::vector<std::string> Senders(const std::vector<CopiedMessage>& messages) {
  // A sender is compared only with the one before it, so A, A, B, A gives A, B, A. Comparing the
  // result with a list of three therefore also fails when replies of different adapters
  // interleave. The closing message has no sender and is skipped.
  std::vector<std::string> senders;
  for (const CopiedMessage& message : messages)
    if (message.wparam && (senders.empty() || senders.back() != *message.wparam))
      senders.push_back(*message.wparam);
  return senders;
}

// Builds the network that each test searches: two peers on subnets of their own, each with a wsdd,
// plus a responder on loopback. The library is driven only through the exports looked up by name.
class DevprobeWsDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    ZR_ENTER_NETNS_OR_SKIP();
    // Linux brings up loopback without the multicast flag, and the responder's group lives on that
    // adapter.
    ASSERT_EQ(zr::testing::RunAndWait("/usr/sbin/ip", {"link", "set", "lo", "multicast", "on"}), 0);
    std::string why;
    first_ = NetNamespace::AddPeer("ws1", "198.18.2.1/24", "198.18.2.2/24", &why);
    ASSERT_NE(first_, nullptr) << why;
    second_ = NetNamespace::AddPeer("ws2", "198.18.3.1/24", "198.18.3.2/24", &why);
    ASSERT_NE(second_, nullptr) << why;
    // Must come before the daemons, whose announcements it waits for. It lives until SetUp
    // returns, so no test body shares the port with it.
    HelloListener hellos({"198.18.2.1", "198.18.3.1"});
    // wsdd names its interpreter through env and PATH, where a version manager's shims may answer
    // with several shells per start; Debian's wsdd runs on Debian's python3.
    for (const auto* peer : zr::testing::Steps({first_.get(), second_.get()}))
      daemons_.push_back(
          test::RunInPeer(*peer, {"/usr/bin/python3", "/usr/sbin/wsdd", "-4", "-t", "-i",
                                  peer->peer_interface(), "-n", "host-" + peer->peer_interface()}));
    ASSERT_TRUE(hellos.WaitFor(2)) << "wsdd did not announce itself";
    // Binds port 3702 while the listener still holds it, which works because both sockets set
    // SO_REUSEADDR before their bind.
    responder_ = std::make_unique<LoopbackResponder>();
    ASSERT_TRUE(responder_->ok());
    ASSERT_TRUE(library_.loaded());
  }

  zr::testing::FreshMachineRoot root_;
  // Members are destroyed in reverse order, so the library is unloaded first and the daemons end
  // before the peers whose namespaces they run in. Keep the peers declared ahead of the daemons.
  std::unique_ptr<NetNamespace::Peer> first_, second_;
  std::vector<std::unique_ptr<zr::testing::ChildProcess>> daemons_;
  std::unique_ptr<LoopbackResponder> responder_;
  Devprobe library_;
};

TEST_F(DevprobeWsDiscovery, RepliesComeAdapterByAdapterThenLoopbackThenTheEnd) {
  auto discover = library_.Get<DiscoverSoapFn>("DiscoverSoap");
  CopyingWindow window;
  // The length leaves out the terminating zero. The messages are read straight after the call, so
  // the test relies on the search having delivered everything by the time it returns.
  EXPECT_EQ(discover(window.handle(), kSoapMessage, 6000, kProbe, static_cast<int>(sizeof(kProbe) - 1)), 0);
  const auto messages = window.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(Senders(messages), (std::vector<std::string>{"198.18.2.2", "198.18.3.2", "127.0.0.1"}));
  // Leaves out the last message, which marks the end and carries no texts.
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i].message, kSoapMessage);
    EXPECT_NE(messages[i].lparam.value_or("").find("ProbeMatches"), std::string::npos) << i;
  }
  // Loopback is searched last, so its reply stands directly before the end marker.
  EXPECT_EQ(messages[messages.size() - 2].lparam.value_or(""), "<ProbeMatches>loopback \xc3\xa9</ProbeMatches>");
  EXPECT_FALSE(messages.back().wparam.has_value());
  EXPECT_FALSE(messages.back().lparam.has_value());
}

TEST_F(DevprobeWsDiscovery, AnEmptyOrOversizeProbeGivesOnlyTheEnd) {
  auto discover = library_.Get<DiscoverSoapFn>("DiscoverSoap");
  const std::string oversize(2049, 'x');
  // The first row pairs a valid text with length 0, so the length alone makes the probe empty.
  // Daemons and responder are running, so a probe that was sent could bring replies and break the
  // count of one.
  for (const auto& [probe, length] :
       zr::testing::Rows({std::pair<const char*, int>{kProbe, 0}, {oversize.c_str(), 2049}})) {
    CopyingWindow window;
    discover(window.handle(), kSoapMessage, 2000, probe, length);
    const auto messages = window.messages();
    ASSERT_EQ(messages.size(), 1u) << length;
    EXPECT_FALSE(messages[0].wparam.has_value());
  }
}

TEST_F(DevprobeWsDiscovery, AStopGivenWhileNoSearchRunsLeavesTheNextSearchWhole) {
  auto discover = library_.Get<DiscoverSoapFn>("DiscoverSoap");
  auto stop = library_.Get<StopFn>("StopDiscoverSoap");
  // Nothing is running here. If a stop were remembered, it could cut the next search short and
  // leave adapters out of the sender list checked below.
  stop();
  stop();
  CopyingWindow window;
  discover(window.handle(), kSoapMessage, 6000, kProbe, static_cast<int>(sizeof(kProbe) - 1));
  const auto messages = window.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(Senders(messages), (std::vector<std::string>{"198.18.2.2", "198.18.3.2", "127.0.0.1"}));
  EXPECT_FALSE(messages.back().wparam.has_value());
}

TEST_F(DevprobeWsDiscovery, StopFromAnotherThreadEndsTheSearch) {
  auto discover = library_.Get<DiscoverSoapFn>("DiscoverSoap");
  auto stop = library_.Get<StopFn>("StopDiscoverSoap");
  CopyingWindow window;
  // Given again and again until the search has ended, the stop lands while it runs.
  std::atomic<bool> ended{false};
  // A single stop could fall before the search begins and, as the previous test expects, change
  // nothing. The lambda uses locals by reference, so the thread has to be joined before they go.
  std::thread stopper([&] {
    zr::testing::WaitUntil([&] {
      stop();
      return ended.load();
    });
  });
  const auto start = std::chrono::steady_clock::now();
  discover(window.handle(), kSoapMessage, 6000, kProbe, static_cast<int>(sizeof(kProbe) - 1));
  const auto took = std::chrono::steady_clock::now() - start;
  ended = true;
  stopper.join();
  const auto messages = window.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_FALSE(messages.back().wparam.has_value());
  // Stopped, the search ends with its first pass: at the latest when that pass's wait for the next
  // reply runs out. Unstopped, each of its four passes waits that long after its last reply.
  const auto pass_wait = std::chrono::milliseconds(static_cast<int>(6000 * zr::TimeScale()));
  // At a scale of 0.25 pass_wait is 1500 ms and the limit 3000 ms, while four full waits would
  // take at least 6000 ms.
  EXPECT_LT(took, 2 * pass_wait) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace zr::discovery
