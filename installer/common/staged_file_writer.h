// The one way the installer programs put many files in place: the tree copy, zip extraction and
// their staged fallbacks. Each file is written whole to a new temporary beside its target, under a
// name nobody can plant first (".zr-" and 16 random hexadecimal digits, made with O_EXCL and
// O_NOFOLLOW), and renamed over the target only when all of it is there: a killed run leaves each
// target old or new, never cut, and its temporary for the next run's sweep (dead_temporaries.h).
// A link at the target's name is replaced, never written through. The target is named by the held
// folder it goes to and its name there: the temporary is made, renamed, synced and removed through
// the folder's descriptor, so a folder swapped for a link meanwhile keeps every file of the batch
// wherever it was moved to, and nothing reaches the link's target.
//
// A durable batch also makes every file it placed survive a power loss, without a full sync wait
// per file in sequence and without one long sync at the end: Commit() places the file and hands it
// to a thread of the batch, which starts its write-back (sync_file_range) and waits for its data
// in order, while a second thread syncs the folders of the files whose data is down, so that the
// disk is flushed behind the writer and Sync() is left with the files of the last moments only.
// The files of the folder that is being filled wait for its sync while other folders have theirs,
// so a tree copy flushes the disk about once per sync rather than once per folder in turn. At most
// kMaxPending files are on their way so; Commit() waits while that many are.
//
// A batch whose data goes first (Durability::kDataFirst) renames no file before its data is on
// disk: Commit() hands the file to a thread of the batch, which starts its write-back and renames
// it over its target once its data is written, the oldest when more than kMaxStarted wait so and
// the rest in Sync(), whose result then also tells of a file that could not be placed. Commit()
// waits only while kMaxPending files are on their way. A run killed (or a machine stopped)
// meanwhile leaves those files' temporaries for the sweep, and no target whose data had not
// reached the disk.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "installer/common/disk_calls.h"
#include "platform/file/guarded_folder.h"
#include "platform/machine/folder_listings.h"

namespace zr::installer {

class StagedFileWriter {
 public:
  static constexpr size_t kMaxPending = 256;
  static constexpr size_t kMaxStarted = kMaxPending / 2;

  enum class Durability {
    kNone,       // each file is placed by Commit(); the disk is not waited for
    kAtTheEnd,   // each file is placed by Commit(); its data and folder are synced by Sync() at the latest
    kDataFirst,  // each file is placed once its data is on disk; Sync() places the last ones
  };

  // `disk`: the calls that reach the disk (a test's own to see their order); it outlives the batch.
  explicit StagedFileWriter(Durability durability, DiskCalls& disk = DiskCalls::System())
      : durability_(durability), disk_(disk) {}
  // `durable`: kAtTheEnd, else kNone.
  explicit StagedFileWriter(bool durable)
      : StagedFileWriter(durable ? Durability::kAtTheEnd : Durability::kNone) {}
  // Syncs what is still pending (a durable batch); errors are for Sync() to report.
  ~StagedFileWriter();
  StagedFileWriter(const StagedFileWriter&) = delete;
  StagedFileWriter& operator=(const StagedFileWriter&) = delete;

  // One file on its way to its name in a held folder: the temporary is made in Open(), filled by
  // Write() or CopyFrom(), and Commit() renames it over the target; a file dropped without a
  // successful Commit() takes its temporary with it.
  class File {
   public:
    File(File&& other) noexcept;
    File& operator=(File&&) = delete;
    ~File();
    // 0 while the temporary is open, else the errno that stopped the file.
    int error() const { return error_; }
    bool Write(const void* data, size_t size);
    // All of the open file `source` from its current offset (copy_file_range where the file
    // system can, else read and write).
    bool CopyFrom(int source);
    // Sets the permission bits exactly (the umask left aside).
    bool SetMode(mode_t mode);
    // Renames the temporary over the target and hands the descriptor to the batch; 0 or the errno.
    // In a batch whose data goes first the batch renames it later (see above).
    int Commit();

   private:
    friend class StagedFileWriter;
    File(StagedFileWriter* batch, std::shared_ptr<const GuardedFolder> folder, std::string target,
         mode_t mode);
    void Fail(int error);

    StagedFileWriter* batch_;
    std::shared_ptr<const GuardedFolder> folder_;
    std::string target_;     // a single part in folder_
    std::string temporary_;  // the same
    int fd_ = -1;
    int error_ = 0;
  };

  // A new temporary in `folder` for the file `name` there (one part, as the folder spells it when
  // it has such an entry), made with `mode` less the umask; check File::error(). The batch keeps
  // its own hold on the folder while the file is on its way.
  File Open(const GuardedFolder& folder, std::string_view name, mode_t mode = 0600);

  // Waits for the data of every file committed so far, places those still waiting, and syncs
  // their folders; 0 or the first errno. Nothing to do for a batch that is not durable. The batch
  // is used from one thread at a time.
  int Sync();

  // The batch's view of its target folders for lookups without regard to case: each folder is
  // listed once, and every file the batch places (and every folder its caller makes and adds)
  // joins the listing.
  FolderListings& listings() { return listings_; }

 private:
  // A committed file whose data may not be on disk yet.
  using Folder = std::shared_ptr<const GuardedFolder>;
  struct Pending {
    int fd;
    std::string temporary;  // still to be renamed over the target; empty once placed
    std::string target;
    Folder folder;  // the target's folder, held
  };
  // The batch's hold on a folder: one descriptor per folder however many files go there, kept
  // while a file of the batch is on its way to it.
  Folder Hold(const GuardedFolder& folder);
  int WaitAndPlace(const Pending& file);
  void Committed(Pending file);
  // The threads of a durable batch.
  void HandOver(Pending file);
  void StartArrivals(std::unique_lock<std::mutex>& lock);
  void PlaceInOrder();
  void WaitInOrder();
  void SyncBehind();
  void SyncWaited(std::unique_lock<std::mutex>& lock, bool all);
  void StopPlacing();

  const Durability durability_;
  DiskCalls& disk_;
  std::set<Folder> folders_;  // data first: folders that got a file since the last Sync()
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<const GuardedFolder>> held_;
  FolderListings listings_;
  int error_ = 0;

  std::mutex mutex_;  // guards what follows, between the batch's user and its thread
  std::condition_variable moved_;
  std::deque<Pending> on_the_way_;  // committed and not placed (or not synced) yet, oldest first
  size_t started_ = 0;              // how many of the oldest have their write-back started
  size_t waited_ = 0;    // placed first: how many of the oldest have their data down (and are closed)
  size_t deferred_ = 0;  // placed first: how many of those wait until the copy leaves their folder
  bool stopping_ = false;
  int placing_error_ = 0;
  std::thread placer_;
  std::thread syncer_;  // placed first: syncs the folders behind the placer
};

}  // namespace zr::installer
