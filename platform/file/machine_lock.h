// A lock that the writers of one kind of shared machine state take turns on, across processes,
// held across their whole read-modify-write.
//
// The lock is a file in "<root>/Windows/System32/config/zrlocks", a folder beside the machine's
// registry that only the machine's owner can enter. A lock on the shared file itself, or on a
// folder that other users can read, could be taken by any of them and held for ever; this one no
// other user can open. A program of another user takes turns with that user's own programs, on a
// lock in its runtime folder (RuntimeSocketFolder("zrlocks")), named for the machine root. A holder
// that never lets go still costs its waiters only a bounded wait.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/export.h"

namespace zr {

// How long a writer waits for a lock another writer holds, in milliseconds of clock time: as long
// as the registry waits for its own writers.
inline constexpr uint32_t kMachineLockWait = 30000;

class ZR_VISIBLE MachineLock {
 public:
  // Takes the lock `name` (a plain file name) of the current machine root, waiting up to
  // `milliseconds` for another holder (in this or another process) to let go.
  explicit MachineLock(std::string_view name, uint32_t milliseconds = kMachineLockWait);
  // Lets go.
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

  // ERROR_SUCCESS while held; ERROR_SHARING_VIOLATION when another holder kept it past the wait;
  // ERROR_ACCESS_DENIED when the lock folder or file is a link, another user's or no folder or
  // file; ERROR_PATH_NOT_FOUND without a machine root; or the host's error.
  uint32_t error() const { return error_; }
  bool held() const { return fd_ >= 0 && error_ == 0; }

 private:
  int fd_ = -1;
  uint32_t error_ = 0;
};

}  // namespace zr
