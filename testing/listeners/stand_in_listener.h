// A test's stand-in for another process's window listener, played by a child the test forks: the
// test names it as a process of the child's (the child's id and start time, a random part), makes
// its lock file and hands the child the socket's address and the lock file; the child takes the
// lock, then binds and listens, as a process with windows does. Its windows' records (naming it as
// RecordedOwner does) then name a process that lives while the child holds the lock, and ends with
// the child.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "platform/file/socket_folder.h"
#include "platform/window/process_identity_linux.h"

namespace zr::testing {

// The message that carries a listener's address and its lock file's descriptor. It allocates
// nothing.
struct AddressAndDescriptor {
  explicit AddressAndDescriptor(sockaddr_un* address) : part{address, sizeof(*address)} {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = room;
    message.msg_controllen = sizeof(room);
  }
  AddressAndDescriptor(const AddressAndDescriptor&) = delete;
  AddressAndDescriptor& operator=(const AddressAndDescriptor&) = delete;
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  iovec part;
  msghdr message{};
};

// The identity of the stand-in that child `child` (started at `start`) plays, with a random part
// of its own.
inline process_identity::ProcessIdentity StandInIdentity(pid_t child, uint64_t start) {
  std::random_device random;
  const uint64_t token = (uint64_t{random()} << 32) | random();
  return {static_cast<uint32_t>(child), start, token};
}

// The process of `identity` as its windows' records name it: its id, start time and random part,
// and the folder it holds its lock in, the one this process looks in (where HandListener makes it).
inline std::string RecordedOwner(const process_identity::ProcessIdentity& identity) {
  const process_identity::LockFolder folder = process_identity::CurrentLockFolder();
  return std::to_string(identity.pid) + ' ' + std::to_string(identity.start) + ' ' +
         std::to_string(identity.token) + ' ' + std::to_string(folder.device) + ' ' +
         std::to_string(folder.inode);
}

// Makes the stand-in's lock file and hands it to the child over `control` with the address its
// listener binds; `*address` is filled. False when the name does not fit an address, the lock file
// cannot be made or the hand-over fails.
inline bool HandListener(int control, const process_identity::ProcessIdentity& identity,
                         sockaddr_un* address) {
  if (FillSocketAddress(process_identity::ListenerPath(identity), address) == 0)
    return false;
  const int lock = process_identity::MakeLockFile(identity);
  if (lock < 0)
    return false;
  AddressAndDescriptor carried(address);
  msghdr& message = carried.message;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &lock, sizeof(int));
  ssize_t sent = -1;
  do {
    sent = sendmsg(control, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);  // a fuzz target's timer may interrupt it
  const bool handed = sent == static_cast<ssize_t>(sizeof(*address));
  close(lock);  // the child's copy holds the lock; this one never did
  return handed;
}

// In the child: takes the address and the lock file HandListener sent on `control`, and the lock;
// false when either did not come or the lock cannot be taken. It allocates nothing, as a child
// forked from a process with threads may not.
inline bool TakeListener(int control, sockaddr_un* address) {
  AddressAndDescriptor carried(address);
  msghdr& message = carried.message;
  ssize_t got = -1;
  do {
    got = recvmsg(control, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof(*address)))
    return false;
  const cmsghdr* rights = CMSG_FIRSTHDR(&message);
  if (rights == nullptr || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS)
    return false;
  int lock = -1;
  std::memcpy(&lock, CMSG_DATA(rights), sizeof(int));
  return process_identity::TakeLock(lock);  // held, with its descriptor, for the child's life
}

}  // namespace zr::testing
