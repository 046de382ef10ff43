// A peer process of the same user that holds several connections to this process, beside processes
// that hold the other places: whatever it sends on which of its connections, reads or leaves
// unread, shuts, and whichever newcomers come while every place is held (so that a connection makes
// way: an idle one, or one of the process that holds the most places, whose answers are carried to
// another of its connections), a send of it is run at most once, one answered as done was run and
// one answered "not taken" was not, each answer or acknowledgement it reads is for a frame it sent
// and comes once, on whichever of its connections, none is missing unless the peer shut a
// connection or left more answers unread than a sound sender has in flight, a new connection is
// told it was taken or refused for room, and this process goes on answering. A build with tests
// holds the transport thread where it has chosen a connection to close, and the peer sends on each
// of its connections then, so that a send comes on one closing.
//
// The places: processes of their own, 4 places each with posts waiting here, hold 180 of the 256
// between inputs (below the 192 that second and later connections of a process may fill, so the
// peer's connections fit); the input may have processes with one place each fill the rest.
//
// Input: up to 64 steps of two bytes, [step][argument]; the step's low 3 bits choose:
//   0 connect    the peer makes one more connection (8 at most)
//   1 send       on its connection `(argument & 7) % open`, a send (argument >> 3 & 3): to a window that
//                runs it at once, to a window that runs it at the input's end, to no window, or
//                asking the first window for a long text
//   2 post       on that connection, a post to one of the two windows (argument >> 3 & 1), to be
//                acknowledged or not (argument >> 4 & 1)
//   3 read       reads up to `argument >> 3` frames waiting on that connection
//   4 shut       the peer closes that connection
//   5 fill       processes of their own take every place left
//   6 newcomer   a process of its own connects, takes its answer, and keeps its place (with a post
//                waiting here) until the input ends
//   7 burst      80 sends to no window on that connection, their answers left unread
// At the end the peer reads every connection until a last send on each is answered, the windows
// run what waits for them, and the peer reads again until a last send on each is answered.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "fuzz/driver/interrupted.h"
#include "fuzz/driver/scratch_root.h"
#include "platform/base/win_error.h"
#include "platform/window/closing_step.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/window_manager.h"
#include "testing/wait/wait.h"

namespace {

using zr::window_transport::FrameHeader;
using zr::window_transport::FrameKind;

constexpr uint32_t kRun = zr::WM_APP + 0x51;   // runs the peer's send whose id is wParam
constexpr uint32_t kSync = zr::WM_APP + 0x52;  // posted: what came before it was handled
constexpr size_t kPlaces = 256;                // places a process gives its peers
constexpr size_t kBasePlaces = 180;            // 45 processes with 4 places each
constexpr int kMaxConnections = 8;
constexpr int kBurst = 80;
constexpr int kMaxSteps = 64;
constexpr uint64_t kTextUnits = 30000;
constexpr size_t kMaxFrame = sizeof(FrameHeader) + zr::window_transport::kMaxFrameData;
constexpr auto kWait = std::chrono::seconds(20);

// Ends the run when `holds` is false, saying what failed to hold.
void Check(bool holds, const char* what) {
  if (holds)
    return;
  std::fprintf(stderr, "window peer places: %s\n", what);
  std::abort();
}

// What a send of the peer that a window runs came to, as the peer read it.
enum Outcome : uint8_t { kUnanswered, kDone, kNotTaken, kFailed };
struct RunSend {
  uint64_t id = 0;
  Outcome outcome = kUnanswered;
};
// What the peer tells at an input's end: what it saw wrong (see peer::Wrong), and its sends that a
// window runs.
constexpr int kMaxRunSends = 2 * kMaxSteps;
struct Report {
  uint8_t wrong = 0;
  int32_t sends = 0;
  RunSend sent[kMaxRunSends];
};

// The process's windows, each on a thread of its own: one that runs the peer's sends at once, and
// one that runs what comes only when drained at the input's end (so that sends and posts wait here
// meanwhile, the posts that keep the places of processes of their own from being idle among them).
class Windows {
 public:
  Windows() {
    std::thread([this] { Pump(); }).detach();
    std::thread([this] { Hold(); }).detach();
    Check(zr::testing::WaitUntil([this] { return pumping_ != 0 && held_ != 0; }, kWait),
          "the windows were made");
  }

  zr::WindowHandle pumping() const { return pumping_; }
  zr::WindowHandle held() const { return held_; }

  // The sends run since the last Clear, by id.
  std::map<uint64_t, int> Runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    runs_.clear();
  }

  // Has both windows run what waits for them (a post is taken after every send and post before it).
  void Settle() {
    Drain();
    std::unique_lock lock(mutex_);
    const uint64_t asked = ++syncs_asked_;
    Check(zr::PostMessage(pumping_, kSync, asked, 0), "the first window took a post");
    Check(changed_.wait_for(lock, kWait, [&] { return syncs_done_ >= asked; }),
          "the first window ran what waited");
  }

  // Has the held window's thread handle everything that waits for it, then holds it again.
  void Drain() {
    std::unique_lock lock(mutex_);
    const uint64_t asked = ++drains_asked_;
    changed_.notify_all();
    Check(changed_.wait_for(lock, kWait, [&] { return drains_done_ >= asked; }),
          "the held window ran what waited");
  }

 private:
  zr::WindowHandle Make(const std::u16string& name) {
    zr::WindowClassInfo info;
    info.name = name;
    info.procedure = [this](zr::WindowHandle window, uint32_t message, zr::WParam wparam,
                            zr::LParam lparam) -> zr::LResult {
      if (message == kRun) {
        std::lock_guard lock(mutex_);
        Check(++runs_[wparam] == 1, "a send ran twice");
        return 1;
      }
      if (message == kSync) {
        {
          std::lock_guard lock(mutex_);
          syncs_done_ = wparam;
        }
        changed_.notify_all();
        return 0;
      }
      if (message == zr::WM_GETTEXT && wparam > 0) {
        auto* text = reinterpret_cast<char16_t*>(lparam);
        std::fill(text, text + wparam - 1, u'x');
        text[wparam - 1] = 0;
        return static_cast<zr::LResult>(wparam - 1);
      }
      return zr::DefWindowProc(window, message, wparam, lparam);
    };
    zr::RegisterClass(info);
    zr::CreateWindowArgs args;
    args.class_name = name;
    return zr::CreateWindowEx(args);
  }

  void Pump() {
    pumping_ = Make(u"PlacesFuzzPumping");
    zr::Message message;
    while (true) {
      if (zr::GetMessage(&message, 0, 0, 0) > 0)
        zr::DispatchMessage(message);
    }
  }

  void Hold() {
    held_ = Make(u"PlacesFuzzHeld");
    while (true) {
      uint64_t asked = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return drains_asked_ != drains_done_; });
        asked = drains_asked_;
      }
      zr::Message message;
      while (zr::PeekMessage(&message, 0, 0, 0, zr::PM_REMOVE))
        zr::DispatchMessage(message);
      {
        std::lock_guard lock(mutex_);
        drains_done_ = asked;
      }
      changed_.notify_all();
    }
  }

  zr::fuzz::ScratchRoot root_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t drains_asked_ = 0;
  uint64_t drains_done_ = 0;
  uint64_t syncs_asked_ = 0;
  uint64_t syncs_done_ = 0;
  std::map<uint64_t, int> runs_;
  std::atomic<zr::WindowHandle> pumping_{0};
  std::atomic<zr::WindowHandle> held_{0};
};

sockaddr_un OwnListenerAddress() {
  const std::string path = zr::process_identity::ListenerPath(zr::process_identity::Own());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  Check(!path.empty() && path.size() < sizeof(address.sun_path), "the listener has an address");
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Waits up to kWait for a frame on `fd`; false when none came. Makes no allocation.
bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return zr::fuzz::PollRetried(&ready, 1, static_cast<int>(kWait / std::chrono::milliseconds(1))) == 1;
}

// How a new connection of a process of its own was answered: 0 taken, 1 refused for room, 2 not
// answered, or with anything else; `wait` waits for the answer as Readable does. Makes no
// allocation.
int ConnectAndTakeTheAnswer(const sockaddr_un& address, int* connected, bool (*wait)(int fd) = Readable) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (zr::fuzz::Retried(
          [&] { return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)); }) != 0 ||
      !wait(fd)) {
    close(fd);
    return 2;
  }
  FrameHeader welcome;
  const ssize_t length = zr::fuzz::Retried([&] { return recv(fd, &welcome, sizeof(welcome), 0); });
  const int answer = length != static_cast<ssize_t>(sizeof(welcome)) ||
                             welcome.magic != zr::window_transport::kFrameMagic ||
                             welcome.kind != FrameKind::kWelcome
                         ? 2
                     : welcome.error == 0                          ? 0
                     : welcome.error == zr::ERROR_NOT_ENOUGH_QUOTA ? 1
                                                                   : 2;
  if (answer == 0 && connected != nullptr)
    *connected = fd;
  else
    close(fd);
  return answer;
}

// A process of its own that holds places here as it is told, each with a post to a window waiting
// here, so that none is idle.
namespace holder {

// An order: hold `count` connections (kMaxConnections at most), dropping those that ended (closed
// to make room) and those past `count` and making the missing ones, then post to `window` on each
// when `post` is set.
struct Order {
  uint8_t count = 0;
  uint8_t post = 0;
  uint32_t window = 0;
};

// Takes orders and tells, after each, how many connections it holds. Makes no allocation: it was
// forked from a process with threads.
[[noreturn]] void Serve(int control, const sockaddr_un& address) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int held[kMaxConnections];
  int count = 0;
  while (true) {
    Order order;
    if (zr::fuzz::Retried([&] { return recv(control, &order, sizeof(order), 0); }) != sizeof(order))
      _exit(0);
    for (int i = 0; i < count;) {
      pollfd end{held[i], POLLRDHUP, 0};
      if (poll(&end, 1, 0) == 1 || i >= order.count) {
        close(held[i]);
        held[i] = held[--count];
      } else {
        ++i;
      }
    }
    while (count < order.count && count < kMaxConnections &&
           ConnectAndTakeTheAnswer(address, &held[count]) == 0)
      ++count;
    FrameHeader post;
    post.kind = FrameKind::kPost;
    post.window = order.window;
    post.message = zr::WM_NULL;
    for (int i = 0; i < count && order.post != 0; ++i)
      send(held[i], &post, sizeof(post), MSG_NOSIGNAL | MSG_DONTWAIT);
    const uint8_t holds = static_cast<uint8_t>(count);
    zr::fuzz::Retried([&] { return send(control, &holds, 1, MSG_NOSIGNAL); });
  }
}

}  // namespace holder

// The processes of their own that hold places: some hold 4 each between inputs (so that the peer
// holding more is the one that gives a place up first), the others one each, and only while the
// input fills every place.
class Holders {
 public:
  Holders(const sockaddr_un& address, zr::WindowHandle window)
      : address_(address), window_(static_cast<uint32_t>(window)) {}

  // Has the first processes hold 4 places each, up to `places` places in all, and the others none.
  // Gives the places they hold.
  size_t Rest(size_t places) {
    std::vector<uint8_t> counts(all_.size(), 0);
    for (size_t i = 0, left = places; i < counts.size() && left > 0; ++i) {
      if (i < resting_) {
        counts[i] = static_cast<uint8_t>(std::min<size_t>(left, kResting));
        left -= counts[i];
      }
    }
    while (Sum(counts) < places) {
      counts.push_back(static_cast<uint8_t>(std::min<size_t>(places - Sum(counts), kResting)));
      Start();
      ++resting_;
    }
    return Give(counts, true, false);
  }

  // Has each process post anew on every place it holds.
  void Post() { Give(holds_, true, true); }

  // Has processes that hold no place take one each until every place here is held.
  void Fill() {
    const size_t held = zr::window_transport::HeldByPeers().places;
    if (held >= kPlaces)
      return;
    std::vector<uint8_t> counts = holds_;
    size_t wanted = kPlaces - held;
    for (size_t i = resting_; i < counts.size() && wanted > 0; ++i) {
      if (counts[i] == 0) {
        counts[i] = 1;
        --wanted;
      }
    }
    for (; wanted > 0; --wanted) {
      Start();
      counts.push_back(1);
    }
    Give(counts, false, true);
  }

  size_t held() const { return Sum(holds_); }

 private:
  static constexpr size_t kResting = 4;

  static size_t Sum(const std::vector<uint8_t>& counts) {
    size_t sum = 0;
    for (const uint8_t count : counts)
      sum += count;
    return sum;
  }

  void Start() {
    int pair[2];
    Check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0, "a socket pair");
    const pid_t child = fork();
    Check(child >= 0, "a process of its own started");
    if (child == 0) {
      close(pair[0]);
      holder::Serve(pair[1], address_);
    }
    close(pair[1]);
    all_.push_back(pair[0]);
    holds_.push_back(0);
  }

  // Tells each process whose count changes (each that holds any with `renew`, which makes up for
  // places closed to make room) how many places to hold, and to post on each with `post`, all at
  // once, so that they connect side by side; gives the places they hold.
  size_t Give(const std::vector<uint8_t>& counts, bool renew, bool post) {
    for (size_t i = 0; i < all_.size(); ++i) {
      if (counts[i] == holds_[i] && !(renew && counts[i] != 0))
        continue;
      holder::Order order;
      order.count = counts[i];
      order.post = post ? 1 : 0;
      order.window = window_;
      Check(zr::fuzz::Retried([&] { return send(all_[i], &order, sizeof(order), 0); }) == sizeof(order),
            "a process of its own took its order");
      holds_[i] = 0xFF;  // an answer comes
    }
    for (size_t i = 0; i < all_.size(); ++i) {
      if (holds_[i] != 0xFF)
        continue;
      uint8_t holds = 0;
      Check(Readable(all_[i]) && zr::fuzz::Retried([&] { return recv(all_[i], &holds, 1, 0); }) == 1,
            "a process of its own answered");
      holds_[i] = holds;
    }
    return held();
  }

  const sockaddr_un address_;
  const uint32_t window_;
  std::vector<int> all_;        // their control sockets
  std::vector<uint8_t> holds_;  // the places each holds
  size_t resting_ = 0;          // the first ones, which hold places between inputs
};

// The peer, in the child. It makes no allocation: it was forked from a process with threads.
namespace peer {

// What the peer saw wrong.
enum Wrong : uint8_t {
  kNothing = 0,
  kUnknownAnswer = 1,  // for a frame it never sent
  kAnsweredTwice = 2,  // a send or post answered more than once
  kMalformed = 3,      // a frame that is not an answer
  kBadWelcome = 4,     // a new connection answered with neither taken nor refused for room
  kBadNewcomer = 5,    // the same for a process of its own
  kNotAnswering = 6,   // the last sends went unanswered for kWait
  kLost = 7,           // a send or post unanswered though the input dropped nothing
};
// What each frame of the input's was.
enum Sent : uint8_t { kNone, kPlain, kRunning, kAcknowledged };

constexpr size_t kMaxIds = kMaxSteps * kBurst + 4 * kMaxConnections + kMaxRunSends;

int control = -1;
// Where this process says that it has chosen a connection to close to make room (a build with
// tests holds it there meanwhile): the peer then sends on each of its connections, so that a send
// comes on the one closing, if it is the peer's.
int closing = -1;
sockaddr_un address{};
uint32_t pumping = 0;
uint32_t held = 0;
int connections[kMaxConnections];  // -1: none in that slot
uint64_t next_id = 1;
uint64_t first_id = 1;  // the input's first id
Sent kind_of[kMaxIds];
uint8_t answers[kMaxIds];
// Sends written and not answered yet, and the most there were: past 64 (more than a sound sender
// has in flight) a connection of the peer's may make way with the answers owed to it. Whether the
// peer shut a connection itself, which drops what comes on it.
int outstanding = 0;
int peak = 0;
bool shut = false;
// The newcomers of the input, which keep their places until it ends.
pid_t newcomers[kMaxSteps];
int newcomer_count = 0;
Report report;
uint8_t frame[kMaxFrame];

void Fail(Wrong wrong) {
  if (report.wrong == kNothing)
    report.wrong = wrong;
}

// A new id of the input's, or 0 when it has used them all.
uint64_t NewId(Sent kind) {
  if (next_id - first_id >= kMaxIds)
    return 0;
  kind_of[next_id - first_id] = kind;
  return next_id++;
}

int Open() {
  return static_cast<int>(
      std::count_if(connections, connections + kMaxConnections, [](int fd) { return fd >= 0; }));
}

// The slot of the `(which & 7) % open`-th open connection; -1 when none is open.
int Slot(uint8_t which) {
  which &= 7;
  const int open = Open();
  if (open == 0)
    return -1;
  for (int slot = 0, seen = 0; slot < kMaxConnections; ++slot) {
    if (connections[slot] >= 0 && seen++ == which % open)
      return slot;
  }
  return -1;
}

void Drop(int slot) {
  close(connections[slot]);
  connections[slot] = -1;
}

enum class Took { kFrame, kNothing, kEnded };

// Takes the next frame waiting on a connection.
Took Take(int slot) {
  ssize_t length =
      zr::fuzz::Retried([&] { return recv(connections[slot], frame, sizeof(frame), MSG_DONTWAIT); });
  // A connection closed with frames of ours unread tells so once, ahead of what it still holds.
  if (length < 0 && errno == ECONNRESET)
    length = zr::fuzz::Retried([&] { return recv(connections[slot], frame, sizeof(frame), MSG_DONTWAIT); });
  if (length < 0 && errno == EAGAIN)
    return Took::kNothing;
  if (length <= 0) {
    Drop(slot);
    return Took::kEnded;
  }
  FrameHeader header;
  if (static_cast<size_t>(length) < sizeof(header)) {
    Fail(kMalformed);
    return Took::kFrame;
  }
  std::memcpy(&header, frame, sizeof(header));
  if (header.magic != zr::window_transport::kFrameMagic || header.kind != FrameKind::kReply) {
    Fail(kMalformed);
    return Took::kFrame;
  }
  if (header.id < first_id || header.id >= next_id || kind_of[header.id - first_id] == kNone) {
    Fail(kUnknownAnswer);
    return Took::kFrame;
  }
  const uint64_t at = header.id - first_id;
  if (++answers[at] > 1)
    Fail(kAnsweredTwice);
  else if (kind_of[at] != kAcknowledged)
    --outstanding;
  if (kind_of[at] == kRunning) {
    for (int i = 0; i < report.sends; ++i) {
      if (report.sent[i].id == header.id)
        report.sent[i].outcome = header.error == 0                                      ? kDone
                                 : header.error == zr::window_transport::kReplyNotTaken ? kNotTaken
                                                                                        : kFailed;
    }
  }
  return Took::kFrame;
}

// Writes a frame of the peer's on a connection, without waiting; false when it did not go (the
// socket is full, or the connection ended, which a read then finds).
bool Write(int slot, const FrameHeader& header) {
  return zr::fuzz::Retried([&] {
           return send(connections[slot], &header, sizeof(header), MSG_NOSIGNAL | MSG_DONTWAIT);
         }) == sizeof(header);
}

FrameHeader Frame(FrameKind kind, uint64_t id, uint32_t window, uint32_t message, uint64_t wparam) {
  FrameHeader header;
  header.kind = kind;
  header.id = id;
  header.window = window;
  header.message = message;
  header.wparam = wparam;
  return header;
}

// Sends a frame of a new id; the id is forgotten when the frame did not go.
void SendNew(int slot, Sent kind, uint32_t window, uint32_t message, uint64_t wparam, FrameKind frame_kind) {
  const uint64_t id = NewId(kind);
  if (id == 0)
    return;
  if (!Write(slot, Frame(frame_kind, id, window, message, kind == kRunning ? id : wparam))) {
    kind_of[id - first_id] = kNone;
    return;
  }
  if (kind != kAcknowledged)
    peak = std::max(peak, ++outstanding);
  if (kind == kRunning)
    report.sent[report.sends++] = RunSend{id, kUnanswered};
}

// Sends on each connection as this process closes one to make room, and tells it so.
void SendAsOneCloses() {
  char told = 0;
  if (zr::fuzz::Retried([&] { return read(closing, &told, 1); }) != 1)
    _exit(0);
  for (int slot = 0; slot < kMaxConnections; ++slot) {
    if (connections[slot] >= 0 && report.sends < kMaxRunSends)
      SendNew(slot, kRunning, pumping, kRun, 0, FrameKind::kSend);
  }
  zr::fuzz::Retried([&] { return write(closing, "k", 1); });
}

// Waits up to kWait for a frame on `fd`, sending as this process closes a connection meanwhile;
// false when none came.
bool Await(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready[2] = {{fd, POLLIN, 0}, {closing, POLLIN, 0}};
    if (left.count() <= 0 || zr::fuzz::PollRetried(ready, 2, static_cast<int>(left.count())) <= 0)
      return false;
    if (ready[1].revents != 0)
      SendAsOneCloses();
    if (ready[0].revents != 0)
      return true;
  }
}

void Connect() {
  for (int slot = 0; slot < kMaxConnections; ++slot) {
    if (connections[slot] >= 0)
      continue;
    if (ConnectAndTakeTheAnswer(address, &connections[slot], Await) == 2)
      Fail(kBadWelcome);
    return;
  }
}

void Step(uint8_t step, uint8_t argument) {
  const int slot = Slot(argument);
  switch (step) {
    case 0:
      Connect();
      return;
    case 6: {
      int answered[2];
      if (pipe2(answered, O_CLOEXEC) != 0) {
        Fail(kBadNewcomer);
        return;
      }
      const pid_t newcomer = newcomer_count < kMaxSteps ? fork() : -1;
      if (newcomer == 0) {
        // Taken, it keeps its place with a post waiting here (so that it is not idle) until the
        // input ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int fd = -1;
        const char answer = static_cast<char>('0' + ConnectAndTakeTheAnswer(address, &fd));
        const FrameHeader post = Frame(FrameKind::kPost, 0, held, zr::WM_NULL, 0);
        if (fd >= 0)
          (void)!send(fd, &post, sizeof(post), MSG_NOSIGNAL);
        (void)!write(answered[1], &answer, 1);
        while (fd >= 0)
          pause();
        _exit(0);
      }
      close(answered[1]);
      char answer = '2';
      if (newcomer < 0 || !Await(answered[0]) ||
          zr::fuzz::Retried([&] { return read(answered[0], &answer, 1); }) != 1 || answer > '1')
        Fail(kBadNewcomer);
      close(answered[0]);
      if (newcomer > 0)
        newcomers[newcomer_count++] = newcomer;
      return;
    }
    default:
      break;
  }
  if (slot < 0)
    return;
  switch (step) {
    case 1:
      switch (argument >> 3 & 3) {
        case 0:
        case 1:
          if (report.sends < kMaxRunSends)
            SendNew(slot, kRunning, (argument >> 3 & 1) ? held : pumping, kRun, 0, FrameKind::kSend);
          break;
        case 2:
          SendNew(slot, kPlain, 0, zr::WM_NULL, 0, FrameKind::kSend);
          break;
        default:
          SendNew(slot, kPlain, pumping, zr::WM_GETTEXT, kTextUnits, FrameKind::kSend);
          break;
      }
      return;
    case 2: {
      const uint32_t window = (argument >> 3 & 1) ? held : pumping;
      if (argument >> 4 & 1)
        SendNew(slot, kAcknowledged, window, zr::WM_NULL, 0, FrameKind::kPost);
      else
        Write(slot, Frame(FrameKind::kPost, 0, window, zr::WM_NULL, 0));
      return;
    }
    case 3:
      for (int i = 0; i < (argument >> 3) && Take(slot) == Took::kFrame; ++i) {
      }
      return;
    case 4:
      Drop(slot);
      shut = true;
      return;
    case 7:
      for (int i = 0; i < kBurst && connections[slot] >= 0; ++i)
        SendNew(slot, kPlain, 0, zr::WM_NULL, 0, FrameKind::kSend);
      return;
    default:
      return;
  }
}

// Sends a last send (to no window: answered at once) on each connection and reads every connection
// until each was answered, wherever, or its connection ended; false when that took more than kWait.
bool ReadUntilTheLastSendsAreAnswered() {
  uint64_t last[kMaxConnections] = {};
  bool written[kMaxConnections] = {};
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    bool answered = true;
    pollfd ready[kMaxConnections];
    int watched[kMaxConnections];
    nfds_t count = 0;
    for (int slot = 0; slot < kMaxConnections; ++slot) {
      if (connections[slot] < 0)
        continue;
      if (!written[slot]) {
        // A socket full of frames the process has not read yet takes it once it has.
        if (last[slot] == 0)
          last[slot] = NewId(kPlain);
        written[slot] =
            last[slot] != 0 && Write(slot, Frame(FrameKind::kSend, last[slot], 0, zr::WM_NULL, 0));
        if (written[slot])
          peak = std::max(peak, ++outstanding);
      }
      answered = answered && written[slot] && answers[last[slot] - first_id] != 0;
      ready[count] = {connections[slot], POLLIN, 0};
      watched[count++] = slot;
    }
    if (answered)
      break;
    zr::fuzz::PollRetried(ready, count, 100);
    for (nfds_t i = 0; i < count; ++i) {
      while (connections[watched[i]] >= 0 && Take(watched[i]) == Took::kFrame) {
      }
    }
  }
  bool answered = std::chrono::steady_clock::now() < deadline;
  for (int slot = 0; slot < kMaxConnections; ++slot) {
    if (last[slot] != 0 && !written[slot])
      kind_of[last[slot] - first_id] = kNone;  // never went: its connection ended first
    answered = answered && (connections[slot] < 0 || (written[slot] && answers[last[slot] - first_id] != 0));
  }
  return answered;
}

// Whether every send and post to acknowledge that went has its answer. Called at the input's end,
// once the windows have run all that came and the last sends were answered: unless the peer shut a
// connection or left more answers unread than a sound sender (so that a connection may have made
// way with what it was owed), nothing may be missing, whichever connections made way meanwhile.
void CheckNothingLost() {
  if (shut || peak > 64)
    return;
  for (uint64_t id = first_id; id < next_id; ++id) {
    if (kind_of[id - first_id] != kNone && answers[id - first_id] == 0)
      Fail(kLost);
  }
}

[[noreturn]] void Serve(int control_socket, int closing_socket) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  control = control_socket;
  closing = closing_socket;
  std::fill(connections, connections + kMaxConnections, -1);
  while (true) {
    pollfd ready[2] = {{control, POLLIN, 0}, {closing, POLLIN, 0}};
    if (zr::fuzz::PollRetried(ready, 2, -1) < 0)
      _exit(0);
    if (ready[1].revents != 0)
      SendAsOneCloses();
    if (ready[0].revents == 0)
      continue;
    uint8_t message[3] = {};
    if (zr::fuzz::Retried([&] { return recv(control, message, sizeof(message), 0); }) <= 0)
      _exit(0);
    switch (message[0]) {
      case 'r':  // a new input: no connection, no frame, no newcomer
        for (int slot = 0; slot < kMaxConnections; ++slot) {
          if (connections[slot] >= 0)
            Drop(slot);
        }
        for (int i = 0; i < newcomer_count; ++i) {
          kill(newcomers[i], SIGKILL);
          zr::fuzz::Retried([&] { return waitpid(newcomers[i], nullptr, 0); });
        }
        newcomer_count = 0;
        first_id = next_id;
        std::fill(kind_of, kind_of + kMaxIds, kNone);
        std::fill(answers, answers + kMaxIds, 0);
        outstanding = 0;
        peak = 0;
        shut = false;
        report = Report();
        break;
      case 's':
        Step(message[1], message[2]);
        break;
      case 'l':  // the last sends
        if (!ReadUntilTheLastSendsAreAnswered())
          Fail(kNotAnswering);
        break;
      case 'e':  // the end: the last sends again, then the report
        if (!ReadUntilTheLastSendsAreAnswered())
          Fail(kNotAnswering);
        CheckNothingLost();
        zr::fuzz::Retried([&] { return send(control, &report, sizeof(report), MSG_NOSIGNAL); });
        continue;
      default:
        break;
    }
    zr::fuzz::Retried([&] { return send(control, "k", 1, MSG_NOSIGNAL); });
  }
}

}  // namespace peer

// What the peer saw wrong, by peer::Wrong.
constexpr const char* kWrongs[] = {"nothing",
                                   "an answer to no frame of the peer's",
                                   "a frame answered twice",
                                   "a frame that is no answer",
                                   "a new connection neither taken nor refused for room",
                                   "a newcomer neither taken nor refused for room",
                                   "the last sends unanswered",
                                   "a send or post unanswered though nothing was dropped"};

// The child that plays the peer, made once.
class Peer {
 public:
  Peer(const sockaddr_un& address, zr::WindowHandle pumping, zr::WindowHandle held) {
    int pair[2];
    int closing[2];
    Check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0 &&
              socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, closing) == 0,
          "socket pairs");
    peer::address = address;
    peer::pumping = static_cast<uint32_t>(pumping);
    peer::held = static_cast<uint32_t>(held);
    const pid_t child = fork();
    Check(child >= 0, "the peer started");
    if (child == 0) {
      close(pair[0]);
      close(closing[0]);
      peer::Serve(pair[1], closing[1]);
    }
    close(pair[1]);
    close(closing[1]);
    control_ = pair[0];
    closing_ = closing[0];
  }

  // Has the peer send on each of its connections now that this process has chosen one to close to
  // make room, and waits (a second at most) until it has.
  void SendAsOneCloses() {
    char done = 0;
    pollfd ready{closing_, POLLIN, 0};
    if (zr::fuzz::Retried([&] { return send(closing_, "c", 1, MSG_NOSIGNAL); }) == 1 &&
        zr::fuzz::PollRetried(&ready, 1, 1000) == 1)
      zr::fuzz::Retried([&] { return recv(closing_, &done, 1, 0); });
  }

  void Ask(char what, uint8_t step = 0, uint8_t argument = 0) {
    const uint8_t message[3] = {static_cast<uint8_t>(what), step, argument};
    char done = 0;
    Check(zr::fuzz::Retried([&] { return send(control_, message, sizeof(message), 0); }) == sizeof(message) &&
              zr::fuzz::Retried([&] { return recv(control_, &done, 1, 0); }) == 1 && done == 'k',
          "the peer took its step");
  }

  Report End() {
    const uint8_t message[3] = {'e', 0, 0};
    Report report;
    Check(zr::fuzz::Retried([&] { return send(control_, message, sizeof(message), 0); }) == sizeof(message) &&
              zr::fuzz::Retried([&] { return recv(control_, &report, sizeof(report), 0); }) == sizeof(report),
          "the peer reported");
    return report;
  }

 private:
  int control_ = -1;
  int closing_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Windows* windows = new Windows;  // lives as long as the process, as its threads do
  static const sockaddr_un address = OwnListenerAddress();
  static Peer* peer = [] {
    Peer* made = new Peer(address, windows->pumping(), windows->held());
#if defined(ZR_FUZZ_CLOSING_STEP)
    // A build with tests holds the transport thread where it has chosen a connection to close to
    // make room: the peer's sends then come on the connection closing, if it is the peer's.
    zr::window_transport::SetClosingStepHook([made](int) { made->SendAsOneCloses(); });
#endif
    return made;
  }();
  static Holders* holders = new Holders(address, windows->held());

  // What the last input left is taken and run before this one starts: the ends of the connections it
  // closed (and what came on them), then what waits in the windows' queues.
  peer->Ask('r');
  holders->Rest(kBasePlaces);
  Check(zr::testing::WaitUntil([] { return zr::window_transport::HeldByPeers().places == holders->held(); },
                               kWait),
        "the places of the last input were given back");
  windows->Settle();
  holders->Post();
  windows->Clear();
  zr::fuzz::FuzzInput input(data, size);
  for (int step = 0; step < kMaxSteps && input.left() >= 2; ++step) {
    const uint8_t kind = input.Take<uint8_t>() & 7;
    const uint8_t argument = input.Take<uint8_t>();
    if (kind == 5)
      holders->Fill();
    else
      peer->Ask('s', kind, argument);
  }
  peer->Ask('l');
  windows->Settle();
  const Report report = peer->End();
  Check(report.wrong == peer::kNothing, kWrongs[report.wrong < std::size(kWrongs) ? report.wrong : 0]);
  const std::map<uint64_t, int> runs = windows->Runs();
  for (int i = 0; i < report.sends; ++i) {
    const auto run = runs.find(report.sent[i].id);
    const int times = run == runs.end() ? 0 : run->second;
    if (report.sent[i].outcome == kDone)
      Check(times == 1, "a send answered as done ran once");
    if (report.sent[i].outcome == kNotTaken)
      Check(times == 0, "a send answered as not taken never ran");
  }
  // Only the peer's sends run.
  for (const auto& [id, times] : runs)
    Check(std::any_of(report.sent, report.sent + report.sends,
                      [id = id](const RunSend& sent) { return sent.id == id; }),
          "only the peer's sends ran");
  return 0;
}
