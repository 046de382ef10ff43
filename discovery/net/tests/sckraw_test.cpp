/*
 * Exercises SCKRAW over real sockets: resolver failures, timed waits, link-local senders and
 * failed binds. The tests that exchange datagrams first enter a network namespace or skip, and
 * pair SCKRAW with a plain socket from BoundUdp. Their sends run on a second thread while RecvFrom
 * waits, and that thread is joined before the sockets it may use are closed.
 */
#include "discovery/net/sckraw.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "discovery/net/socket_errors.h"
#include "platform/clock/clock.h"
#include "testing/netns/child_process.h"
#include "testing/netns/netns.h"

namespace zr::discovery {
namespace {

// The last argument 0 keeps a scale already set in the environment, and setenv returns 0 then too.
// Static initialization runs this before main, so the scale is in place before the first test.
const bool kScaled = setenv("ZR_TIME_SCALE", "0.1", 0) == 0;

// Opens a datagram socket without SCKRAW to act as the other end. `address` must be numeric, since
// inet_pton resolves no names. The caller closes the socket.
int BoundUdp(int family, const char* address, int port) {
  const int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_storage local{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &v4->sin_addr);
    length = sizeof(*v4);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address, &v6->sin6_addr);
    length = sizeof(*v6);
  }
  EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&local), length), 0);
  return s;
}

TEST(Sckraw, AHostThatDoesNotResolveGivesTheResolverCodeAndSendsNothing) {
  SCKRAW sockets;
  const int s = sockets.Create(SOCK_DGRAM, IPPROTO_UDP, AF_INET, 1000, nullptr);
  ASSERT_NE(s, kInvalidSocket);
  const uint8_t data[] = {1, 2, 3};
  const int result = sockets.SendTo(s, "no-such-host.invalid", 161, data, 3);
  // Which code comes back depends on the resolver, so 11001 to 11004 all pass. None can be
  // mistaken for a byte count, as 3 bytes were offered.
  EXPECT_GE(result, kWsaHostNotFound);
  EXPECT_LE(result, kWsaNoData);
  EXPECT_EQ(sockets.last_error(), result);
  SCKRAW::CloseSocket(s);
}

TEST(Sckraw, WaitsCountInMillisecondsOfThePlatformClock) {
  ASSERT_TRUE(kScaled);
  ZR_ENTER_NETNS_OR_SKIP();
  SCKRAW sockets;
  const int s = sockets.Create(SOCK_DGRAM, IPPROTO_UDP, AF_INET, 1000, "127.0.0.1");
  ASSERT_NE(s, kInvalidSocket);
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  // Create binds to port 0, so the system picks the port; the sending thread below needs it as its
  // target.
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&local), &length), 0);
  EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_LOOPBACK)) << "bound to the given address";

  uint8_t buffer[64];
  char sender[kSenderTextSize];
  const uint64_t start = zr::TickCount64();
  EXPECT_EQ(sockets.RecvFrom(s, buffer, sizeof(buffer), sender, 999), 0);
  EXPECT_EQ(sockets.last_error(), kSckrawErrorTimeout);
  EXPECT_GE(zr::TickCount64() - start, 999u) << "999 ms are waited, not cut to whole seconds";

  // A datagram that comes while a wait is under way is received. The wait is long enough that a
  // busy machine still sends within it.
  const int peer = BoundUdp(AF_INET, "127.0.0.5", 4000);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // 500 ms of the scaled clock
    sendto(peer, "hello", 5, 0, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
  });
  int port = 0;
  // At a scale of 0.1 this is a limit of about 10 real seconds; the datagram normally ends the
  // wait after about 50 ms.
  EXPECT_EQ(sockets.RecvFrom(s, buffer, sizeof(buffer), sender, 99999, &port), 5);
  later.join();
  EXPECT_STREQ(sender, "127.0.0.5");
  EXPECT_EQ(port, 4000);
  close(peer);
  SCKRAW::CloseSocket(s);
}

TEST(Sckraw, ALinkLocalSenderKeepsItsZone) {
  ZR_ENTER_NETNS_OR_SKIP();
  std::string why;
  auto peer = zr::testing::NetNamespace::AddPeer("zrsck", "10.77.0.1/24", "10.77.0.2/24", &why);
  ASSERT_NE(peer, nullptr) << why;
  // nodad skips duplicate address detection, during which the new address would be tentative and
  // not yet usable.
  ASSERT_EQ(zr::testing::RunAndWait("/usr/sbin/ip",
                                    {"addr", "add", "fe80::1/64", "dev", peer->local_interface(), "nodad"}),
            0);
  ASSERT_EQ(peer->Run("/usr/sbin/ip", {"addr", "add", "fe80::2/64", "dev", peer->peer_interface(), "nodad"}), 0);

  SCKRAW sockets;
  const int s = sockets.Create(SOCK_DGRAM, IPPROTO_UDP, AF_INET6, 1000, "::");
  ASSERT_NE(s, kInvalidSocket);
  const int listener = BoundUdp(AF_INET6, "::", 16161);
  std::thread sender_thread([&] {
    // The peer's snmpget sends one request from fe80::2 to our fe80::1; its answer never comes.
    const std::string persist = "SNMP_PERSISTENT_DIR=/tmp/zr-sckraw-" + std::to_string(getpid());
    // No retries and a one-second time-out let the thread end soon although nothing answers.
    peer->Run("/usr/bin/env", {persist, "MIBS=", "/usr/bin/snmpget", "-v1", "-c", "public", "-r", "0", "-t", "1", "-m", "",
                                   "udp6:[fe80::1%" + peer->peer_interface() + "]:16161", "1.3.6.1.2.1.1.5.0"});
  });
  uint8_t buffer[512];
  char sender[kSenderTextSize];
  // The descriptor comes from BoundUdp and not from Create: RecvFrom works on the socket it is
  // given.
  const int received = sockets.RecvFrom(listener, buffer, sizeof(buffer), sender, 20000);
  sender_thread.join();
  EXPECT_GT(received, 0);
  // A zone names an interface of the receiving side, so the text ends in our local_interface
  // although the peer sent through its own peer_interface.
  EXPECT_EQ(std::string(sender), "fe80::2%" + peer->local_interface());
  std::filesystem::remove_all("/tmp/zr-sckraw-" + std::to_string(getpid()));
  close(listener);
  SCKRAW::CloseSocket(s);
}

TEST(Sckraw, HasIPv6AndBindFailuresAreLoggedNotFatal) {
  EXPECT_TRUE(SCKRAW::HasIPv6());
  SCKRAW sockets;
  const int s = sockets.Create(SOCK_DGRAM, IPPROTO_UDP, AF_INET, 1000, nullptr);
  ASSERT_NE(s, kInvalidSocket);
  EXPECT_EQ(sockets.Bind(s, "192.0.2.123", 0), 0);
  EXPECT_EQ(sockets.last_error(), kWsaEaddrnotavail);
  SCKRAW::CloseSocket(s);
}

}  // namespace
}  // namespace zr::discovery
