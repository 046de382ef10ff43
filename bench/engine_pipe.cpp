// engine_pipe: requests per second through deployer32's API mode (GETOSVERSION, reply line back),
// beside a bare echo server on the same pipe stand-in answering the same messages in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/process.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace {

// Times the same lockstep exchange against two servers, one after the other, and prints both rates
// and their quotient. The echo server runs on a thread of this process and is shut down before the
// engine starts as a child process, so the two never compete. Both are reached through
// OpenWhenServed and measured by RoundTrips, which keeps start-up and shutdown outside the timed
// span.
constexpr const char* kUsage = "usage: engine_pipe [--requests N]\n";

// Retries because the server may not have its pipe up yet, above all the engine, which is a
// process just started. 500 tries with 20 ms between them give up after about 10 seconds.
bool OpenWhenServed(zr::NamedPipe& pipe, std::u16string_view name) {
  for (int i = 0; i < 500; ++i) {
    if (pipe.Open(name) == zr::ERROR_SUCCESS) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Seconds for `count` request/reply round trips.
double RoundTrips(zr::NamedPipe& pipe, int count) {
  // The terminating NUL is part of the message: 12 letters and the NUL make 13 units, sent as 26
  // bytes.
  const std::u16string request = std::u16string(u"GETOSVERSION") + u'\0';
  char16_t reply[2048];
  size_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  // One request is outstanding at a time, so the result measures latency per exchange, not
  // pipelined throughput. A failure ends the whole program, since a partial count would give a
  // false rate.
  for (int i = 0; i < count; ++i) {
    if (pipe.Write(request.data(), request.size() * 2) != zr::ERROR_SUCCESS ||
        pipe.Read(reply, sizeof(reply), &got) != zr::ERROR_SUCCESS) {
      std::fprintf(stderr, "engine_pipe: round trip %d failed\n", i);
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
      requests = std::atoi(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "engine_pipe: unknown argument %s\n%s", argv[i], kUsage);
    return 2;
  }
  // Also catches text that is not a number, which atoi turns into 0, and keeps the divisions below
  // meaningful.
  if (requests <= 0) {
    std::fprintf(stderr, "engine_pipe: --requests must be positive\n%s", kUsage);
    return 2;
  }
  zr::testing::FreshMachineRoot root;

  // Baseline: an echo server answering each message with a fixed reply line.
  zr::NamedPipe echo_server;
  if (echo_server.Create(u"BenchEcho", 1, true) != zr::ERROR_SUCCESS) return 1;
  std::thread echo([&echo_server] {
    if (echo_server.Connect() != zr::ERROR_SUCCESS) return;
    const std::u16string reply = std::u16string(u"1 275 \"GETOSVERSION successful\"") + u'\0';
    char16_t buffer[1024];
    size_t got = 0;
    while (echo_server.Read(buffer, sizeof(buffer), &got) == zr::ERROR_SUCCESS) {
      echo_server.Write(reply.data(), reply.size() * 2);
    }
  });
  zr::NamedPipe echo_client;
  if (!OpenWhenServed(echo_client, u"BenchEcho")) return 1;
  const double echo_seconds = RoundTrips(echo_client, requests);
  // Closing must come before the join: the echo thread leaves its loop only when Read fails.
  echo_client.Close();
  echo.join();

  zr::ProcessOptions options;
  options.host_program = ZR_BENCH_DEPLOYER32;
  options.command_line = u"deployer32 API 0 BenchEngine";
  zr::Process engine;
  if (zr::Process::Start(options, &engine) != zr::ERROR_SUCCESS) return 1;
  zr::NamedPipe client;
  if (!OpenWhenServed(client, u"BenchEngine")) return 1;
  const double engine_seconds = RoundTrips(client, requests);
  const std::u16string quit = std::u16string(u"QUIT") + u'\0';
  client.Write(quit.data(), quit.size() * 2);
  engine.Wait(30000);

  // 2000 requests in 0.5 s give 4000 requests/s; a ratio below 1 means the engine is slower than
  // the echo.
  const double engine_rate = requests / engine_seconds, echo_rate = requests / echo_seconds;
  std::printf("requests: %d\n", requests);
  std::printf("deployer32 API mode : %10.0f requests/s\n", engine_rate);
  std::printf("bare SEQPACKET echo : %10.0f requests/s\n", echo_rate);
  std::printf("ratio engine/echo   : %10.3f\n", engine_rate / echo_rate);
  return 0;
}
