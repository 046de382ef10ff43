// The calls through which the staged writer reaches the disk: the write-back of a file's data, the
// wait for it, the rename that places a file and the sync of a folder. The writer's promises (data
// on disk before the rename, each folder synced once its files' data is down) are about the order
// of these calls, which a test sees by handing the writer its own that record them and pass on.
#pragma once

#include <string>

#include "platform/file/guarded_folder.h"

namespace zr::installer {

class DiskCalls {
 public:
  virtual ~DiskCalls() = default;
  // Starts the write-back of the open file's data without waiting for it.
  virtual void StartWrite(int fd);
  // Waits until the open file's data is on disk; 0 or the errno.
  virtual int WaitForData(int fd);
  // Renames `from` over `to`, both in the held folder; 0 or the errno.
  virtual int Rename(const GuardedFolder& folder, const std::string& from, const std::string& to);
  // Makes the held folder's entries durable (fsync of the folder); 0 or the errno.
  virtual int SyncFolder(const GuardedFolder& folder);

  // The system's calls, which every batch uses unless given others.
  static DiskCalls& System();
};

}  // namespace zr::installer
