// Replies a peer process sends back on a connection this process opened to send it a message.
// The peer is a child process that listens where a window's owner listens and answers each frame
// it receives with the input's reply frames, and then with one sound reply. Whatever it sends,
// every send, post and notification of this process returns (a wait for a sound reply never
// times out), a WM_GETTEXT answers the length of the text it left in the buffer, and
// nothing is read or written past a buffer.
//
// Input: up to 16 records of [call: 1 byte][a number: 2 bytes][the reply frames: a run with a
// two-byte length]. The reply frames are 64-byte headers each followed by as many data bytes as
// it declares (or what is left). A header's magic, kind and id are put right unless their first
// byte is 0xFF: its id then answers the frame the peer received. A script whose first frame is a
// welcome by its kind as written has the peer say that frame first (its magic put right likewise)
// on a connection it takes while the script holds, in place of the sound welcome: a refusal, or
// one that is no welcome; it answers no frame. A send made on such a connection fails with the
// refusal's cause (ERROR_NOT_ENOUGH_QUOTA) or, after no welcome, ERROR_INVALID_WINDOW_HANDLE.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "fuzz/driver/interrupted.h"
#include "fuzz/driver/scratch_root.h"
#include "platform/base/win_error.h"
#include "platform/window/message_transport_linux.h"
#include "platform/window/window_manager.h"
#include "testing/listeners/stand_in_listener.h"

namespace {

using zr::window_transport::FrameHeader;
using zr::window_transport::FrameKind;

constexpr zr::WindowHandle kPeerWindow = 0x7E000001;
constexpr uint32_t kWaitMs = 10000;
constexpr size_t kMaxScript = 1 << 16;
constexpr size_t kMaxFrame = sizeof(FrameHeader) + zr::window_transport::kMaxFrameData;

void Check(bool holds) {
  if (!holds)
    std::abort();
}

// The frames of a script as the peer sends them: each whole header, with the data bytes it declares
// (or what is left). Makes no allocation.
template <typename Each>
void EachFrame(const uint8_t* frames, size_t size, Each each) {
  size_t at = 0;
  while (size - at >= sizeof(FrameHeader)) {
    FrameHeader header;
    std::memcpy(&header, frames + at, sizeof(header));
    at += sizeof(header);
    const size_t carried = std::min<size_t>({header.size, size - at, kMaxFrame - sizeof(header)});
    each(header, frames + at, carried);
    at += carried;
  }
}

// The peer, in the child. It makes no allocation: it was forked from a process with threads.
namespace peer {

// The script as it comes: a byte that makes even an empty script a message, then the frames.
uint8_t message[1 + kMaxScript];
const uint8_t* const script = message + 1;
size_t script_size = 0;
uint8_t frame[kMaxFrame];
uint8_t reply[kMaxFrame];

// Whether the script's first frame is what the peer says first on a connection it takes.
bool OpensWithWelcome() {
  FrameHeader header;
  if (script_size < sizeof(header))
    return false;
  std::memcpy(&header, script, sizeof(header));
  return header.kind == FrameKind::kWelcome;
}

// What the peer said first on the last connection it took while the script held.
enum Said : char { kNothing = 'n', kSound = 's', kRefusal = 'r', kNoWelcome = 'x' };
Said said = kNothing;

// The first frame on a connection the peer took: the script's, or a sound welcome.
void Welcome(int connection) {
  said = kSound;
  if (!OpensWithWelcome()) {
    FrameHeader welcome;  // the connection is taken, as a window's owner says first
    welcome.kind = FrameKind::kWelcome;
    send(connection, &welcome, sizeof(welcome), MSG_NOSIGNAL);
    return;
  }
  bool first = true;
  EachFrame(script, script_size, [&](FrameHeader header, const uint8_t* data, size_t carried) {
    if (!first)
      return;
    first = false;
    if ((header.magic & 0xFF) != 0xFF)
      header.magic = zr::window_transport::kFrameMagic;
    if (header.magic != zr::window_transport::kFrameMagic || header.size != 0 || carried != 0)
      said = kNoWelcome;
    else if (header.error != 0)
      said = kRefusal;
    std::memcpy(reply, &header, sizeof(header));
    std::memcpy(reply + sizeof(header), data, carried);
    send(connection, reply, sizeof(header) + carried, MSG_NOSIGNAL);
  });
}

void Answer(int connection, const FrameHeader& received) {
  bool skip = OpensWithWelcome();
  EachFrame(script, script_size, [&](FrameHeader header, const uint8_t* data, size_t carried) {
    if (skip) {
      skip = false;
      return;
    }
    if ((header.magic & 0xFF) != 0xFF)
      header.magic = zr::window_transport::kFrameMagic;
    if ((static_cast<uint32_t>(header.kind) & 0xFF) != 0xFF)
      header.kind = FrameKind::kReply;
    if ((header.id & 0xFF) != 0xFF)
      header.id = received.id;
    std::memcpy(reply, &header, sizeof(header));
    std::memcpy(reply + sizeof(header), data, carried);
    zr::fuzz::Retried([&] { return send(connection, reply, sizeof(header) + carried, MSG_NOSIGNAL); });
  });
  FrameHeader sound;
  sound.kind = FrameKind::kReply;
  sound.id = received.id;
  zr::fuzz::Retried([&] { return send(connection, &sound, sizeof(sound), MSG_NOSIGNAL); });
}

[[noreturn]] void Serve(int control) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  sockaddr_un address{};
  if (!zr::testing::TakeListener(control, &address))  // the address, and the lock that tells it lives
    _exit(1);
  const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 8) != 0)
    _exit(1);
  zr::fuzz::Retried([&] { return send(control, "r", 1, MSG_NOSIGNAL); });
  int connection = -1;
  while (true) {
    pollfd ready[3] = {{control, POLLIN, 0}, {listener, POLLIN, 0}, {connection, POLLIN, 0}};
    if (poll(ready, connection >= 0 ? 3 : 2, -1) < 0)
      continue;
    // Frames first: a notification sent before the next script is answered by its own.
    if (connection >= 0 && ready[2].revents != 0) {
      const ssize_t length = zr::fuzz::Retried([&] { return recv(connection, frame, sizeof(frame), 0); });
      if (length <= 0) {
        close(connection);
        connection = -1;
      } else if (static_cast<size_t>(length) >= sizeof(FrameHeader)) {
        FrameHeader received;
        std::memcpy(&received, frame, sizeof(received));
        Answer(connection, received);
      }
      continue;
    }
    if (ready[1].revents != 0) {
      const int accepted =
          zr::fuzz::Retried([&] { return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); });
      if (accepted >= 0) {
        if (connection >= 0)
          close(connection);
        connection = accepted;
        Welcome(connection);
      }
    }
    if (ready[0].revents != 0) {
      const ssize_t length = zr::fuzz::Retried([&] { return recv(control, message, sizeof(message), 0); });
      if (length <= 0)
        _exit(0);
      if (message[0] == 'q') {  // a question: what was said first since the script came
        zr::fuzz::Retried([&] { return send(control, &said, 1, MSG_NOSIGNAL); });
        continue;
      }
      script_size = static_cast<size_t>(length) - 1;
      said = kNothing;
      zr::fuzz::Retried([&] { return send(control, "k", 1, MSG_NOSIGNAL); });
    }
  }
}

}  // namespace peer

// The child and the record of its window, made once.
class Peer {
 public:
  explicit Peer(const std::filesystem::path& root) {
    int pair[2];
    Check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) == 0);
    const pid_t child = fork();
    Check(child >= 0);
    if (child == 0) {
      close(pair[0]);
      peer::Serve(pair[1]);
    }
    close(pair[1]);
    control_ = pair[0];
    const uint64_t start = zr::fuzz::StartTimeOf(std::to_string(child));
    const zr::process_identity::ProcessIdentity identity = zr::testing::StandInIdentity(child, start);
    sockaddr_un address{};
    char ready = 0;
    Check(zr::testing::HandListener(control_, identity, &address) &&
          zr::fuzz::Retried([&] { return recv(control_, &ready, 1, 0); }) == 1);
    // The record another process of the user writes for its window: an application's class, so
    // that its own messages cross as they are.
    const std::string class_name = "FuzzPeer\xc3\x89";
    const std::string title = "Fen\xc3\xaatre";
    std::ostringstream record;
    record << kPeerWindow << " 1 " << zr::testing::RecordedOwner(identity)
           << " 1 0 0 0 268435456 0 0 0 10 10 0 0 10 10 1 " << class_name.size() << ' ' << title.size()
           << '\n'
           << class_name << title;
    const std::filesystem::path folder = root / "Windows" / "System32" / "config" / "zrwindows";
    std::filesystem::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx", static_cast<unsigned long long>(kPeerWindow));
    std::ofstream(folder / name, std::ios::binary) << record.str();
    Check(zr::IsWindow(kPeerWindow));  // the child holds the lock that tells its process lives
  }

  // What the peer said first on a connection it took since the last script: see peer::Said.
  char SaidFirst() {
    char said = 0;
    Check(zr::fuzz::Retried([&] { return send(control_, "q", 1, 0); }) == 1 &&
          zr::fuzz::Retried([&] { return recv(control_, &said, 1, 0); }) == 1);
    return said;
  }

  // Hands the peer the replies for the next frame it receives.
  void Script(const std::vector<uint8_t>& frames) {
    std::vector<uint8_t> message(1, 's');
    message.insert(message.end(), frames.begin(), frames.end());
    char taken = 0;
    // libFuzzer's -timeout timer interrupts these now and then: no failure, the call is made again.
    Check(zr::fuzz::Retried([&] { return send(control_, message.data(), message.size(), 0); }) ==
              static_cast<ssize_t>(message.size()) &&
          zr::fuzz::Retried([&] { return recv(control_, &taken, 1, 0); }) == 1);
  }

 private:
  int control_ = -1;
};

// Whether a script holds a frame carrying ERROR_TIMEOUT as its error.
bool CarriesTimeout(const std::vector<uint8_t>& frames) {
  bool carries = false;
  EachFrame(frames.data(), frames.size(), [&](const FrameHeader& header, const uint8_t*, size_t) {
    carries = carries || header.error == zr::ERROR_TIMEOUT;
  });
  return carries;
}

// A send that must be answered: a failure is the connection's end, the peer's refusal or the error
// its reply carried, never a wait that ran out. The transport hands a reply's error to the sender
// as it is, so a reply may carry ERROR_TIMEOUT itself; such a failure comes long before the wait
// could run out, while a wait that ran out lasted all of it.
// How a send came out.
struct Outcome {
  bool send = false;
  bool answered = false;
  uint32_t error = 0;
};

class Sending {
 public:
  explicit Sending(bool reply_may_time_out, Outcome* outcome = nullptr)
      : reply_may_time_out_(reply_may_time_out), outcome_(outcome) {}

  bool Sent(bool answered) const {
    const uint32_t error = zr::GetLastError();
    if (!answered && error == zr::ERROR_TIMEOUT)
      Check(reply_may_time_out_ &&
            std::chrono::steady_clock::now() - start_ < std::chrono::milliseconds(kWaitMs));
    if (outcome_ != nullptr)
      *outcome_ = {true, answered, error};
    return answered;
  }

 private:
  const bool reply_may_time_out_;
  Outcome* const outcome_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

Outcome Call(uint8_t call, uint16_t number, bool reply_may_time_out) {
  zr::LResult result = 0;
  Outcome outcome;
  const Sending sending(reply_may_time_out, &outcome);
  switch (call % 6) {
    case 0:
      sending.Sent(zr::SendMessageTimeout(kPeerWindow, zr::WM_USER + 0x100 + (call >> 3), number, -number,
                                          zr::SMTO_NORMAL, kWaitMs, &result) != 0);
      break;
    case 1: {
      const size_t capacity = number % 300 + 1;
      std::vector<char16_t> text(capacity, u'\xFFFF');
      const bool answered = sending.Sent(zr::SendMessageTimeout(kPeerWindow, zr::WM_GETTEXT, capacity,
                                                                reinterpret_cast<zr::LParam>(text.data()),
                                                                zr::SMTO_NORMAL, kWaitMs, &result) != 0);
      if (answered) {
        Check(result >= 0 && static_cast<size_t>(result) < capacity);
        Check(std::find(text.begin(), text.end(), u'\0') == text.begin() + result);
      }
      break;
    }
    case 2: {
      const std::u16string title = u"Fen\u00eatre " + std::u16string(number % 64, u'\u6587');
      sending.Sent(zr::SendMessageTimeout(kPeerWindow, zr::WM_SETTEXT, 0,
                                          reinterpret_cast<zr::LParam>(title.c_str()), zr::SMTO_NORMAL,
                                          kWaitMs, &result) != 0);
      break;
    }
    case 3: {
      const std::vector<uint8_t> bytes(number % 512, 0xA5);
      zr::CopyDataStruct copy;
      copy.data = number;
      copy.size = static_cast<uint32_t>(bytes.size());
      copy.bytes = bytes.data();
      sending.Sent(zr::SendMessageTimeout(kPeerWindow, zr::WM_COPYDATA, 0,
                                          reinterpret_cast<zr::LParam>(&copy), zr::SMTO_NORMAL, kWaitMs,
                                          &result) != 0);
      break;
    }
    case 4:
      // A post's failure is its own: no reply reaches the poster.
      Sending(false).Sent(zr::PostMessage(kPeerWindow, zr::WM_USER + 1, number, 0));
      break;
    default:
      zr::SendNotifyMessage(kPeerWindow, zr::WM_USER + 2, number, 0);
      break;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot root;    // removed when the process ends
  static Peer* peer = new Peer(root.root());  // lives as long as the process, as its child does
  // A frame of an earlier script the transport reads only once the next call waits may answer that
  // call: one of this input's scripts, or the last one of the input before.
  static bool last_script_times_out = false;
  bool reply_may_time_out = last_script_times_out;
  zr::fuzz::FuzzInput input(data, size);
  for (int count = 0; input.left() > 0 && count < 16; ++count) {
    const uint8_t call = input.Take<uint8_t>();
    const uint16_t number = input.Take<uint16_t>();
    const std::vector<uint8_t> frames = input.Run(kMaxScript);
    last_script_times_out = CarriesTimeout(frames);
    reply_may_time_out = reply_may_time_out || last_script_times_out;
    peer->Script(frames);
    const Outcome outcome = Call(call, number, reply_may_time_out);
    // A send on a connection the peer took while this script held waited for what it said first.
    const char said = peer->SaidFirst();
    if (outcome.send && said == peer::kRefusal)
      Check(!outcome.answered && outcome.error == zr::ERROR_NOT_ENOUGH_QUOTA);
    if (outcome.send && said == peer::kNoWelcome)
      Check(!outcome.answered && outcome.error == zr::ERROR_INVALID_WINDOW_HANDLE);
  }
  return 0;
}
