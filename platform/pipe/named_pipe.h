// Named pipes in message mode: a Unix socket of type SOCK_SEQPACKET (message boundaries kept) in a
// folder only this user can enter. Both sides accept only a peer of this user or root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

inline constexpr uint32_t kErrorPipeListening = 536;  // ERROR_PIPE_LISTENING

class ZR_VISIBLE NamedPipe {
 public:
  NamedPipe();
  ~NamedPipe();
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  // Serves `name` (as "\\.\pipe\name" or the bare name) for one client at a time.
  // ERROR_PIPE_BUSY (231) when the name is served already (whatever `max_instances` and
  // `first_instance` say: a second server never takes a name over); ERROR_ACCESS_DENIED when the
  // socket folder is not this user's alone.
  uint32_t Create(std::u16string_view name, uint32_t max_instances, bool first_instance);
  // Waits for a client; ERROR_ACCESS_DENIED for a client of another user (it is dropped).
  uint32_t Connect();
  // Waits up to `milliseconds` for a client to arrive; false on time-out. True also when the pipe
  // is not served or was shut down: Connect then returns at once.
  bool WaitForClient(uint32_t milliseconds);
  // Opens the client end: ERROR_FILE_NOT_FOUND (2) when nobody serves the name, ERROR_PIPE_BUSY when
  // the server is busy with another client.
  uint32_t Open(std::u16string_view name);

  // Reads one message: ERROR_PIPE_LISTENING (536) before a client, ERROR_BROKEN_PIPE (109) once it
  // left, ERROR_MORE_DATA (234) when the message was longer than `capacity` (the rest is lost).
  uint32_t Read(void* buffer, size_t capacity, size_t* read);
  // Writes one message.
  uint32_t Write(const void* bytes, size_t size);
  // Wakes a thread blocked in Connect or Read on this pipe (they then fail); safe from another thread.
  void Shutdown();
  // Ends the current client (the server can Connect again).
  void Disconnect();
  void Close();

  // Waits up to `milliseconds` of clock time for a message or the peer's leaving; false on time-out.
  bool WaitReadable(uint32_t milliseconds);

  // The process at the other end (for a client: the one that created the pipe); 0 while there is
  // none. A client checks with it that it reached the server it started, not a squatter.
  uint32_t PeerProcessId() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zr
