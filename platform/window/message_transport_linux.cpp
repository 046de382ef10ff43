#include "platform/window/message_transport_linux.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/socket_folder.h"
#include "platform/window/closing_step.h"
#include "platform/window/events_step.h"
#include "platform/window/held_bounds.h"
#include "platform/window/listening_step.h"
#include "platform/window/process_identity_linux.h"
#include "platform/window/welcome_step.h"

namespace zr::window_transport {
namespace {

using window_core::PendingSend;

constexpr size_t kMaxFrame = sizeof(FrameHeader) + kMaxFrameData;
// How long a post or notification waits for the receiver to take a new connection: the receiver's
// transport thread answers as it takes it, so this bounds only how late another process is
// scheduled (real time, not the platform clock, which a test may speed up). A send waits for the
// welcome as for its reply, within its own time-out. The wait runs from the connection's start, so
// a broadcast that starts its connections first waits about once, not once per process.
constexpr auto kWelcomeWait = std::chrono::milliseconds(500);
// How many welcome waits a message waits at most for a connect another thread of ours has under
// way, which a busy machine may leave unscheduled for seconds.
constexpr int kConnectingWaits = 10;
// Connections one peer process may hold to this one (it needs one), and all peers together, so
// that peers cannot take every descriptor of the process. A peer's second and later connections
// may only fill the shared room up to kMaxExtraConnections, so that room is kept for a process
// that has none yet; when 64 processes with one connection each have filled that too, a connection
// makes way for the newcomer (see CloseIdlestLocked): the one idle longest; else one of a process
// that holds several, whose answers go on one of its others; else one owed more answers than
// kMaxAnswersInFlight. How long a peer has left its answers unread never decides: a sound
// sender's reading thread may wait seconds for a processor on a busy machine, and closed, its
// connection would lose the answers to questions already handled.
constexpr size_t kMaxConnectionsPerPeer = 8;
constexpr size_t kMaxIncomingConnections = 256;
constexpr size_t kMaxExtraConnections = 192;
// Answers a sound sender can leave unread on its connection: each of its threads waits for the
// answer of its send before it sends again (a send it handles while it waits may nest one more),
// so it has about one in flight per thread that sends here. A peer owed more in its outbox sends
// without reading; when every place is held and no other can make way, it gives its place up.
constexpr size_t kMaxAnswersInFlight = 64;
// Data of one peer's sends that may wait in this process's queues (the buffer a WM_GETTEXT is
// answered in included), of all peers' sends waiting for one thread of this process, and of all
// peers' sends over all threads, each send counted with kHeldPerSend for its own record. Peers that
// pile sends up at a thread that hangs fill only that thread's part, which leaves room for sends to
// the other threads; however many peers come and however many threads hang, what all of them hold
// here stays within the last bound. (A test build may lower the last two, see held_bounds.h.)
constexpr size_t kMaxQueuedBytesPerPeer = 16u << 20;
constexpr size_t kMaxQueuedBytesPerThread = 64u << 20;
constexpr size_t kMaxQueuedBytesOverall = 256u << 20;
constexpr size_t kHeldPerSend = 256;
// Threads that hang may fill the bound over all threads between them. A small send (a WM_NULL, a
// short text or WM_COPYDATA) to a thread that holds next to nothing of peers' sends, as one that
// pumps does, still fits past that bound, so that a window that answers stays reachable; what
// passes the bound this way is at most kThreadReserve for each thread of this process.
constexpr size_t kSmallSend = kHeldPerSend + 4096;
constexpr size_t kThreadReserve = 16 * kSmallSend;
// Frames read from one connection before the transport thread turns to the others.
constexpr size_t kMaxFramesPerWake = 64;
// How long the listener rests when the process has no descriptor left for a new connection.
constexpr int kListenerRestMs = 100;
// Connections the kernel keeps waiting for the listener; events taken from epoll at a time.
constexpr int kListenBacklog = 64;
constexpr int kEventsPerWait = 32;
// How long a process that ends waits for its peers to take what still waits in its outboxes: an
// answer it gave just before (behind acknowledgements that filled the socket of a peer that reads
// late, as on a busy machine) and posts it reported sent still reach them. A peer that does not
// read holds the end this long at most. Real time, as the welcome's wait.
constexpr auto kExitFlushWait = std::chrono::seconds(2);
// How long a thread whose wait on its own connections ended (a frame for it came) keeps them from
// the transport thread: it is about to wait again (for the next answer, or in its message loop),
// and the next frame for it then wakes it alone. A frame for another thread, or for this one while
// it does not come back to wait, is read by the transport thread once this has passed.
constexpr auto kKeepReading = std::chrono::milliseconds(10);

// Everything below is guarded by the core lock, except the descriptors' own calls.
struct Connection {
  int fd = -1;
  uint64_t serial = 0;  // the connection's key, in the map and in epoll (a closed fd's number comes back)
  bool outgoing = false;
  bool closed = false;
  uint32_t watched = 0;  // the events epoll watches for it
  // A write failed: its peer has gone or stopped reading. Nothing more is written on it, and what
  // the peer wrote before is still taken before it closes (see EndLocked).
  bool ending = false;
  // Its reading side is shut and what its peer wrote is being taken before it closes: a send taken
  // now is not run, as its answer could not reach the peer, which takes the end for its failure.
  bool closing = false;
  // An outgoing connection carries nothing until the receiver has taken it (its welcome): frames
  // handed to it meanwhile, while its connect is under way too, wait in the outbox.
  // `welcome_error` is the reason it ended unwelcomed (the receiver refused it, or could not be
  // reached: ERROR_NOT_ENOUGH_QUOTA, ERROR_TIMEOUT, ERROR_INVALID_WINDOW_HANDLE).
  bool welcomed = true;
  uint32_t welcome_error = 0;
  // One of ours is listed before its connect (see ConnectionTo): until the connecting thread has
  // connected it and watches it, no welcome can be read, and the receiver's wait is not counted.
  // `started` is when it was listed, then when its thread began to watch it, from which the
  // welcome is waited for.
  bool connecting = false;
  std::chrono::steady_clock::time_point started;
  // Its receiver did not answer in time (stopped, or not scheduled): until it does, a new message
  // to that process fails at once instead of waiting for a welcome again; once it answers, the
  // connection goes unless a send still waits on it, and the next message connects anew.
  bool unanswered = false;
  uint64_t last_used = 0;  // when it was taken or a frame last came in (a count of both), for the idle choice
  // The thread of this process whose messages it last carried (its sends, or sends to its
  // windows), which reads it itself while it waits (see WaitReadingLocked); and how many threads
  // read it so now, while the transport thread leaves its frames to them.
  uint32_t reader_thread = 0;
  int readers = 0;
  // A thread read it while it waited, and its wait ended at `kept_since` because a frame for it
  // came: the transport thread leaves it alone for kKeepReading more (see kKeepReading), so that
  // a frame that comes before the thread waits again does not wake the transport thread as well.
  bool kept = false;
  std::chrono::steady_clock::time_point kept_since;
  uint32_t pid = 0;            // the peer process (both ways)
  uint64_t process_start = 0;  // with pid and process_token, the process of an outgoing connection
  uint64_t process_token = 0;
  // Frames not yet taken by the socket, oldest first. On a peer's connection the last `acks` of
  // them acknowledge posts, and answers to sends go ahead of them: an answer is not held up by
  // acknowledgements the peer has yet to read (see FlushLocked).
  std::deque<std::vector<uint8_t>> outbox;
  size_t outbox_bytes = 0;
  size_t acks = 0;
  int send_buffer = 0;  // a peer's connection's send buffer, in the kernel's count
  // A peer's connection that closed to make room gave what it held for its peer to this one, of
  // the same peer process: answers and acknowledgements still to come are written there.
  std::weak_ptr<Connection> carried_to;
  // Connections that closed and gave what they held to this one: kept while it lives, as the
  // sends and posts still queued here find their writer through them (see WriterForLocked).
  std::vector<std::shared_ptr<Connection>> carried_from;
  // Sends of this process waiting for their replies on this connection, and posts for their
  // acknowledgements.
  std::unordered_map<uint64_t, std::shared_ptr<PendingSend>> waiting;
  // Posts sent on this connection and not yet acknowledged, per receiving thread: the poster's
  // credit with each thread of the peer, as each thread's queue has its own limit.
  std::unordered_map<uint32_t, size_t> posts_in_flight;
  // Posts the peer sent on this (incoming) connection that wait in this process's queues, per
  // receiving thread (what makes it busy; the credit is the peer process's), and its sends and
  // notifications waiting there.
  std::unordered_map<uint32_t, size_t> posts_queued;
  size_t sends_queued = 0;
  ~Connection() {
    if (fd >= 0)
      close(fd);
  }
};

// Keys of peers whose process is not known, one per connection: above every process id (at most
// 2^22 on Linux).
constexpr uint32_t kUnknownPeerKeys = 0x80000000u;

struct Transport {
  int epoll = -1;
  int listener = -1;
  // Fires when kept connections are due back to the transport thread (see kKeepReading).
  int keep_timer = -1;
  bool keep_timer_armed = false;
  uint64_t next_id = 1;
  uint64_t next_serial = 1;
  uint32_t next_unknown_peer = 0;  // see AcceptOne
  uint64_t uses = 0;               // connections taken and frames come in, counted
  // Keyed by serial.
  std::unordered_map<uint64_t, std::shared_ptr<Connection>> connections;
  // Outgoing connections per process.
  std::map<process_identity::ProcessIdentity, std::shared_ptr<Connection>> outgoing;
  // Frames of ours left in the outbox of an outgoing connection that ended, per process, with
  // what waits for their answers: never written, so nothing of them was taken, and the next
  // connection to that process sends them first (a post reported sent arrives even when the
  // receiver closed the connection as idle while the frames waited).
  std::map<process_identity::ProcessIdentity, std::shared_ptr<Connection>> leftovers;
  // Told when an outgoing connection was taken or ended before it was.
  std::condition_variable welcomes;
  // What each peer process has here, over all its connections: the quota is the process's, so
  // more connections buy it nothing.
  struct PeerUse {
    size_t connections = 0;
    size_t sends = 0;  // sends and notifications waiting in this process's queues
    size_t bytes = 0;  // what they hold
    // What waits in the outboxes of its connections, unread: answers and acknowledgements it
    // counts against its quota until it reads them (see AddToOutboxLocked).
    size_t owed = 0;
    // Posts waiting in this process's queues, per receiving thread: the credit that lets them past
    // a full queue is the process's, so a new connection starts from what its posts still hold.
    std::unordered_map<uint32_t, size_t> posts;
  };
  std::unordered_map<uint32_t, PeerUse> peers;
  size_t incoming = 0;
  size_t held_sends = 0;  // over all peers
  size_t held_bytes = 0;
  size_t owed_bytes = 0;  // what waits unread in peers' outboxes, over all peers
  // Acknowledgements and refusals of posts waiting in peers' outboxes, over all peers; and whether
  // they have filled their bound (kMaxOwedAcknowledgementBytes), until they are down to half of it.
  size_t owed_acks = 0;
  bool acks_full = false;
  // What peers' sends hold here per receiving thread (by thread id), over all peers.
  std::unordered_map<uint32_t, size_t> held_bytes_for;
};

Transport& transport() {
  static Transport* instance = new Transport;  // lives as long as the process
  return *instance;
}

// The process an outgoing connection goes to.
process_identity::ProcessIdentity ProcessOf(const Connection& connection) {
  return {connection.pid, connection.process_start, connection.process_token};
}

// Only peers of the same user are served, and served by. What listens on a process's socket is that
// process: the name is its alone, in a folder only the user enters. Its id is not asked: in another
// PID namespace it has another number here, or none.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// Changes what a connection's outbox holds (core lock held). What waits for a peer counts against
// its quota and the bound over all peers as its sends did: a send's hold is given back once it is
// answered, and an answer the peer leaves unread must not make room for more of its sends, or a
// peer that does not read would have us keep the answers of its quota once per connection, and
// peers together far past the bound over all peers.
void AddToOutboxLocked(Connection& connection, ptrdiff_t bytes) {
  connection.outbox_bytes += bytes;
  if (connection.outgoing)
    return;
  transport().peers[connection.pid].owed += bytes;
  transport().owed_bytes += bytes;
}

// A peer's connection whose outbox is full of what we owe it (it does not read, or not yet), or
// holds an acknowledgement while those of all peers have filled their bound: its frames are left
// unread until it has read enough to bring the outbox under its bound (or to empty it of
// acknowledgements), so that what it makes us write stays bounded by what it already has here, and
// what peers that never read have us write stays bounded over all connections, however many they
// hold. Its end is still seen (the transport thread reads a connection whose peer has gone to its
// end whatever it is owed).
bool Slowed(const Connection& connection) {
  return !connection.outgoing && !connection.ending &&
         (connection.outbox_bytes >= kMaxOutboxBytes || (transport().acks_full && connection.acks != 0));
}

// Brings what epoll watches for a connection in line with its state (core lock held).
void WatchLocked(Connection& connection) {
  if (Slowed(connection) || connection.ending)
    connection.kept = false;  // read again by the transport thread as soon as it may be
  const bool read_elsewhere = connection.readers > 0 || connection.kept;
  uint32_t events = EPOLLRDHUP | (Slowed(connection) || read_elsewhere ? 0u : EPOLLIN);
  // An outbox waits for the welcome, not for room, before the connection is taken.
  if (connection.welcomed && !connection.ending && !connection.outbox.empty())
    events |= EPOLLOUT;
  if (events == connection.watched)
    return;
  connection.watched = events;
  epoll_event event{};
  event.events = events;
  event.data.u64 = connection.serial;
  epoll_ctl(transport().epoll, EPOLL_CTL_MOD, connection.fd, &event);
}

// Sets how many acknowledgements wait at the end of a connection's outbox (core lock held). When
// those of all peers fill their bound, or come down to half of it, every peer's connection is
// watched anew, as what leaves one unread has changed for all (see Slowed); the half keeps that
// from happening at every frame about the bound.
void SetAcknowledgementsLocked(Connection& connection, size_t acks) {
  Transport& t = transport();
  if (!connection.outgoing)
    t.owed_acks = t.owed_acks - connection.acks + acks;
  connection.acks = acks;
  const size_t owed = t.owed_acks * sizeof(FrameHeader);
  const bool full =
      t.acks_full ? owed > kMaxOwedAcknowledgementBytes / 2 : owed >= kMaxOwedAcknowledgementBytes;
  if (full == t.acks_full)
    return;
  t.acks_full = full;
  for (const auto& [serial, other] : t.connections) {
    if (!other->outgoing && !other->closed)
      WatchLocked(*other);
  }
}

// Sets the timer that gives kept connections back `after` from now; a zero `after` disarms it.
void ArmKeepTimerLocked(std::chrono::steady_clock::duration after) {
  Transport& t = transport();
  itimerspec when{};
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(after).count();
  when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  t.keep_timer_armed = nanoseconds > 0 && timerfd_settime(t.keep_timer, 0, &when, nullptr) == 0;
}

// Gives the transport thread back the kept connections that no thread reads now and whose keeping
// has run out (every one with `all`: a test holds the transport's reading), and sets the timer for
// the next; when the timer cannot be set, every one goes back now (core lock held).
void ReturnKeptLocked(bool all) {
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point next = std::chrono::steady_clock::time_point::max();
  for (const auto& [serial, connection] : transport().connections) {
    if (!connection->kept || connection->readers > 0)
      continue;  // a thread that waits on it keeps it again as its wait ends
    if (all || connection->kept_since + kKeepReading <= now) {
      connection->kept = false;
      WatchLocked(*connection);
    } else {
      next = std::min(next, connection->kept_since + kKeepReading);
    }
  }
  if (next == std::chrono::steady_clock::time_point::max()) {
    ArmKeepTimerLocked(std::chrono::steady_clock::duration::zero());
    return;
  }
  ArmKeepTimerLocked(std::max<std::chrono::steady_clock::duration>(next - now, std::chrono::microseconds(1)));
  if (!transport().keep_timer_armed)
    ReturnKeptLocked(true);
}

// Fails what waits on a connection for its answer.
void FailWaitingLocked(Connection& connection, uint32_t error = ERROR_INVALID_WINDOW_HANDLE) {
  for (auto& [id, send] : connection.waiting) {
    if (send->state == PendingSend::State::kQueued || send->state == PendingSend::State::kRunning) {
      send->state = PendingSend::State::kFailed;
      send->error = error;
      if (send->sender)
        window_core::NotifyLocked(*send->sender);
    }
  }
  connection.waiting.clear();
}

void ForgetIdlePeerLocked(uint32_t pid) {
  Transport& t = transport();
  const auto it = t.peers.find(pid);
  if (it != t.peers.end() && it->second.connections == 0 && it->second.sends == 0 && it->second.posts.empty())
    t.peers.erase(it);
}

void Reroute(process_identity::ProcessIdentity key);

// Keeps what a closed outgoing connection never wrote (see Transport::leftovers) and has a thread
// make the next connection, unless a message to the process makes one first.
void KeepLeftoversLocked(Connection& connection) {
  Transport& t = transport();
  const process_identity::ProcessIdentity key = ProcessOf(connection);
  std::shared_ptr<Connection>& kept = t.leftovers[key];
  const bool rerouting = kept != nullptr;
  if (!kept) {
    kept = std::make_shared<Connection>();  // holds no descriptor, only frames
    kept->outgoing = true;
    kept->pid = connection.pid;
    kept->process_start = connection.process_start;
    kept->process_token = connection.process_token;
  }
  for (std::vector<uint8_t>& frame : connection.outbox) {
    FrameHeader header;
    std::memcpy(&header, frame.data(), sizeof(header));
    if (const auto it = connection.waiting.find(header.id);
        header.id != 0 && it != connection.waiting.end()) {
      if (it->second->post)
        ++kept->posts_in_flight[it->second->credit_thread];
      kept->waiting[header.id] = it->second;
      connection.waiting.erase(it);
    }
    kept->outbox_bytes += frame.size();
    kept->outbox.push_back(std::move(frame));
  }
  if (!rerouting)
    std::thread(Reroute, key).detach();
}

// Takes the frames a closed connection to the same process left (core lock held): they go first,
// before what was handed to this one while it waited for its welcome.
void AdoptLeftoversLocked(Connection& connection) {
  Transport& t = transport();
  const auto it = t.leftovers.find(ProcessOf(connection));
  if (it == t.leftovers.end())
    return;
  const std::shared_ptr<Connection> kept = it->second;
  t.leftovers.erase(it);
  for (auto& [id, waiting] : kept->waiting)
    connection.waiting[id] = waiting;
  for (const auto& [thread, count] : kept->posts_in_flight)
    connection.posts_in_flight[thread] += count;
  connection.outbox_bytes += kept->outbox_bytes;
  for (auto frame = kept->outbox.rbegin(); frame != kept->outbox.rend(); ++frame)
    connection.outbox.push_front(std::move(*frame));
}

// Frames left for a process that cannot be reached again: sends waiting for them fail.
void DropLeftoversLocked(process_identity::ProcessIdentity key) {
  Transport& t = transport();
  const auto it = t.leftovers.find(key);
  if (it == t.leftovers.end())
    return;
  const std::shared_ptr<Connection> kept = it->second;
  t.leftovers.erase(it);
  FailWaitingLocked(*kept);
}

std::shared_ptr<Connection> SiblingOfLocked(const Connection& connection);
void CarryLocked(const std::shared_ptr<Connection>& from, const std::shared_ptr<Connection>& to);

void CloseLocked(const std::shared_ptr<Connection>& connection) {
  Transport& t = transport();
  if (connection->closed)
    return;
  // A peer's connection closing to make room hands what it owes to another of its peer's process
  // here, whoever closes it: the read that finds its end, after the last frame its peer wrote, does.
  if (connection->closing && !connection->outgoing) {
    if (const std::shared_ptr<Connection> sibling = SiblingOfLocked(*connection))
      CarryLocked(connection, sibling);
  }
  connection->closed = true;
  epoll_ctl(t.epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
  shutdown(connection->fd, SHUT_RDWR);
  // Before its welcome an outbox holds only sends, whose senders wait and learn the end.
  if (connection->outgoing && connection->welcomed && !connection->outbox.empty())
    KeepLeftoversLocked(*connection);
  // A send of ours still unanswered as the connection ends may have been run: a receiver that
  // closes a connection to make room may have run it and dropped its answer with the connection.
  // It fails, and never goes again to run twice; only a send the receiver told it did not take
  // does (see kReplyNotTaken).
  FailWaitingLocked(*connection);
  connection->outbox.clear();
  AddToOutboxLocked(*connection, -static_cast<ptrdiff_t>(connection->outbox_bytes));
  t.connections.erase(connection->serial);
  SetAcknowledgementsLocked(*connection, 0);
  if (connection->outgoing) {
    // Only this connection's own entry: another connection to the process may be the one there.
    if (const auto it = t.outgoing.find(ProcessOf(*connection));
        it != t.outgoing.end() && it->second == connection)
      t.outgoing.erase(it);
    if (!connection->welcomed)
      t.welcomes.notify_all();
  } else {
    --t.incoming;
    --t.peers[connection->pid].connections;
    ForgetIdlePeerLocked(connection->pid);
  }
}

// Whether the socket of a peer's connection has room for an acknowledgement beside an answer:
// acknowledgements fill at most half of it, so that an answer given next always finds the room it
// needs (a write is taken while the socket holds less than its buffer, whatever its size). A peer
// that answers a send and ends at once (with _exit, say) has then put the answer on the wire,
// however many acknowledgements it owes.
bool RoomForAnAcknowledgement(const Connection& connection) {
  int queued = 0;
  return ioctl(connection.fd, SIOCOUTQ, &queued) == 0 && queued < connection.send_buffer / 2;
}

// Sends what waits in the outbox until the socket is full (acknowledgements: half full, see
// RoomForAnAcknowledgement); false when the connection failed. EPIPE is the peer having stopped
// reading this connection: what is left was not taken.
bool FlushLocked(Connection& connection) {
  if (!connection.welcomed || connection.ending)
    return true;  // nothing is written before the receiver has taken the connection, or once it failed
  while (!connection.outbox.empty()) {
    const bool ack = connection.outbox.size() == connection.acks;
    if (ack && !RoomForAnAcknowledgement(connection))
      break;  // written once the peer has read (the socket is writable again well below half)
    const std::vector<uint8_t>& frame = connection.outbox.front();
    const ssize_t sent = send(connection.fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR))
      break;
    if (sent != static_cast<ssize_t>(frame.size()))
      return false;
    AddToOutboxLocked(connection, -static_cast<ptrdiff_t>(frame.size()));
    connection.outbox.pop_front();
    if (ack)
      SetAcknowledgementsLocked(connection, connection.acks - 1);
  }
  return true;
}

void EndLocked(const std::shared_ptr<Connection>& connection);

// Hands one frame to the connection without waiting: to the socket when it has room, to the
// outbox otherwise. ERROR_SUCCESS once handed over. A frame that does not fit the outbox fails by
// itself with ERROR_NOT_ENOUGH_QUOTA on a connection of ours, whose outbox may hold posts reported
// sent. On a peer's connection every answer and acknowledgement is kept until the peer reads it:
// the sends it answers were bounded as they came (kMaxSendsPerPeer, kMaxQueuedBytesPerPeer), and
// a full outbox stops the reading of the peer's frames (see Slowed), so nothing owed to a peer
// that lives is dropped. On a peer's connection an answer goes ahead of the acknowledgements
// (`ack`) that wait. A connection that failed is ended (see EndLocked):
// ERROR_INVALID_WINDOW_HANDLE.
uint32_t QueueFrameLocked(const std::shared_ptr<Connection>& connection, const FrameHeader& header,
                          const void* data, bool ack) {
  if (connection->closed || connection->ending)
    return ERROR_INVALID_WINDOW_HANDLE;
  const size_t size = sizeof(header) + header.size;
  if (connection->outgoing && !connection->outbox.empty() &&
      connection->outbox_bytes + size > kMaxOutboxBytes)
    return ERROR_NOT_ENOUGH_QUOTA;
  std::vector<uint8_t> frame(size);
  std::memcpy(frame.data(), &header, sizeof(header));
  if (header.size)
    std::memcpy(frame.data() + sizeof(header), data, header.size);
  AddToOutboxLocked(*connection, static_cast<ptrdiff_t>(frame.size()));
  if (ack) {
    connection->outbox.push_back(std::move(frame));
    SetAcknowledgementsLocked(*connection, connection->acks + 1);
  } else {
    connection->outbox.insert(connection->outbox.end() - static_cast<ptrdiff_t>(connection->acks),
                              std::move(frame));
  }
  if (!FlushLocked(*connection)) {
    // This frame was not written (a frame of ours is last); the caller decides what becomes of
    // it, and what waits before it is kept for the next connection. A peer's connection drops
    // its outbox as it ends.
    if (connection->outgoing) {
      AddToOutboxLocked(*connection, -static_cast<ptrdiff_t>(connection->outbox.back().size()));
      connection->outbox.pop_back();
    }
    EndLocked(connection);
    return ERROR_INVALID_WINDOW_HANDLE;
  }
  WatchLocked(*connection);
  return ERROR_SUCCESS;
}

// The connection that writes what is owed to the peer of `connection`: itself, or the one of the
// same peer process that took over for it when it closed to make room (core lock held).
std::shared_ptr<Connection> WriterForLocked(std::shared_ptr<Connection> connection) {
  while (connection && connection->closed) {
    std::shared_ptr<Connection> next = connection->carried_to.lock();
    if (!next)
      break;
    connection = std::move(next);
  }
  return connection;
}

// Lets go of the connections that gave `connection` what they held once nothing of theirs waits
// here any more: all that was queued through them is counted on it (core lock held).
void ForgetCarriedLocked(Connection& connection) {
  if (connection.sends_queued == 0 && connection.posts_queued.empty())
    connection.carried_from.clear();
}

// What a post of another process carries while it waits in a queue here. Released (core lock
// held) once the message has left the queue, taken or gone with its window or thread: that
// acknowledges the post, which gives its sender's credit back; until then the post counts against
// its peer process's credit with the thread, over all the process's connections.
std::shared_ptr<void> ReceiptLocked(const std::shared_ptr<Connection>& connection, uint64_t id,
                                    uint32_t thread) {
  ++connection->posts_queued[thread];
  const uint32_t pid = connection->pid;
  ++transport().peers[pid].posts[thread];
  std::weak_ptr<Connection> weak = connection;
  return std::shared_ptr<void>(new char(0), [weak, id, pid, thread](char* token) {
    delete token;
    Transport::PeerUse& use = transport().peers[pid];
    if (--use.posts[thread] == 0)
      use.posts.erase(thread);
    ForgetIdlePeerLocked(pid);
    const std::shared_ptr<Connection> back = WriterForLocked(weak.lock());
    if (!back)
      return;
    if (--back->posts_queued[thread] == 0)
      back->posts_queued.erase(thread);
    ForgetCarriedLocked(*back);
    if (id == 0 || back->closed)
      return;  // a peer that asked for no acknowledgement, or has gone
    FrameHeader ack;
    ack.kind = FrameKind::kReply;
    ack.id = id;
    QueueFrameLocked(back, ack, nullptr, true);
  });
}

// Where the transport thread, while it reads frames, gathers the threads to wake once the core
// lock is released (see ReadFrames); null elsewhere, where a thread is woken at once.
thread_local std::vector<std::shared_ptr<window_core::ThreadQueue>>* t_wakes = nullptr;
// The queue of a thread that reads its own connections while it waits (see WaitReadingLocked):
// what it reads for itself it sees as it looks again, without a wake.
thread_local const window_core::ThreadQueue* t_reading_for = nullptr;

// Tells a thread its queue changed (core lock held).
void WakeLocked(const std::shared_ptr<window_core::ThreadQueue>& queue) {
  if (!t_wakes) {
    window_core::NotifyLocked(*queue);
    return;
  }
  ++queue->changes;
  t_wakes->push_back(queue);
}

// A message from another process for a window of this one.
void DeliverLocked(const std::shared_ptr<Connection>& connection, const FrameHeader& header,
                   const uint8_t* data) {
  const std::shared_ptr<window_core::WindowObject> window = window_core::FindLocked(header.window);
  const bool alive = window && window->queue && !window->queue->ended;
  const Message message{header.window, header.message, header.wparam, header.lparam, 0, {}};
  const uint32_t thread = alive ? window->queue->thread_id : 0;
  if (header.kind == FrameKind::kPost) {
    uint32_t error =
        alive ? window_core::AcceptFromAnotherProcess(window->class_name, window->application_class, message,
                                                      window_core::Crossing::kPost)
              : ERROR_INVALID_WINDOW_HANDLE;
    // A post within its sender's credit with the receiving thread was reported sent, so it is
    // taken even by a full queue: the credit bounds what one peer process adds to one thread,
    // over all its connections. Past the credit (a peer that ignores it) the queue's own bound
    // holds.
    const Transport::PeerUse& use = transport().peers[connection->pid];
    const auto queued = use.posts.find(thread);
    const bool within_credit = queued == use.posts.end() || queued->second < kMaxPostsInFlight;
    if (error == ERROR_SUCCESS && window->queue->posted.size() >= window_core::kMaxPostedMessages &&
        !within_credit)
      error = ERROR_NOT_ENOUGH_QUOTA;
    if (error == ERROR_SUCCESS)
      error = window_core::PostLocked(*window->queue, message, ReceiptLocked(connection, header.id, thread),
                                      true);
    if (error != ERROR_SUCCESS && header.id != 0) {
      FrameHeader reply;
      reply.kind = FrameKind::kReply;
      reply.id = header.id;
      reply.error = error;
      QueueFrameLocked(connection, reply, nullptr, true);
    }
    return;
  }
  FrameHeader reply;
  reply.kind = FrameKind::kReply;
  reply.id = header.id;
  const bool notify = header.kind == FrameKind::kNotify;
  // A send that comes on a connection closing to make room is not run: its answer could miss the
  // peer. It is answered "not taken" on this connection straight away, ahead of its end (what waits
  // in the outbox may go on another connection of the peer): the peer sends it again on a
  // connection of its own. A peer that sees the end without that answer cannot tell the send was
  // not run, and does not send it again. Answered "invalid", it failed for a window that lives.
  // A socket full of answers its peer has not read yet takes nothing more: the reply then goes
  // first in the outbox, which the peer's other connection carries on (see CarryLocked).
  if (connection->closing && !notify) {
    reply.error = kReplyNotTaken;
    if (send(connection->fd, &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof(reply)) {
      std::vector<uint8_t> frame(sizeof(reply));
      std::memcpy(frame.data(), &reply, sizeof(reply));
      connection->outbox.insert(connection->outbox.begin(), std::move(frame));
      AddToOutboxLocked(*connection, static_cast<ptrdiff_t>(sizeof(reply)));
    }
    return;
  }
  const uint32_t pid = connection->pid;
  Transport& t = transport();
  Transport::PeerUse& use = t.peers[pid];
  const bool over_count = use.sends >= kMaxSendsPerPeer;
  reply.error = !alive ? ERROR_INVALID_WINDOW_HANDLE
                : over_count
                    ? ERROR_NOT_ENOUGH_QUOTA
                    : window_core::AcceptFromAnotherProcess(window->class_name, window->application_class,
                                                            message, window_core::Crossing::kSend);
  // What the send will hold here, judged before anything is made for it: its data (padded by a
  // few bytes), or the buffer it is answered in.
  const size_t expected =
      kHeldPerSend + (header.message == WM_GETTEXT
                          ? static_cast<size_t>(std::min<uint64_t>(header.wparam, kMaxFrameData / 2)) * 2 + 2
                          : header.size + 16);
  const auto held_for_thread = t.held_bytes_for.find(thread);
  const size_t thread_holds = held_for_thread == t.held_bytes_for.end() ? 0 : held_for_thread->second;
  const HeldBounds bounds = HeldBoundsOr({kMaxQueuedBytesPerThread, kMaxQueuedBytesOverall});
  const bool within_overall = t.held_bytes + t.owed_bytes + expected <= bounds.overall ||
                              (expected <= kSmallSend && thread_holds + expected <= kThreadReserve);
  if (reply.error == ERROR_SUCCESS && (use.bytes + use.owed + expected > kMaxQueuedBytesPerPeer ||
                                       thread_holds + expected > bounds.per_thread || !within_overall))
    reply.error = ERROR_NOT_ENOUGH_QUOTA;
  auto send = std::make_shared<PendingSend>();
  if (reply.error == ERROR_SUCCESS) {
    send->message = message;
    send->notify = notify;
    send->data.assign(data, data + header.size);
    send->copy_data.data = header.copy_data;
    if (!window_core::PointAtCopy(*send))
      reply.error = ERROR_MESSAGE_SYNC_ONLY;
  }
  const size_t held = kHeldPerSend + send->data.size();
  if (reply.error != ERROR_SUCCESS) {
    if (!notify)
      QueueFrameLocked(connection, reply, nullptr, false);
    return;
  }
  ++use.sends;
  use.bytes += held;
  ++t.held_sends;
  t.held_bytes += held;
  t.held_bytes_for[thread] += held;
  ++connection->sends_queued;
  connection->reader_thread = thread;
  std::weak_ptr<Connection> weak = connection;
  // Called once with the core lock held, when the send was handled or its window went.
  send->on_done = [weak, reply, notify, pid, thread, held](const PendingSend& done) mutable {
    Transport& t = transport();
    Transport::PeerUse& use = t.peers[pid];
    --use.sends;
    use.bytes -= held;
    --t.held_sends;
    t.held_bytes -= held;
    if ((t.held_bytes_for[thread] -= held) == 0)
      t.held_bytes_for.erase(thread);
    ForgetIdlePeerLocked(pid);
    const std::shared_ptr<Connection> back = WriterForLocked(weak.lock());
    if (back) {
      --back->sends_queued;
      ForgetCarriedLocked(*back);
    }
    if (!back || back->closed || notify)
      return;
    reply.result = done.result;
    reply.error = done.state == PendingSend::State::kDone ? 0 : done.error;
    std::vector<uint8_t> text = window_core::ReplyData(done);
    reply.size = static_cast<uint32_t>(text.size());
    QueueFrameLocked(back, reply, text.data(), false);
  };
  window->queue->sent.push_back(std::move(send));
  WakeLocked(window->queue);
}

// A reply's error as this side takes it: one of the causes a receiver of ours answers with (see
// DeliverLocked), and any other a peer makes up, ERROR_TIMEOUT say, which a sender would take for
// its own wait running out, is only "not handled".
uint32_t ReplyError(uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_WINDOW_HANDLE:
    case ERROR_MESSAGE_SYNC_ONLY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return error;
    default:
      return ERROR_INVALID_WINDOW_HANDLE;
  }
}

void ReplyArrivedLocked(Connection& connection, const FrameHeader& header, const uint8_t* data) {
  const auto it = connection.waiting.find(header.id);
  if (it == connection.waiting.end())
    return;  // the sender gave up
  std::shared_ptr<PendingSend> send = it->second;
  connection.waiting.erase(it);
  if (header.error == kReplyNotTaken && !send->post) {
    // Not run: it may go again on a new connection, which its receiver takes or refuses for want
    // of room.
    if (send->state == PendingSend::State::kQueued || send->state == PendingSend::State::kRunning) {
      send->state = PendingSend::State::kFailed;
      send->error = ERROR_NOT_ENOUGH_QUOTA;
      send->again = true;
      if (send->sender)
        WakeLocked(send->sender);
    }
    return;
  }
  const uint32_t error = ReplyError(header.error);
  if (send->post) {
    // A post's acknowledgement gives its credit back. Nobody waits for it; a window that has gone
    // is forgotten, so that the next post to it fails at once.
    if (const auto it = connection.posts_in_flight.find(send->credit_thread);
        it != connection.posts_in_flight.end() && --it->second == 0)
      connection.posts_in_flight.erase(it);
    send->state = error == 0 ? PendingSend::State::kDone : PendingSend::State::kFailed;
    if (error == ERROR_INVALID_WINDOW_HANDLE)
      window_core::ForgetRemote(send->message.window);
    return;
  }
  if (send->state != PendingSend::State::kQueued && send->state != PendingSend::State::kRunning)
    return;
  send->result = header.result;
  send->error = error;
  send->state = error == 0 ? PendingSend::State::kDone : PendingSend::State::kFailed;
  if (error == 0 && send->message.message == WM_GETTEXT)
    send->data.assign(data, data + std::min<size_t>(header.size, send->data.size()));
  if (send->sender)
    WakeLocked(send->sender);
}

// Takes one frame read from a connection; false (the connection closed) when it is malformed or
// not one its side may send.
bool TakeFrameLocked(const std::shared_ptr<Connection>& connection, const std::vector<uint8_t>& buffer,
                     ssize_t length) {
  FrameHeader header;
  bool good = length >= static_cast<ssize_t>(sizeof(header)) && static_cast<size_t>(length) <= buffer.size();
  if (good) {
    std::memcpy(&header, buffer.data(), sizeof(header));
    good = header.magic == kFrameMagic && header.size <= kMaxFrameData &&
           static_cast<size_t>(length) == sizeof(header) + header.size &&
           (connection->outgoing ? header.kind == FrameKind::kReply
                                 : (header.kind == FrameKind::kSend || header.kind == FrameKind::kNotify ||
                                    header.kind == FrameKind::kPost));
  }
  if (!good) {
    CloseLocked(connection);
    return false;
  }
  connection->last_used = ++transport().uses;
  const uint8_t* data = buffer.data() + sizeof(header);
  if (connection->outgoing)
    ReplyArrivedLocked(*connection, header, data);
  else
    DeliverLocked(connection, header, data);
  return true;
}

enum class Read { kFrame, kNone, kEnded };

// Reads the next frame waiting on a connection and takes it: kNone when none waits, kEnded once
// the connection has closed (at its end, on an error or a malformed frame). The core lock is held
// across the read and the taking, so frames are taken in the order they came whichever thread
// reads them.
Read ReadFrameLocked(const std::shared_ptr<Connection>& connection, std::vector<uint8_t>& buffer) {
  if (connection->closed)
    return Read::kEnded;
  ssize_t length = recv(connection->fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
  // A peer that ended with frames of ours unread leaves ECONNRESET, told once and ahead of what it
  // wrote before it ended: its last replies and posts still follow, then the end.
  if (length < 0 && errno == ECONNRESET)
    length = recv(connection->fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (length < 0 && (errno == EAGAIN || errno == EINTR))
    return Read::kNone;
  return TakeFrameLocked(connection, buffer, length) ? Read::kFrame : Read::kEnded;
}

// Another connection of the peer process of a peer's connection that can carry what it owes; null
// when it has none.
std::shared_ptr<Connection> SiblingOfLocked(const Connection& connection) {
  if ((connection.pid & kUnknownPeerKeys) != 0)
    return nullptr;  // its process is not known (see AcceptOne)
  for (const auto& [serial, other] : transport().connections) {
    if (other.get() != &connection && !other->outgoing && !other->closed && !other->ending &&
        !other->closing && other->pid == connection.pid)
      return other;
  }
  return nullptr;
}

// Gives what a peer's connection that closes to make room holds for its peer to another connection
// of the same process: what waits in its outbox (answers ahead of acknowledgements, as on every
// connection), and the sends and posts of the peer still in this process's queues, whose answers
// and acknowledgements are written there (see WriterForLocked). Nothing owed is lost with the place.
void CarryLocked(const std::shared_ptr<Connection>& from, const std::shared_ptr<Connection>& to) {
  from->carried_to = to;
  to->carried_from.push_back(from);
  to->sends_queued += from->sends_queued;
  from->sends_queued = 0;
  for (const auto& [thread, count] : from->posts_queued)
    to->posts_queued[thread] += count;
  from->posts_queued.clear();
  if (from->outbox.empty())
    return;
  const size_t acks = from->acks;
  const auto bytes = static_cast<ptrdiff_t>(from->outbox_bytes);
  const auto first_ack = from->outbox.end() - static_cast<ptrdiff_t>(acks);
  to->outbox.insert(to->outbox.end() - static_cast<ptrdiff_t>(to->acks),
                    std::make_move_iterator(from->outbox.begin()), std::make_move_iterator(first_ack));
  to->outbox.insert(to->outbox.end(), std::make_move_iterator(first_ack),
                    std::make_move_iterator(from->outbox.end()));
  from->outbox.clear();
  AddToOutboxLocked(*from, -bytes);
  AddToOutboxLocked(*to, bytes);
  SetAcknowledgementsLocked(*from, 0);
  SetAcknowledgementsLocked(*to, to->acks + acks);
  if (!FlushLocked(*to))
    EndLocked(to);
  else
    WatchLocked(*to);
}

// Shuts the reading side of a connection, so that its peer can write nothing more, takes every
// frame the peer wrote before (a send among them is not run: see Connection::closing), hands what
// is owed to its peer to another connection of the peer's process if it has one, and closes it.
void TakeTheRestAndCloseLocked(const std::shared_ptr<Connection>& connection, std::vector<uint8_t>& buffer) {
  connection->closing = true;
  shutdown(connection->fd, SHUT_RD);
  // Read here rather than with ReadFrameLocked, which closes the connection at the end of what
  // came (a shut reading side reads as the end once it is empty): what it owes is carried first.
  while (!connection->closed) {
    ssize_t length = recv(connection->fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0 && errno == ECONNRESET)
      length = recv(connection->fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0 && errno == EINTR)
      continue;
    if (length <= 0)
      break;
    TakeFrameLocked(connection, buffer, length);
  }
  CloseLocked(connection);  // carries what its peer is owed (see CloseLocked)
}

// Ends a connection on which a write failed: its peer has gone (a peer that answers a send and
// exits at once, say) or stopped reading. What the peer wrote before is still taken, so that a
// reply it gave answers its send and a post it reported sent arrives; only then does the
// connection close, failing what still waits on it (what never left our outbox is kept for the
// next connection, see CloseLocked). A connection of ours is read to its end here and now: what
// comes on it are replies, which touch no window's queue. A peer's connection brings messages for
// windows' queues, and the failed write (an answer, an acknowledgement) may come from the middle
// of a change to such a queue: it writes nothing more, and the transport thread reads it to its
// end as it reads every connection, then closes it.
void EndLocked(const std::shared_ptr<Connection>& connection) {
  if (connection->closed || connection->ending)
    return;
  connection->ending = true;
  if (connection->outgoing) {
    std::vector<uint8_t> buffer(kMaxFrame);
    TakeTheRestAndCloseLocked(connection, buffer);
    return;
  }
  connection->outbox.clear();
  SetAcknowledgementsLocked(*connection, 0);
  AddToOutboxLocked(*connection, -static_cast<ptrdiff_t>(connection->outbox_bytes));
  WatchLocked(*connection);
  shutdown(connection->fd, SHUT_RD);  // the transport thread sees its end once the rest is read
}

// Reads the frames waiting on a connection, at most kMaxFramesPerWake of them, to its end when its
// peer has gone or it failed; it closes at its end, on an error or a malformed frame. A connection
// with more left comes up again at the next wait (epoll is level-triggered), after the others that
// are ready: a peer that writes as fast as it is read (many writers on one connection) takes its
// turn with everyone else rather than the thread. A peer's connection stops being read once its
// outbox is full (see Slowed), unless `ended` (its peer has gone, or may write nothing more): then
// nothing can reach it any more, and what it wrote is taken. The threads a frame wakes are woken
// once the core lock is released: woken under it, each would run only to wait for the lock, a
// second wait for a CPU per hand-off on a busy machine.
void ReadFrames(const std::shared_ptr<Connection>& connection, std::vector<uint8_t>& buffer, bool ended) {
  std::vector<std::shared_ptr<window_core::ThreadQueue>> wakes;
  t_wakes = &wakes;
  Read read = Read::kFrame;
  for (size_t frames = 0; read == Read::kFrame && frames < kMaxFramesPerWake; ++frames) {
    {
      std::lock_guard lock(window_core::core().mutex);
      read = !ended && Slowed(*connection) ? Read::kNone : ReadFrameLocked(connection, buffer);
    }
    for (const std::shared_ptr<window_core::ThreadQueue>& queue : wakes) {
      if (queue.get() != t_reading_for)
        window_core::WakeUnlocked(*queue);
    }
    wakes.clear();
  }
  t_wakes = nullptr;
}

// Lists a connection among the transport's (core lock held). It is watched once its socket is
// connected (see WatchConnectedLocked): one of ours is listed before its connect (see ConnectionTo).
void ListLocked(const std::shared_ptr<Connection>& connection) {
  Transport& t = transport();
  connection->serial = t.next_serial++;
  t.connections[connection->serial] = connection;
  connection->watched = EPOLLIN | EPOLLRDHUP;
}

void WatchConnectedLocked(const Connection& connection) {
  epoll_event event{};
  event.events = connection.watched;
  event.data.u64 = connection.serial;
  epoll_ctl(transport().epoll, EPOLL_CTL_ADD, connection.fd, &event);
}

void AddLocked(const std::shared_ptr<Connection>& connection) {
  ListLocked(connection);
  WatchConnectedLocked(*connection);
}

// The epoll keys of the listener and the keeping timer; connections count from 1.
constexpr uint64_t kListenerKey = 0;
constexpr uint64_t kKeepTimerKey = UINT64_MAX;

// The listener is watched, or rests (not watched) while the process is out of descriptors: it
// stays readable then, and watching it would only spin.
void WatchListener(bool watch) {
  Transport& t = transport();
  epoll_event event{};
  event.events = watch ? EPOLLIN : 0u;
  event.data.u64 = kListenerKey;
  epoll_ctl(t.epoll, EPOLL_CTL_MOD, t.listener, &event);
}

// Makes room for a newcomer when every place is taken, closing, in this order:
// - the incoming connection idle longest, idle meaning that nothing of its peer waits here (no
//   send, notification or post, no frame unread) and nothing is owed to it (its outbox is empty
//   once what the peer has read made room);
// - else one of the peer process that holds the most places here, if it holds several (a sound
//   peer needs one): what it owes its peer goes on another of that process's connections (see
//   CarryLocked), so nothing owed is lost, however long the peer leaves it unread;
// - else the one owed the most answers past what a sound sender can have in flight
//   (kMaxAnswersInFlight), none of its peer's sends still in a queue here: its peer sends without
//   reading, and would never read them.
// How long a peer has read nothing decides nothing: a sound sender held unscheduled for seconds
// keeps its connection and its answers. What is already on the wire stays the peer's to read after
// the end. The reading side is shut first and what came in before is taken as usual, so every
// frame its peer managed to write is delivered (a send among them is not run, and the peer sends
// it again: see Connection::closing); its peer sees the end and connects anew for its next
// message. False when none can make way: the newcomer is refused.
bool CloseIdlestLocked(std::unique_lock<std::mutex>& lock, std::vector<uint8_t>& buffer) {
  Transport& t = transport();
  std::shared_ptr<Connection> idlest;
  std::shared_ptr<Connection> spare;
  size_t spare_places = 1;
  std::shared_ptr<Connection> overdrawn;
  size_t overdrawn_answers = kMaxAnswersInFlight;
  for (const auto& [serial, connection] : t.connections) {
    if (connection->outgoing || connection->closed || connection->ending)
      continue;
    const auto use = t.peers.find(connection->pid);
    const size_t places = use == t.peers.end() ? 0 : use->second.connections;
    if (places > spare_places ||
        (places == spare_places && spare && connection->last_used < spare->last_used)) {
      spare = connection;
      spare_places = places;
    }
    // Only answers already given: a send of its peer still in a queue here would be run, and its
    // answer lost, after the peer had seen the end.
    if (const size_t answers = connection->outbox.size() - connection->acks;
        answers > overdrawn_answers && connection->sends_queued == 0) {
      overdrawn = connection;
      overdrawn_answers = answers;
    }
    if (connection->sends_queued != 0 || !connection->posts_queued.empty())
      continue;
    // What the peer has read since the last write makes room: only what still finds none is owed.
    if (!connection->outbox.empty()) {
      if (!FlushLocked(*connection)) {
        EndLocked(connection);
        continue;
      }
      WatchLocked(*connection);
      if (!connection->outbox.empty())
        continue;
    }
    // Answers that left and fill its socket, unread, are owed too: no reply could follow them, so
    // a send its peer writes as it closes would end with the connection unanswered.
    if (int queued = 0; ioctl(connection->fd, SIOCOUTQ, &queued) != 0 || queued >= connection->send_buffer)
      continue;
    char byte = 0;
    if (recv(connection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0)
      continue;  // a frame waits (or the peer has gone and its end is about to be seen)
    if (idlest && connection->last_used >= idlest->last_used)
      continue;
    idlest = connection;
  }
  const std::shared_ptr<Connection> leaving = idlest ? idlest : spare && !spare->ending ? spare : overdrawn;
  if (!leaving || leaving->ending)
    return false;
  // A test build may hold here, the lock let go, before the reading side is shut: what the peer
  // writes meanwhile comes in as its connection closes, also to a thread that reads it while it
  // waits (see WaitReadingLocked).
  leaving->closing = true;
  ClosingStep(lock, leaving->fd);
  if (leaving->closed)
    return true;
  if (leaving->ending)
    return false;
  TakeTheRestAndCloseLocked(leaving, buffer);
  return true;
}

// Tells a connecting peer whether it was taken: 0, or the reason it was refused. The socket is
// new, so the frame fits.
void Welcome(int fd, uint32_t error) {
  FrameHeader welcome;
  welcome.kind = FrameKind::kWelcome;
  welcome.error = error;
  send(fd, &welcome, sizeof(welcome), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Closes the connections of peer process `pid` (of every peer without it) that their peers have
// shut, each read to its end first as the transport thread reads one (core lock held): a peer that
// drops a connection and makes a new one at once is judged by what it holds, and a place whose peer
// has gone is free, also when the new connection and the old one's end come in the same turn,
// where the listener goes first.
void TakeEndedConnectionsLocked(std::optional<uint32_t> pid, std::vector<uint8_t>& buffer) {
  std::vector<std::shared_ptr<Connection>> ended;
  for (const auto& [serial, connection] : transport().connections) {
    if (connection->outgoing || connection->closed || (pid && connection->pid != *pid))
      continue;
    pollfd end{connection->fd, POLLRDHUP, 0};
    if (poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
      ended.push_back(connection);
  }
  for (const std::shared_ptr<Connection>& connection : ended) {
    while (ReadFrameLocked(connection, buffer) == Read::kFrame) {
    }
  }
}

enum class Accepted { kOne, kNoneWaiting, kNoDescriptor };

// Takes one waiting connection (welcomed or refused): kNoneWaiting when none waits, kNoDescriptor
// when the process has no descriptor for it.
Accepted AcceptOne(std::vector<uint8_t>& buffer) {
  Transport& t = transport();
  const int peer = accept4(t.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (peer < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
      return Accepted::kNoDescriptor;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Accepted::kNoneWaiting : Accepted::kOne;
  }
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != geteuid()) {
    close(peer);
    return Accepted::kOne;
  }
  auto pid = static_cast<uint32_t>(credentials.pid);
  std::unique_lock lock(window_core::core().mutex);
  if (pid == 0) {
    // A peer whose process this one cannot see (outside its PID namespace: every such peer is
    // id 0 here) is counted alone, under a key of its own that no process id takes: peers that
    // cannot be told apart share no limit, and none is another's sibling.
    pid = kUnknownPeerKeys | (t.next_unknown_peer++ & ~kUnknownPeerKeys);
  }
  if (const auto known = t.peers.find(pid); known != t.peers.end() && known->second.connections != 0)
    TakeEndedConnectionsLocked(pid, buffer);
  // When every place it may take is held, the ends of connections whose peers have gone are read
  // first: a newcomer is not refused for a place its peer has left.
  const auto known = t.peers.find(pid);
  const bool first = known == t.peers.end() || known->second.connections == 0;
  if (t.incoming >= (first ? kMaxIncomingConnections : kMaxExtraConnections))
    TakeEndedConnectionsLocked(std::nullopt, buffer);
  Transport::PeerUse& use = t.peers[pid];
  const bool newcomer = use.connections == 0;
  const size_t room = newcomer ? kMaxIncomingConnections : kMaxExtraConnections;
  if (use.connections >= kMaxConnectionsPerPeer ||
      (t.incoming >= room && !(newcomer && CloseIdlestLocked(lock, buffer)))) {
    ForgetIdlePeerLocked(pid);
    Welcome(peer, ERROR_NOT_ENOUGH_QUOTA);
    close(peer);
    return Accepted::kOne;
  }
  ++use.connections;
  ++t.incoming;
  auto connection = std::make_shared<Connection>();
  connection->fd = peer;
  connection->pid = pid;
  connection->last_used = ++t.uses;
  socklen_t length = sizeof(connection->send_buffer);
  getsockopt(peer, SOL_SOCKET, SO_SNDBUF, &connection->send_buffer, &length);
  AddLocked(connection);
  Welcome(peer, ERROR_SUCCESS);
  return Accepted::kOne;
}

// Closes a connection of ours that no receiver took: `error` is why (it refused it, did not answer,
// or could not be reached), which the sends handed to it meanwhile fail with, as do the threads
// waiting for it to be taken. Nothing of its outbox was written.
void EndUntakenLocked(const std::shared_ptr<Connection>& connection, uint32_t error) {
  connection->welcome_error = error;
  FailWaitingLocked(*connection, error);
  connection->outbox.clear();
  connection->outbox_bytes = 0;
  connection->acks = 0;
  CloseLocked(connection);
}

// Takes the receiver's first frame on a connection of ours: its welcome, after which what waits in
// the outbox goes (frames a closed connection left first); or its refusal (no room), or anything
// else, or the connection's end, which fails the sends waiting on it with that cause
// (ERROR_NOT_ENOUGH_QUOTA, else ERROR_INVALID_WINDOW_HANDLE). A welcome that comes after every
// wait for it ran out ends the connection: nothing waits on it, and the next message connects anew.
void TakeWelcomeLocked(const std::shared_ptr<Connection>& connection, std::vector<uint8_t>& buffer) {
  const ssize_t length = recv(connection->fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (length < 0 && (errno == EAGAIN || errno == EINTR))
    return;
  FrameHeader welcome;
  uint32_t error = ERROR_INVALID_WINDOW_HANDLE;
  if (length == static_cast<ssize_t>(sizeof(welcome))) {
    std::memcpy(&welcome, buffer.data(), sizeof(welcome));
    // A refusal's reason is taken from an allow-list: room is the only one there is.
    if (welcome.magic == kFrameMagic && welcome.kind == FrameKind::kWelcome && welcome.size == 0)
      error = welcome.error == 0 ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_QUOTA;
  }
  if (error == ERROR_SUCCESS && connection->unanswered && connection->waiting.empty())
    error = ERROR_TIMEOUT;
  if (error != ERROR_SUCCESS) {
    EndUntakenLocked(connection, error);
    return;
  }
  connection->welcomed = true;
  connection->unanswered = false;
  transport().welcomes.notify_all();
  AdoptLeftoversLocked(*connection);
  if (!FlushLocked(*connection))
    EndLocked(connection);
  else
    WatchLocked(*connection);
}

void Serve() {
  Transport& t = transport();
  std::vector<uint8_t> buffer(kMaxFrame);
  epoll_event events[kEventsPerWait];
  bool resting = false;
  std::chrono::steady_clock::time_point rest_end;
  while (true) {
    EventsStep();  // a test build may hold the thread here
    if (EventsStepSet()) {
      // Every frame waits for this thread while a test holds it: no connection is kept from it.
      std::lock_guard lock(window_core::core().mutex);
      ReturnKeptLocked(true);
    }
    int wait_ms = -1;
    if (resting) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(rest_end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        resting = false;
        WatchListener(true);
      } else {
        wait_ms = static_cast<int>(left.count());
      }
    }
    const int count = epoll_wait(t.epoll, events, kEventsPerWait, wait_ms);
    if (count < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    // The listener goes ahead of the frames: a process that connects waits for its welcome only
    // kWelcomeWait, and the frames of every busy connection may take the thread longer than that
    // on a busy machine. A full batch may have left it out (epoll hands the ready ones out in
    // turn, and it may be far behind them), so it is then asked all the same.
    bool listener_ready = count == kEventsPerWait;
    for (int i = 0; i < count; ++i)
      listener_ready = listener_ready || events[i].data.u64 == kListenerKey;
    if (listener_ready && !resting) {
      // One a turn, as the ends of connections already taken are read in the same turn: a peer
      // that drops connections and makes new ones is counted by what it holds, not by what waits.
      if (AcceptOne(buffer) == Accepted::kNoDescriptor) {
        resting = true;
        rest_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenerRestMs);
        WatchListener(false);
      }
    }
    for (int i = 0; i < count; ++i) {
      const uint64_t key = events[i].data.u64;
      if (key == kListenerKey)
        continue;
      if (key == kKeepTimerKey) {
        uint64_t expirations = 0;
        (void)!read(t.keep_timer, &expirations, sizeof(expirations));
        std::lock_guard lock(window_core::core().mutex);
        ReturnKeptLocked(false);
        continue;
      }
      std::shared_ptr<Connection> connection;
      {
        std::unique_lock lock(window_core::core().mutex);
        const auto it = t.connections.find(key);
        if (it == t.connections.end())
          continue;
        connection = it->second;
        if (!connection->welcomed) {
          // A test build may hold here with the lock let go; the connection may have ended meanwhile.
          WelcomeStep(lock);
          if (!connection->closed)
            TakeWelcomeLocked(connection, buffer);
          continue;
        }
      }
      // Read before writing: a peer that answered and ended at once has its answer taken before
      // a write to it fails. A connection whose peer has gone is read to its end, which closes it.
      constexpr uint32_t kEnded = EPOLLHUP | EPOLLRDHUP | EPOLLERR;
      if (events[i].events & (EPOLLIN | kEnded))
        ReadFrames(connection, buffer, (events[i].events & kEnded) != 0);
      if (events[i].events & EPOLLOUT) {
        std::lock_guard lock(window_core::core().mutex);
        if (connection->closed)
          continue;
        if (!FlushLocked(*connection))
          EndLocked(connection);
        else
          WatchLocked(*connection);  // a peer's connection that was slowed is read again
      }
    }
  }
}

// Connects the socket of a new connection of ours to the listener of the process of `target`,
// without the core lock: ERROR_SUCCESS, or ERROR_TIMEOUT when a live listener takes no connection
// in, ERROR_INVALID_WINDOW_HANDLE when it cannot be reached or is not ours.
uint32_t Connect(const window_core::RemoteWindow& target, int fd) {
  sockaddr_un address;
  const socklen_t length = FillSocketAddress(process_identity::ListenerPath(target.process()), &address);
  if (length == 0)
    return ERROR_INVALID_WINDOW_HANDLE;
  const int buffer_size = static_cast<int>(kMaxFrame * 4);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof(buffer_size));
  int result = -1;
  for (int attempt = 0; attempt < 50; ++attempt) {
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    if (result == 0 || errno != EAGAIN)
      break;
    usleep(1000);  // the listener's backlog is full for a moment
  }
  if (result != 0 && errno == EAGAIN) {
    // A live listener that takes no connection in (its process is stopped, or cannot keep up):
    // not answered, as a connection it leaves waiting; its windows are not gone.
    return ERROR_TIMEOUT;
  }
  if (result != 0 || !SameUser(fd))
    return ERROR_INVALID_WINDOW_HANDLE;
  return ERROR_SUCCESS;
}

// Whether the connection may carry a frame now (core lock held): a taken one may; one whose
// receiver has not answered in time may not (ERROR_TIMEOUT), so a stopped process costs one
// wait, not one per message; one still waiting for its welcome may when `await_taken` is false
// (a send, which waits for the welcome within its own time-out as for its reply), and otherwise
// is waited for until kWelcomeWait after its start.
uint32_t UsableLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Connection>& connection,
                      bool await_taken) {
  if (connection->welcomed)
    return ERROR_SUCCESS;
  if (connection->unanswered)
    return ERROR_TIMEOUT;
  if (!await_taken)
    return ERROR_SUCCESS;
  // A connect under way is waited for, as long as its thread may take to be scheduled on a busy
  // machine (the connect itself gives up within its bound): only the receiver's own time is charged
  // to it. A thread that never comes back (a forked child's copy of a connect of its parent) ends
  // the wait all the same.
  Transport& t = transport();
  if (!t.welcomes.wait_until(lock, connection->started + kConnectingWaits * WelcomeWait(kWelcomeWait), [&] {
        return connection->welcomed || connection->closed || !connection->connecting;
      })) {
    return ERROR_TIMEOUT;
  }
  t.welcomes.wait_until(lock, connection->started + WelcomeWait(kWelcomeWait),
                        [&] { return connection->welcomed || connection->closed; });
  if (connection->welcomed)
    return ERROR_SUCCESS;
  if (connection->closed)
    return connection->welcome_error != 0 ? connection->welcome_error : ERROR_INVALID_WINDOW_HANDLE;
  connection->unanswered = true;
  return ERROR_TIMEOUT;
}

// The one connection to the process of `target`, made when there is none yet (or the one there
// is, `broken`, has ended), usable as UsableLocked says; null (last error set) when none can be had.
// A connection is the process's one from before its connect: a thread that finds it under way
// hands its frames to it as to one whose welcome has not come. Two connections of ours coming at
// once would each be counted by the receiver, the second as one more place of a process that has
// one, which it refuses when its places are all held: what went on that one would fail though the
// receiver took the other.
std::shared_ptr<Connection> ConnectionTo(const window_core::RemoteWindow& target,
                                         const std::shared_ptr<Connection>& broken, bool await_taken) {
  Transport& t = transport();
  const process_identity::ProcessIdentity key = target.process();
  std::shared_ptr<Connection> connection;
  bool connect = false;
  {
    std::lock_guard lock(window_core::core().mutex);
    if (const auto it = t.outgoing.find(key);
        it != t.outgoing.end() && (it->second != broken || !broken->closed)) {
      connection = it->second;
    } else {
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      connection = std::make_shared<Connection>();
      connection->fd = fd;
      connection->outgoing = true;
      connection->pid = target.pid;
      connection->process_start = target.process_start;
      connection->process_token = target.process_token;
      // Nothing is written before the receiver's answer: it may refuse the connection, and what
      // was written before it said so would be lost (see TakeWelcomeLocked).
      connection->welcomed = false;
      connection->connecting = true;
      connection->started = std::chrono::steady_clock::now();
      ListLocked(connection);
      t.outgoing[key] = connection;
      connect = true;
    }
  }
  if (connect) {
    const uint32_t error = Connect(target, connection->fd);
    ConnectedStep();  // a test build may hold here, before the connection is watched
    std::lock_guard lock(window_core::core().mutex);
    connection->connecting = false;
    connection->started = std::chrono::steady_clock::now();
    t.welcomes.notify_all();
    if (error != ERROR_SUCCESS) {
      EndUntakenLocked(connection, error);
      SetLastError(error);
      return nullptr;
    }
    if (!connection->closed)
      WatchConnectedLocked(*connection);
  }
  std::unique_lock lock(window_core::core().mutex);
  if (const uint32_t error = UsableLocked(lock, connection, await_taken)) {
    SetLastError(error);
    return nullptr;
  }
  return connection;
}

// Makes the next connection for frames a closed one left. They include posts reported sent, so
// while the process lives and only has no room for us yet (it refused, or has not answered: it
// may be stopped) they wait and the connection is tried again, less often as time goes by; they
// are dropped, and the sends among them fail, only once the process cannot be reached (it has
// ended, or no longer listens: its windows are gone).
void Reroute(process_identity::ProcessIdentity key) {
  window_core::RemoteWindow target;
  target.pid = key.pid;
  target.process_start = key.start;
  target.process_token = key.token;
  // Real time, as the welcome's wait: it paces tries at another process, whatever a test does
  // with the platform clock.
  constexpr int kFirstRetryMs = 10;
  constexpr int kLastRetryMs = 1000;
  for (int retry_ms = kFirstRetryMs;; retry_ms = std::min(2 * retry_ms, kLastRetryMs)) {
    if (ConnectionTo(target, nullptr, true))
      return;  // taken along, or (it ended at once) kept again with a thread of their own
    const uint32_t error = GetLastError();
    if ((error != ERROR_NOT_ENOUGH_QUOTA && error != ERROR_TIMEOUT) ||
        process_identity::LivenessOf(key) != process_identity::Liveness::kLives)
      break;
    {
      std::lock_guard lock(window_core::core().mutex);
      if (transport().leftovers.count(key) == 0)
        return;  // a connection made meanwhile took them
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(retry_ms));
  }
  std::lock_guard lock(window_core::core().mutex);
  DropLeftoversLocked(key);
}

// Connections a frame of ours goes to in turn while each ends before the frame is handed to it. A
// receiver whose places are all held takes a new connection and may close it again for the next
// newcomer before we have written on it, however often that comes.
constexpr int kMaxHandOverTries = 4;

// Hands a frame of ours to the process of `target`; `record` registers what waits for its answer
// on the connection the frame goes on (core lock held) and `unrecord` takes it back when the frame
// was not handed over. A connection that turns out to have ended before the frame went (its
// receiver closed it while idle, to make room) is replaced: nothing of it was taken. A receiver
// that has gone is told by the next connect, which fails (ERROR_INVALID_WINDOW_HANDLE); one that
// took each of kMaxHandOverTries connections and closed it before the frame went lives and has no
// room for us (ERROR_NOT_ENOUGH_QUOTA), whatever a busy machine made of our timing. `await_taken`
// as for UsableLocked.
bool HandOver(const window_core::RemoteWindow& target, FrameHeader header, const void* data, bool await_taken,
              const std::function<uint32_t(Connection&, FrameHeader&)>& record,
              const std::function<void(Connection&, const FrameHeader&)>& unrecord) {
  std::shared_ptr<Connection> broken;
  for (int attempt = 0; attempt < kMaxHandOverTries; ++attempt) {
    const std::shared_ptr<Connection> connection = ConnectionTo(target, broken, await_taken);
    if (!connection)
      return false;  // last error set
    HandingStep([&connection] {
      std::lock_guard lock(window_core::core().mutex);
      return connection->closed;
    });
    std::lock_guard lock(window_core::core().mutex);
    // One that ended before its receiver took it says why (it refused it).
    uint32_t error = !connection->closed              ? record(*connection, header)
                     : connection->welcome_error != 0 ? connection->welcome_error
                                                      : ERROR_INVALID_WINDOW_HANDLE;
    if (error == ERROR_SUCCESS) {
      error = QueueFrameLocked(connection, header, data, false);
      if (error != ERROR_SUCCESS)
        unrecord(*connection, header);
    }
    if (error == ERROR_SUCCESS)
      return true;
    if (error != ERROR_INVALID_WINDOW_HANDLE) {
      SetLastError(error);
      return false;
    }
    broken = connection;
  }
  // The last one ended after its receiver took it: it lives, and closed it to make room.
  SetLastError(broken->welcomed ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

bool Transmit(const window_core::RemoteWindow& target, FrameHeader header, const std::vector<uint8_t>& data,
              const std::shared_ptr<PendingSend>& send) {
  if (data.size() > kMaxFrameData) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (!EnsureListening()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  header.size = static_cast<uint32_t>(data.size());
  // A notification is reported sent, so it goes only on a connection the receiver took; a send
  // learns the refusal from its wait.
  return HandOver(
      target, header, data.data(), send == nullptr,
      [&](Connection& connection, FrameHeader& frame) {
        if (send) {
          send->state = PendingSend::State::kQueued;  // a connection that ended before it went failed it
          send->error = 0;
          frame.id = transport().next_id++;
          send->remote_id = frame.id;
          connection.waiting[frame.id] = send;
          if (send->sender)
            connection.reader_thread = send->sender->thread_id;
        }
        return ERROR_SUCCESS;
      },
      [&](Connection& connection, const FrameHeader& frame) {
        if (send)
          connection.waiting.erase(frame.id);
      });
}

pid_t own_listener_pid = 0;  // the process that listens (a forked child shares the socket only)

// At the process's end its socket, then the lock that told it lived, go: only in the process that
// made them.
void RemoveOwnListener() {
  if (getpid() == own_listener_pid)
    process_identity::RemoveOwnFiles();
}

// At the process's end, writes what waits in its connections' outboxes as their peers make room,
// within kExitFlushWait; the transport thread goes on reading and writing meanwhile. Only the
// process that made the connections does: a forked child shares their sockets, and what it wrote
// would reach the peers twice. The core lock is only tried, so that an end called with it held
// (or while a thread never lets it go) still ends in time.
void FlushOutboxesAtExit() {
  if (getpid() != own_listener_pid)
    return;
  const auto deadline = std::chrono::steady_clock::now() + kExitFlushWait;
  std::vector<pollfd> owed;
  while (true) {
    owed.clear();
    bool looked = false;
    {
      std::unique_lock lock(window_core::core().mutex, std::try_to_lock);
      if (lock) {
        looked = true;
        for (const auto& [serial, connection] : transport().connections) {
          // A connection that failed, or whose receiver has not taken it yet, carries nothing.
          if (connection->closed || connection->ending || !connection->welcomed || connection->outbox.empty())
            continue;
          if (FlushLocked(*connection) && !connection->outbox.empty())
            owed.push_back(pollfd{connection->fd, POLLOUT, 0});
        }
      }
    }
    if (looked && owed.empty())
      return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return;
    // Until a peer makes room or goes; a connection the transport thread closed meanwhile is left
    // out at the next look.
    poll(owed.data(), owed.size(), looked ? static_cast<int>(left.count()) : 1);
  }
}

}  // namespace

bool EnsureListening() {
  static std::once_flag once;
  static uint32_t error = ERROR_NOT_ENOUGH_MEMORY;
  std::call_once(once, [] {
    Transport& t = transport();
    const std::string path = process_identity::ListenerPath(process_identity::Own());
    sockaddr_un address;
    const socklen_t length = FillSocketAddress(path, &address);
    if (length == 0) {
      // No folder of the user's own to listen in (the debugger line says which and why).
      error = process_identity::FolderError();
      if (error == ERROR_SUCCESS)
        error = ERROR_ACCESS_DENIED;
      return;
    }
    process_identity::RemoveEndedListeners();
    // The lock that tells this process lives is held from before its socket has its name, so that
    // a process that sweeps the folder meanwhile leaves the name, however long the listen takes.
    t.epoll = epoll_create1(EPOLL_CLOEXEC);
    t.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool listening = t.epoll >= 0 && t.listener >= 0 && process_identity::HoldOwnLock() &&
                     bind(t.listener, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (listening) {
      ListeningStep();  // a test build may hold here: the socket is named, and nothing listens yet
      listening = listen(t.listener, kListenBacklog) == 0;
    }
    if (!listening) {
      error = errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY;
      process_identity::RemoveOwnFiles();
      return;
    }
    own_listener_pid = getpid();
    // Run last to first: the listener goes before the wait, so no newcomer connects meanwhile.
    std::atexit(FlushOutboxesAtExit);
    std::atexit(RemoveOwnListener);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenerKey;
    epoll_ctl(t.epoll, EPOLL_CTL_ADD, t.listener, &event);
    // Without the timer no connection is kept (see WaitReadingLocked).
    t.keep_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (t.keep_timer >= 0) {
      epoll_event timer{};
      timer.events = EPOLLIN;
      timer.data.u64 = kKeepTimerKey;
      if (epoll_ctl(t.epoll, EPOLL_CTL_ADD, t.keep_timer, &timer) != 0) {
        close(t.keep_timer);
        t.keep_timer = -1;
      }
    }
    std::thread(Serve).detach();
    error = ERROR_SUCCESS;
  });
  if (error != ERROR_SUCCESS)
    SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool SendRemote(const window_core::RemoteWindow& target, const std::shared_ptr<PendingSend>& send) {
  FrameHeader header;
  header.kind = send->notify ? FrameKind::kNotify : FrameKind::kSend;
  header.window = static_cast<uint32_t>(send->message.window);
  header.message = send->message.message;
  header.wparam = send->message.wparam;
  header.lparam = send->message.lparam;
  header.copy_data = send->copy_data.data;
  std::vector<uint8_t> data = send->message.message == WM_GETTEXT ? std::vector<uint8_t>() : send->data;
  if (send->message.message == WM_GETTEXT)
    header.lparam = 0;  // the receiver makes its own buffer of wParam units
  return Transmit(target, header, data, send->notify ? nullptr : send);
}

bool PostRemote(const window_core::RemoteWindow& target, const Message& message) {
  if (!EnsureListening()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  auto post = std::make_shared<PendingSend>();
  post->message = message;
  post->post = true;
  post->credit_thread = target.thread_id;
  FrameHeader header;
  header.kind = FrameKind::kPost;
  header.window = static_cast<uint32_t>(message.window);
  header.message = message.message;
  header.wparam = message.wparam;
  header.lparam = message.lparam;
  return HandOver(
      target, header, nullptr, true,
      [&](Connection& connection, FrameHeader& frame) -> uint32_t {
        // The receiving thread has taken none of the last posts in (its process is stopped, or
        // the thread hangs): refused now, and never sent later. Its other threads have credits
        // of their own.
        if (connection.posts_in_flight[post->credit_thread] >= kMaxPostsInFlight)
          return ERROR_NOT_ENOUGH_QUOTA;
        frame.id = transport().next_id++;
        post->remote_id = frame.id;
        connection.waiting[frame.id] = post;
        ++connection.posts_in_flight[post->credit_thread];
        return ERROR_SUCCESS;
      },
      [&](Connection& connection, const FrameHeader& frame) {
        connection.waiting.erase(frame.id);
        if (--connection.posts_in_flight[post->credit_thread] == 0)
          connection.posts_in_flight.erase(post->credit_thread);
      });
}

void ForgetLocked(const std::shared_ptr<PendingSend>& send) {
  Transport& t = transport();
  const auto now = std::chrono::steady_clock::now();
  for (auto& [serial, connection] : t.connections) {
    // A send that gave up on a receiver that has not taken its connection in kWelcomeWait: as a
    // post's wait that ran out, the receiver has not answered.
    if (connection->outgoing && connection->waiting.erase(send->remote_id) != 0 && !connection->welcomed &&
        !connection->connecting && now >= connection->started + WelcomeWait(kWelcomeWait))
      connection->unanswered = true;
  }
  for (auto& [key, kept] : t.leftovers)
    kept->waiting.erase(send->remote_id);
}

void Reach(const window_core::RemoteWindow& target) {
  if (EnsureListening())
    ConnectionTo(target, nullptr, false);
}

std::optional<bool> WaitReadingLocked(std::unique_lock<std::mutex>& lock, window_core::ThreadQueue& me,
                                      uint32_t milliseconds, const std::function<bool()>& ready) {
  if (ready())
    return true;
  if (EventsStepSet())
    return std::nullopt;
  // Connections it may read: taken, and neither ending nor left unread (see Slowed).
  const auto readable = [](const Connection& connection) {
    return connection.welcomed && !connection.closed && !connection.ending && !Slowed(connection);
  };
  std::vector<std::shared_ptr<Connection>> mine;
  for (const auto& [serial, connection] : transport().connections) {
    if (connection->reader_thread == me.thread_id && readable(*connection))
      mine.push_back(connection);
  }
  if (mine.empty())
    return std::nullopt;
  if (me.wake_fd < 0)
    me.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (me.wake_fd < 0)
    return std::nullopt;
  // A wait that ended because a frame for the thread came keeps its connections a while (see
  // kKeepReading); otherwise the transport thread reads them again at once.
  const auto let_go = [](Connection& connection, bool keep) {
    --connection.readers;
    if (connection.closed)
      return;
    Transport& t = transport();
    connection.kept = keep && t.keep_timer >= 0 && !EventsStepSet();
    if (connection.kept) {
      connection.kept_since = std::chrono::steady_clock::now();
      if (!t.keep_timer_armed)
        ArmKeepTimerLocked(kKeepReading);
      connection.kept = t.keep_timer_armed;  // never kept without the timer that gives it back
    }
    WatchLocked(connection);
  };
  for (const std::shared_ptr<Connection>& connection : mine) {
    ++connection->readers;
    WatchLocked(*connection);
  }
  me.polling = true;
  thread_local std::vector<uint8_t> buffer(kMaxFrame);
  std::vector<pollfd> ready_fds;
  const uint64_t start = TickCount64();
  bool timed_out = false;
  while (!ready()) {
    int timeout_ms = -1;
    if (milliseconds != kInfinite) {
      const uint64_t spent = TickCount64() - start;
      if (spent >= milliseconds) {
        timed_out = true;
        break;
      }
      // In short slices: the clock may be scaled or moved by hand.
      const double left = std::min(static_cast<double>(milliseconds - spent) * TimeScale(), 9.0);
      timeout_ms = static_cast<int>(left) + 1;
    }
    if (EventsStepSet())
      break;  // a test holds the reading from now on
    std::erase_if(mine, [&](const std::shared_ptr<Connection>& connection) {
      if (readable(*connection))
        return false;
      let_go(*connection, false);
      return true;
    });
    ready_fds.assign(1, pollfd{me.wake_fd, POLLIN, 0});
    for (const std::shared_ptr<Connection>& connection : mine)
      ready_fds.push_back(pollfd{connection->fd, POLLIN | POLLRDHUP, 0});
    lock.unlock();
    poll(ready_fds.data(), ready_fds.size(), timeout_ms);
    if (ready_fds[0].revents != 0) {
      uint64_t count = 0;
      (void)!read(me.wake_fd, &count, sizeof(count));
    }
    t_reading_for = &me;
    for (size_t i = 1; i < ready_fds.size(); ++i) {
      if (ready_fds[i].revents != 0)
        ReadFrames(mine[i - 1], buffer, (ready_fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0);
    }
    t_reading_for = nullptr;
    lock.lock();
  }
  me.polling = false;
  const bool answered = ready();
  for (const std::shared_ptr<Connection>& connection : mine)
    let_go(*connection, answered);
  if (answered)
    return true;
  if (timed_out)
    return false;
  // Held by a test: the rest of the wait on the condition alone.
  if (milliseconds == kInfinite)
    return WaitFor(me.wake, lock, kInfinite, ready);
  const uint64_t spent = TickCount64() - start;
  return WaitFor(me.wake, lock, spent >= milliseconds ? 0 : static_cast<uint32_t>(milliseconds - spent),
                 ready);
}

HeldForPeers HeldByPeers() {
  std::lock_guard lock(window_core::core().mutex);
  const Transport& t = transport();
  HeldForPeers held{t.held_sends, t.held_bytes, t.owed_bytes, 0, t.incoming};
  for (const auto& [serial, connection] : t.connections)
    held.unread += !connection->closed && Slowed(*connection) ? 1 : 0;
  return held;
}

}  // namespace zr::window_transport
