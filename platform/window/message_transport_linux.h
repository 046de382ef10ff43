// Window messages between processes. Each process that has windows listens on one SOCK_SEQPACKET
// socket in the user's owner-only runtime folder, named as its process is (process_identity_linux.h:
// a name no other process takes, and no other user can take first); peers of another user are
// refused both ways.
// One transport thread per process serves every connection with epoll, so a peer that connects and
// sends nothing (or sends garbage) never holds up another sender, the receiver or destruction.
//
// A connection counts as made once the receiver has taken it: its first frame is a welcome, or a
// refusal with its reason (no room), and nothing is written before it. A send waits for the
// welcome as for its reply, within its time-out and handling what is sent to its thread
// meanwhile; a post or notification, which is reported sent, waits for it briefly (500 ms from the
// connection's start, real time).
//
// No write waits: a frame that does not fit the socket waits in the connection's outbox until the
// transport thread can send it. A frame of ours that does not fit the outbox either fails by
// itself (ERROR_NOT_ENOUGH_QUOTA) and leaves the connection with every post reported sent on it.
// What we owe a peer (answers, acknowledgements) is never dropped while its connection lives: a
// peer that lets it pile up past the bound (it does not read) has its own frames left unread
// until it reads, as has one owed an acknowledgement it has not read while those owed to all
// peers together fill their own bound. When every place is taken, a newcomer gets the place of an
// idle connection, else of a peer process that holds several (what it is owed goes on another of
// its connections), else of a connection owed more answers than a sound sender has in flight; with
// none, it is refused with ERROR_NOT_ENOUGH_QUOTA (see README.md). An answer goes out ahead of the
// acknowledgements of posts that wait, and these fill at most half of the socket, so an answer
// given is on the wire as the answering call returns (unless earlier answers fill the socket): a
// peer that answers and ends at once, even with _exit, has given it. When a receiver closes a
// connection of ours as idle to make room for a newcomer, it first stops reading and takes what
// arrived; what never left our outbox goes first on the next connection to that process, made
// again while the process lives and has no room yet. A send of ours that the receiver tells was
// not taken as its connection closed goes again on a new connection; one its connection's end
// leaves unanswered may have run, and fails. This process has one connection to a process at a
// time: a thread that finds it still connecting hands its frames to it as to one not yet taken.
// A connection whose peer has gone (a write to it fails, or a read tells its end) is read to its end
// before it closes: a reply the peer gave before it ended answers its send, and every post it wrote
// arrives.
// A process that ends (exit, not _exit or a signal) first writes what waits in its outboxes as its
// peers make room, for 2 s at most: an answer it gave just before, behind acknowledgements that
// fill the socket of a peer that reads late, still reaches its sender.
//
// A frame holds one message; the data of WM_SETTEXT, WM_GETTEXT and WM_COPYDATA travels inside the
// frame, everything else as numbers. A send waits on the sender's queue like a send to another
// thread, so the waiting sender still handles messages sent to itself.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/export.h"

#include "platform/window/window_core_linux.h"

namespace zr::window_transport {

// The largest data one frame carries (text or WM_COPYDATA bytes).
inline constexpr uint32_t kMaxFrameData = 128 * 1024;

// The frame as it travels: this header, then `size` data bytes.
inline constexpr uint32_t kFrameMagic = 0x5A524D31;  // "ZRM1"
// A post with an id is acknowledged once the receiving thread has taken it from the window's queue
// (or it went with its window), or at once when it is refused: the acknowledgement gives the
// poster's credit back.
// The receiver's first frame on a connection it accepted is a kWelcome: `error` 0 when it took the
// connection, else the reason it refused it (ERROR_NOT_ENOUGH_QUOTA), after which it closes it.
enum class FrameKind : uint32_t { kSend = 1, kNotify = 2, kPost = 3, kReply = 4, kWelcome = 5 };
struct FrameHeader {
  uint32_t magic = kFrameMagic;
  FrameKind kind = FrameKind::kSend;
  uint64_t id = 0;  // a send's number, echoed by its reply
  uint32_t window = 0;
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  int64_t result = 0;
  uint64_t copy_data = 0;  // dwData of WM_COPYDATA
  uint32_t error = 0;      // a reply's error (0: answered)
  uint32_t size = 0;       // data bytes after the header
};
static_assert(sizeof(FrameHeader) == 64, "the frame header has a fixed layout");
// A reply's error telling that the send was not taken (it came as its connection closed to make
// room): it was not run, and its sender may send it again. A send whose connection ends without
// its reply may have been run (its answer went with the connection), so it is not sent again.
inline constexpr uint32_t kReplyNotTaken = 0xE0000001;

// Frames that may wait for room on one connection. Past this, a frame of this process's own
// (send, notification, post) fails by itself and the connection stays with everything already
// reported sent on it. On a peer's connection nothing is dropped: what we owe the peer stays until
// it reads it, and while its outbox is this full the peer's frames are not read, so that a peer
// that does not read cannot have us pile up answers without end.
inline constexpr size_t kMaxOutboxBytes = 8 * (sizeof(FrameHeader) + kMaxFrameData);

// Acknowledgements and refusals of posts that may wait unread in peers' outboxes, over all
// connections. Each connection's own bound would let every place hold about kMaxOutboxBytes of
// them for a peer that posts and never reads, hundreds of mebibytes over all places. Past this,
// a peer's connection on which any of them waits is left unread until its peer reads: a peer
// that reads is slowed only while it lags, and one that never reads adds at most the frame that
// found its socket half full. Acknowledgements of posts already in a queue are still written as
// the posts are taken, for they were reported sent: the queue's bound and, past it, each peer
// process's credit bound them.
inline constexpr size_t kMaxOwedAcknowledgementBytes = 2 * kMaxOutboxBytes;

// Sends and notifications of one peer process that may wait in this process's queues at a time;
// more are answered with ERROR_NOT_ENOUGH_QUOTA, as is one whose data (or the buffer a WM_GETTEXT
// is answered in) does not fit what one peer may hold here (16 MiB), what all peers' sends to its
// receiving thread may hold (64 MiB: a thread that hangs leaves room for sends to the others), or
// what all peers' sends may hold over all threads (256 MiB: however many threads hang, what peers
// hold here stays bounded). Answers a peer leaves unread count against its 16 MiB and the 256 MiB
// until it reads them. A small send to a thread that holds next to nothing of peers' sends (a
// window that pumps) fits past that last bound, within a small reserve per thread: threads that
// hang cannot make a window that answers unreachable.
inline constexpr size_t kMaxSendsPerPeer = 1000;

// What peers' sends and notifications hold in this process's queues, over all peers and threads.
struct HeldForPeers {
  size_t sends = 0;
  size_t bytes = 0;  // their data and answer buffers, with a fixed amount for each send
  size_t owed = 0;   // answers and acknowledgements written for peers that they have not read
  size_t unread = 0;  // peers' connections whose frames are left unread until the peer reads
  size_t places = 0;  // peers' connections taken here
};
ZR_VISIBLE HeldForPeers HeldByPeers();

// Starts this process's listener and transport thread (once); false when it cannot listen, with
// the cause as last error: ERROR_PATH_NOT_FOUND when the user has no runtime folder,
// ERROR_ACCESS_DENIED when the windows' folder there is refused, ERROR_NOT_ENOUGH_MEMORY when the
// process has no descriptor for the listener or its lock. First it removes what processes that have
// ended left in the folder, and takes the lock that tells its own peers it lives.
bool EnsureListening();

// Sends a message to a window of another process. On success the pending send is registered and
// the caller waits for its state to leave kQueued/kRunning (a refused connection fails it with
// ERROR_NOT_ENOUGH_QUOTA); false (last error set, as for PostRemote) when the process cannot be
// reached, has not answered a connection in time, the frame does not fit the connection's outbox,
// or the data is too large. `send->data` holds the bytes to carry.
bool SendRemote(const window_core::RemoteWindow& target,
                const std::shared_ptr<window_core::PendingSend>& send);

// Posts a message to a window of another process without waiting for it: true once the frame is
// handed to the connection. The peer acknowledges each post once its thread has taken it; at most
// kMaxPostsInFlight posts to one thread of the process go unacknowledged (a stopped process, or a
// thread that hangs), and a post past that fails at once with ERROR_NOT_ENOUGH_QUOTA and is never
// sent; the process's other threads keep credits of their own. A post within the credit is taken
// by the receiver even when the window's queue is full, so a post reported sent arrives while its
// window lives. The credit a receiver gives past a full queue is the posting process's, over all its
// connections. False with ERROR_NOT_ENOUGH_QUOTA also when the frame does not fit the connection's
// outbox, the receiver refused the connection or closed each new one before the frame went (no
// room), ERROR_TIMEOUT when a new connection
// was not answered in time (500 ms; after that at once, with no new connection, until the process
// answers it), ERROR_INVALID_WINDOW_HANDLE when the process cannot be reached.
inline constexpr size_t kMaxPostsInFlight = 1000;
bool PostRemote(const window_core::RemoteWindow& target, const Message& message);

// Starts the connection to the process of `target` when there is none, without waiting for it to
// be taken: a broadcast reaches every process first, so that the waits for their welcomes run side
// by side rather than one after another.
void Reach(const window_core::RemoteWindow& target);

// Forgets a pending send whose sender gave up (time-out); a late reply is dropped. Core lock held.
void ForgetLocked(const std::shared_ptr<window_core::PendingSend>& send);

// A thread that waits (for an answer, or in its message loop) reads the connections that carry its
// own messages itself: those its last sends went on, and those on which its windows were last sent
// to. An answer, or a send for it, then wakes it straight from the socket, as a socket wakes a
// program that reads it, rather than through the transport thread, whose hand-off costs another
// wait for a processor on a busy machine. Frames for other threads are taken and handed on as the
// transport thread does. A wait that ends because a frame for the thread came keeps its
// connections from the transport thread for a few milliseconds more, as the thread is about to
// wait again: the next answer or send for it, if it comes before then, wakes it alone. Waits as
// WaitFor on `me`'s condition (core lock held in `lock`, `me` the calling thread's queue) and
// gives its result; nothing (without waiting) when the thread has no such connection, or a test
// holds the transport's reading (see events_step.h).
std::optional<bool> WaitReadingLocked(std::unique_lock<std::mutex>& lock, window_core::ThreadQueue& me,
                                      uint32_t milliseconds, const std::function<bool()>& ready);

}  // namespace zr::window_transport
