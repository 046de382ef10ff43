#include "installer/common/staged_file_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/file/whole_file.h"

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

// A new file in the held folder under a random name nobody could plant first; -1 (errno set).
int CreateTemporary(const GuardedFolder& folder, mode_t mode, std::string* name) {
  if (!folder.ok()) {
    errno = ENOENT;
    return -1;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned long long value = 0;
    if (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value)))
      return -1;
    char text[32];
    std::snprintf(text, sizeof(text), ".zr-%016llx", value);
    *name = text;
    const int fd = openat(folder.fd(), text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          BitsFromSource(mode).bits);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

void RemoveTemporary(const GuardedFolder& folder, const std::string& name) {
  if (folder.ok() && !name.empty())
    unlinkat(folder.fd(), name.c_str(), 0);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR)
      continue;
    if (done < 0)
      return false;
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

StagedFileWriter::File::File(StagedFileWriter* batch, Folder folder, std::string target, mode_t mode)
    : batch_(batch), folder_(std::move(folder)), target_(std::move(target)) {
  const bool single_part = !target_.empty() && target_ != "." && target_ != ".." &&
                           target_.find('/') == std::string::npos && target_.find('\0') == std::string::npos;
  // What is written into the folder is judged first, as every change of a held folder is: a new
  // name by the rule for making, a replacement by the folder's judgement. A name the folder cannot
  // look up (no single Windows name) is no name it judged, and is not written either.
  GuardedFolder::Entry existing;
  uint32_t refused = ERROR_SUCCESS;
  if (single_part && folder_->ok()) {
    refused = folder_->Find(target_, &existing);
    if (refused == ERROR_SUCCESS)
      refused = existing.missing() ? folder_->MayAdd() : folder_->MayChangeEntry(existing, false);
  }
  fd_ = single_part && refused == ERROR_SUCCESS ? CreateTemporary(*folder_, mode, &temporary_) : -1;
  if (!single_part || refused == ERROR_INVALID_NAME)
    errno = EINVAL;
  else if (refused != ERROR_SUCCESS)
    errno = EACCES;
  if (fd_ < 0) {
    error_ = errno != 0 ? errno : EIO;
    temporary_.clear();
  }
}

StagedFileWriter::File::File(File&& other) noexcept
    : batch_(other.batch_),
      folder_(std::move(other.folder_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_) {
  other.temporary_.clear();
}

StagedFileWriter::File::~File() {
  if (fd_ >= 0)
    close(fd_);
  if (!temporary_.empty())
    RemoveTemporary(*folder_, temporary_);
}

void StagedFileWriter::File::Fail(int error) {
  if (error_ == 0)
    error_ = error != 0 ? error : EIO;
}

bool StagedFileWriter::File::Write(const void* data, size_t size) {
  if (error_ != 0)
    return false;
  if (!WriteAll(fd_, static_cast<const char*>(data), size))
    Fail(errno);
  return error_ == 0;
}

bool StagedFileWriter::File::CopyFrom(int source) {
  if (error_ != 0)
    return false;
  while (true) {
    const ssize_t copied = copy_file_range(source, nullptr, fd_, nullptr, 1 << 30, 0);
    if (copied == 0)
      return true;
    if (copied > 0)
      continue;
    if (errno == EINTR)
      continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      Fail(errno);
      return false;
    }
    break;
  }
  char buffer[128 * 1024];
  while (true) {
    const ssize_t got = read(source, buffer, sizeof(buffer));
    if (got == 0)
      return true;
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      Fail(errno);
      return false;
    }
    if (!Write(buffer, static_cast<size_t>(got)))
      return false;
  }
}

bool StagedFileWriter::File::SetMode(mode_t mode) {
  if (error_ != 0)
    return false;
  if (fchmod(fd_, BitsFromSource(mode).bits) != 0)
    Fail(errno);
  return error_ == 0;
}

int StagedFileWriter::File::Commit() {
  if (error_ != 0)
    return error_;
  // Renamed while still open: no sweep of a concurrent run takes it for a dead temporary.
  if (batch_->durability_ != Durability::kDataFirst) {
    if (const int error = batch_->disk_.Rename(*folder_, temporary_, target_); error != 0) {
      Fail(error);
      return error_;
    }
    temporary_.clear();
  }
  batch_->listings_.Added(folder_->host() / target_);
  batch_->Committed({std::exchange(fd_, -1), std::exchange(temporary_, {}), target_, folder_});
  return 0;
}

StagedFileWriter::~StagedFileWriter() {
  Sync();
}

StagedFileWriter::Folder StagedFileWriter::Hold(const GuardedFolder& folder) {
  struct stat info {};
  if (!folder.ok() || fstat(folder.fd(), &info) != 0)
    return std::make_shared<const GuardedFolder>();
  const auto key = std::make_pair(info.st_dev, info.st_ino);
  if (Folder held = held_[key].lock())
    return held;
  auto held = std::make_shared<const GuardedFolder>(folder.Duplicate());
  held_[key] = held;
  // Folders no file of the batch holds any more leave the table.
  for (auto it = held_.begin(); it != held_.end();)
    it = it->second.expired() ? held_.erase(it) : std::next(it);
  return held;
}

StagedFileWriter::File StagedFileWriter::Open(const GuardedFolder& folder, std::string_view name,
                                              mode_t mode) {
  return File(this, Hold(folder), std::string(name), mode);
}

void StagedFileWriter::Committed(Pending file) {
  if (durability_ == Durability::kNone) {
    close(file.fd);
    return;
  }
  if (durability_ == Durability::kDataFirst)
    folders_.insert(file.folder);
  HandOver(std::move(file));
}

// Waits until the file's data has reached the disk and then, when its data goes first, renames it
// into place; closes it; 0 or the errno. Its allocation and the renames are made durable by the
// folder syncs that follow: a folder's fsync commits the file system's journal, which holds them,
// and flushes the disk's cache, which holds the data. An fdatasync per file would commit and flush
// once per file.
int StagedFileWriter::WaitAndPlace(const Pending& file) {
  int error = disk_.WaitForData(file.fd);
  if (!file.temporary.empty()) {
    if (error == 0)
      error = disk_.Rename(*file.folder, file.temporary, file.target);
    if (error != 0)
      RemoveTemporary(*file.folder, file.temporary);
  }
  close(file.fd);
  return error;
}

void StagedFileWriter::HandOver(Pending file) {
  std::unique_lock lock(mutex_);
  try {
    if (!placer_.joinable()) {
      stopping_ = false;
      placer_ =
          std::thread([this] { durability_ == Durability::kDataFirst ? PlaceInOrder() : WaitInOrder(); });
    }
    if (durability_ == Durability::kAtTheEnd && !syncer_.joinable())
      syncer_ = std::thread([this] { SyncBehind(); });
    moved_.wait(lock, [this] { return on_the_way_.size() < kMaxPending; });
    on_the_way_.push_back(std::move(file));
  } catch (const std::exception&) {
    // No thread or no room for one more: this file waits here, its data still first, and a file
    // placed already has its folder synced here too.
    lock.unlock();
    int error = WaitAndPlace(file);
    if (error == 0 && durability_ == Durability::kAtTheEnd)
      error = disk_.SyncFolder(*file.folder);
    if (error != 0 && error_ == 0)
      error_ = error;
    return;
  }
  moved_.notify_all();
}

// Starts the write-back of every file handed over since; the files stay in place meanwhile, as the
// queue only grows at its end and loses only files that are done.
void StagedFileWriter::StartArrivals(std::unique_lock<std::mutex>& lock) {
  while (started_ < on_the_way_.size()) {
    const int fd = on_the_way_[started_].fd;
    lock.unlock();
    disk_.StartWrite(fd);
    lock.lock();
    ++started_;
  }
}

// The thread of a batch whose data goes first: starts the write-back of each file handed over,
// and places the oldest while more than kMaxStarted are started, or all of them once the batch
// stops. It allocates nothing: the files stay in the batch's queue until each is placed.
void StagedFileWriter::PlaceInOrder() {
  std::unique_lock lock(mutex_);
  for (;;) {
    moved_.wait(lock, [this] { return started_ < on_the_way_.size() || stopping_; });
    StartArrivals(lock);
    while (started_ > kMaxStarted || (stopping_ && started_ > 0)) {
      const Pending oldest = std::move(on_the_way_.front());
      on_the_way_.pop_front();
      --started_;
      lock.unlock();
      const int error = WaitAndPlace(oldest);
      lock.lock();
      if (error != 0 && placing_error_ == 0)
        placing_error_ = error;
      moved_.notify_all();
    }
    if (stopping_ && on_the_way_.empty())
      return;
  }
}

// The first thread of a batch that places first: starts the write-back of each file handed over
// and waits for their data in order, closing each; new files are started before each wait.
void StagedFileWriter::WaitInOrder() {
  std::unique_lock lock(mutex_);
  for (;;) {
    moved_.wait(lock, [this] { return started_ < on_the_way_.size() || waited_ < started_ || stopping_; });
    StartArrivals(lock);
    if (waited_ < started_) {
      Pending& file = on_the_way_[waited_];  // the syncer takes only files waited for already
      lock.unlock();
      const int error = WaitAndPlace(file);
      lock.lock();
      file.fd = -1;
      if (error != 0 && placing_error_ == 0)
        placing_error_ = error;
      ++waited_;
      moved_.notify_all();
      continue;
    }
    if (stopping_)
      return;
  }
}

// The second thread of a batch that places first: syncs the folders of the files whose data is
// down, as soon as there are such files, and all of them once the batch stops and every file is
// waited for.
void StagedFileWriter::SyncBehind() {
  std::unique_lock lock(mutex_);
  for (;;) {
    moved_.wait(lock, [this] { return waited_ > deferred_ || (stopping_ && waited_ == on_the_way_.size()); });
    if (on_the_way_.empty())
      return;
    SyncWaited(lock, stopping_ && waited_ == on_the_way_.size());
  }
}

// Syncs each folder of the files waited for so far once, and lets those files go. Each sync also
// flushes the disk's cache with all the data written before it, so one sync at a time is enough
// to keep the disk busy: unless `all`, the files of the folder the latest file went to wait for a
// later sync, as long as they are the latest only and other folders are to be synced now.
void StagedFileWriter::SyncWaited(std::unique_lock<std::mutex>& lock, bool all) {
  Pending* round[kMaxPending];
  const size_t count = waited_;
  for (size_t i = 0; i < count; ++i)
    round[i] = &on_the_way_[i];
  lock.unlock();
  size_t done = count;
  if (!all) {
    const Folder& latest = round[count - 1]->folder;
    size_t first_latest = count;
    while (first_latest > 0 && round[first_latest - 1]->folder == latest)
      --first_latest;
    bool earlier = false;
    for (size_t i = 0; i < first_latest && !earlier; ++i)
      earlier = round[i]->folder == latest;
    if (first_latest > 0 && !earlier)
      done = first_latest;
  }
  int error = 0;
  for (size_t i = 0; i < done; ++i) {
    bool synced = false;
    for (size_t j = i; j > 0 && !synced; --j)
      synced = round[j - 1]->folder == round[i]->folder;  // mostly the last
    if (synced)
      continue;
    const int folder_error = disk_.SyncFolder(*round[i]->folder);
    if (error == 0)
      error = folder_error;
  }
  lock.lock();
  for (size_t i = 0; i < done; ++i)
    on_the_way_.pop_front();
  started_ -= done;
  waited_ -= done;
  deferred_ = count - done;
  if (error != 0 && placing_error_ == 0)
    placing_error_ = error;
  moved_.notify_all();
}

void StagedFileWriter::StopPlacing() {
  {
    std::lock_guard lock(mutex_);
    if (!placer_.joinable() && !syncer_.joinable())
      return;
    stopping_ = true;
  }
  moved_.notify_all();
  if (placer_.joinable())
    placer_.join();
  if (syncer_.joinable())
    syncer_.join();
  if (error_ == 0)
    error_ = placing_error_;
  placing_error_ = 0;
}

int StagedFileWriter::Sync() {
  StopPlacing();
  for (const Folder& folder : folders_) {
    const int error = disk_.SyncFolder(*folder);
    if (error != 0 && error_ == 0)
      error_ = error;
  }
  folders_.clear();
  return std::exchange(error_, 0);
}

}  // namespace zr::installer
