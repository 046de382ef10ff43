// Sends per second through the window manager, against the bare transports under it:
//   across threads:   SendMessage to another thread's window   vs  a condition-variable hand-off
//   across processes: SendMessage / 1040-byte WM_COPYDATA       vs  a SOCK_SEQPACKET ping-pong of
//                     to a window of a child process               the same bytes with a child
//
// At the end it prints each cross-process send's time as a multiple of the ping-pong of the same
// bytes, with the 1-minute load average (/proc/loadavg) at the start and the end of the run: a
// thread hand-off the transport adds shows most on a busy machine, where each one waits for a CPU.
//
//   window_messages [benchmark options]     run the benchmarks
//   window_messages --help                  this text
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window_manager.h"

extern char** environ;

namespace {

constexpr uint32_t kPing = zr::WM_APP + 1;
constexpr uint32_t kReady = zr::WM_APP + 2;
constexpr size_t kCopyBytes = 1040;
constexpr size_t kFrameHeader = 64;  // the window transport's frame header

// Nanoseconds per iteration of each benchmark's last (longest) run, by name, for the ratios.
std::map<std::string, double>& Timings() {
  static std::map<std::string, double> timings;
  return timings;
}

// Times the loop of one benchmark run; the run's figure is kept when it ends.
class LoopTimer {
 public:
  LoopTimer(benchmark::State& state, std::string name)
      : state_(state), name_(std::move(name)), start_(std::chrono::steady_clock::now()) {}
  ~LoopTimer() {
    const auto spent = std::chrono::steady_clock::now() - start_;
    if (state_.iterations() > 0)
      Timings()[name_] =
          std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(state_.iterations());
  }
  LoopTimer(const LoopTimer&) = delete;
  LoopTimer& operator=(const LoopTimer&) = delete;

 private:
  benchmark::State& state_;
  std::string name_;
  std::chrono::steady_clock::time_point start_;
};

double LoadAverage() {
  double load = -1;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1)
      load = -1;
    std::fclose(file);
  }
  return load;
}

// The receiving window's answer: the ping's number plus one, or the size of the data.
zr::LResult Answer(zr::WindowHandle hwnd, uint32_t message, zr::WParam wparam, zr::LParam lparam) {
  if (message == kPing)
    return static_cast<zr::LResult>(wparam) + 1;
  if (message == zr::WM_COPYDATA)
    return reinterpret_cast<const zr::CopyDataStruct*>(lparam)->size;
  return zr::DefWindowProc(hwnd, message, wparam, lparam);
}

// ---- a window on another thread -------------------------------------------------------------

struct ThreadReceiver {
  std::thread thread;
  std::atomic<zr::WindowHandle> window{0};
  std::atomic<uint32_t> thread_id{0};
  ThreadReceiver() {
    thread = std::thread([this] {
      zr::WindowClassInfo info;
      info.name = u"BenchReceiver";
      info.procedure = Answer;
      zr::RegisterClass(info);
      zr::CreateWindowArgs args;
      args.class_name = info.name;
      args.parent = zr::kHwndMessage;
      thread_id = zr::GetCurrentThreadId();
      window = zr::CreateWindowEx(args);
      zr::Message message;
      while (zr::GetMessage(&message, 0, 0, 0) > 0)
        zr::DispatchMessage(message);
      zr::DestroyWindow(window);
    });
    while (!window)
      std::this_thread::yield();
  }
  ~ThreadReceiver() {
    zr::PostThreadMessage(thread_id, zr::WM_QUIT, 0, 0);
    thread.join();
  }
};

void SendAcrossThreads(benchmark::State& state) {
  static ThreadReceiver receiver;
  uint64_t value = 0;
  for (auto _ : state)
    value = static_cast<uint64_t>(zr::SendMessage(receiver.window, kPing, value, 0));
  benchmark::DoNotOptimize(value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendAcrossThreads)->UseRealTime();

void ConditionVariableHandOff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t request = 0, answer = 0;
  bool asked = false, stop = false;
  std::thread server([&] {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return asked || stop; });
      if (stop)
        return;
      answer = request + 1;
      asked = false;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    request = answer;
    asked = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !asked; });
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
    changed.notify_all();
  }
  server.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConditionVariableHandOff)->UseRealTime();

// ---- a window in a child process ----------------------------------------------------------------

std::filesystem::path g_self;

int RunPeer(zr::WindowHandle parent) {
  zr::WindowClassInfo info;
  info.name = u"BenchPeer";
  info.procedure = Answer;
  zr::RegisterClass(info);
  zr::CreateWindowArgs args;
  args.class_name = info.name;
  args.parent = zr::kHwndMessage;
  const zr::WindowHandle window = zr::CreateWindowEx(args);
  if (!window || !zr::PostMessage(parent, kReady, window, 0))
    return 1;
  zr::Message message;
  while (zr::GetMessage(&message, 0, 0, 0) > 0)
    zr::DispatchMessage(message);
  return 0;
}

struct ProcessReceiver {
  pid_t pid = -1;
  zr::WindowHandle own = 0;
  zr::WindowHandle peer = 0;
  ProcessReceiver() {
    zr::WindowClassInfo info;
    info.name = u"BenchParent";
    info.procedure = [this](zr::WindowHandle hwnd, uint32_t message, zr::WParam wparam,
                            zr::LParam lparam) -> zr::LResult {
      if (message == kReady)
        peer = static_cast<zr::WindowHandle>(wparam);
      return zr::DefWindowProc(hwnd, message, wparam, lparam);
    };
    zr::RegisterClass(info);
    zr::CreateWindowArgs args;
    args.class_name = info.name;
    args.parent = zr::kHwndMessage;
    own = zr::CreateWindowEx(args);
    const std::string handle = std::to_string(own);
    std::string self = g_self.string();
    char* argv[] = {self.data(), const_cast<char*>("--peer"), const_cast<char*>(handle.c_str()), nullptr};
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0)
      return;
    zr::Message message;
    for (int i = 0; i < 200 && !peer && zr::GetMessageTimeout(&message, 50) != 0;)
      zr::DispatchMessage(message), ++i;
  }
  ~ProcessReceiver() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    zr::DestroyWindow(own);
  }
};

ProcessReceiver& Peer() {
  static ProcessReceiver receiver;  // its destructor ends the child at exit
  return receiver;
}

void SendAcrossProcesses(benchmark::State& state) {
  const zr::WindowHandle peer = Peer().peer;
  if (!peer) {
    state.SkipWithError("the peer process did not start");
    return;
  }
  uint64_t value = 0;
  {
    LoopTimer timer(state, "send");
    for (auto _ : state)
      value = static_cast<uint64_t>(zr::SendMessage(peer, kPing, value, 0));
  }
  benchmark::DoNotOptimize(value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SendAcrossProcesses)->UseRealTime();

void CopyDataAcrossProcesses(benchmark::State& state) {
  const zr::WindowHandle peer = Peer().peer;
  if (!peer) {
    state.SkipWithError("the peer process did not start");
    return;
  }
  std::vector<uint8_t> bytes(kCopyBytes, 0x41);
  const zr::CopyDataStruct data{0x9001, static_cast<uint32_t>(bytes.size()), bytes.data()};
  int64_t answered = 0;
  {
    LoopTimer timer(state, "copydata");
    for (auto _ : state)
      answered += zr::SendMessage(peer, zr::WM_COPYDATA, 0, reinterpret_cast<zr::LParam>(&data));
  }
  benchmark::DoNotOptimize(answered);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kCopyBytes));
}
BENCHMARK(CopyDataAcrossProcesses)->UseRealTime();

// The bare transport: a request frame of the same size out, an answer frame back, to a child.
void SeqpacketPingPong(benchmark::State& state) {
  const size_t request_size = kFrameHeader + static_cast<size_t>(state.range(0));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::vector<uint8_t> buffer(request_size);
    while (recv(fds[1], buffer.data(), buffer.size(), 0) > 0)
      send(fds[1], buffer.data(), kFrameHeader, MSG_NOSIGNAL);
    _exit(0);
  }
  close(fds[1]);
  std::vector<uint8_t> request(request_size, 0x41), answer(kFrameHeader);
  {
    LoopTimer timer(state, "pingpong/" + std::to_string(state.range(0)));
    for (auto _ : state) {
      send(fds[0], request.data(), request.size(), MSG_NOSIGNAL);
      recv(fds[0], answer.data(), answer.size(), 0);
    }
  }
  close(fds[0]);
  waitpid(child, nullptr, 0);
  state.SetItemsProcessed(state.iterations());
  if (state.range(0))
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SeqpacketPingPong)->Arg(0)->Arg(kCopyBytes)->UseRealTime();

// Each cross-process send beside the ping-pong of its bytes, from the same run.
void PrintRatios(double load_before, double load_after) {
  const std::map<std::string, double>& timings = Timings();
  const std::pair<const char*, std::string> pairs[] = {
      {"send", "pingpong/0"}, {"copydata", "pingpong/" + std::to_string(kCopyBytes)}};
  std::printf("\nload (1-minute average): %.2f at the start, %.2f at the end, on %u CPUs\n", load_before,
              load_after, std::thread::hardware_concurrency());
  for (const auto& [ours, bare] : pairs) {
    const auto a = timings.find(ours), b = timings.find(bare);
    if (a == timings.end() || b == timings.end() || b->second <= 0)
      continue;
    std::printf("%-9s %9.0f ns  vs %-14s %9.0f ns: %.2fx\n", a->first.c_str(), a->second, b->first.c_str(),
                b->second, a->second / b->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_self = std::filesystem::read_symlink("/proc/self/exe");
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "usage: window_messages [benchmark options]\n"
        "Sends per second through the window manager across threads and processes (plain and 1040-byte\n"
        "WM_COPYDATA), beside a condition-variable hand-off and a SOCK_SEQPACKET ping-pong of the same "
        "bytes;\n"
        "then each cross-process send as a multiple of the ping-pong, with the load average it ran at.\n");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--peer") == 0)
    return RunPeer(static_cast<zr::WindowHandle>(std::strtoull(argv[2], nullptr, 10)));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    std::fprintf(stderr, "window_messages: unknown argument\nusage: window_messages [benchmark options]\n");
    return 2;
  }
  const double load_before = LoadAverage();
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios(load_before, LoadAverage());
  benchmark::Shutdown();
  return 0;
}
