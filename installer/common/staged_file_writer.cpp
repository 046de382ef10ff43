#include "installer/common/staged_file_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace zr::installer {
namespace {

namespace fs = std::filesystem;

// A new file beside the target under a random name nobody could plant first; -1 (errno set).
int CreateTemporary(const fs::path& folder, mode_t mode, fs::path* path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned long long value = 0;
    if (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) return -1;
    char name[32];
    std::snprintf(name, sizeof(name), ".zr-%016llx", value);
    *path = folder / name;
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) {
      errno = ENOSPC;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

int SyncPath(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

}  // namespace

StagedFileWriter::File::File(StagedFileWriter* batch, fs::path target, mode_t mode)
    : batch_(batch), target_(std::move(target)) {
  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  fd_ = CreateTemporary(folder, mode, &temporary_);
  if (fd_ < 0) {
    error_ = errno != 0 ? errno : EIO;
    temporary_.clear();
  }
}

StagedFileWriter::File::File(File&& other) noexcept
    : batch_(other.batch_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      error_(other.error_) {
  other.temporary_.clear();
}

StagedFileWriter::File::~File() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void StagedFileWriter::File::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool StagedFileWriter::File::Write(const void* data, size_t size) {
  if (error_ != 0) return false;
  if (!WriteAll(fd_, static_cast<const char*>(data), size)) Fail(errno);
  return error_ == 0;
}

bool StagedFileWriter::File::CopyFrom(int source) {
  if (error_ != 0) return false;
  while (true) {
    const ssize_t copied = copy_file_range(source, nullptr, fd_, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      Fail(errno);
      return false;
    }
    break;
  }
  char buffer[128 * 1024];
  while (true) {
    const ssize_t got = read(source, buffer, sizeof(buffer));
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Fail(errno);
      return false;
    }
    if (!Write(buffer, static_cast<size_t>(got))) return false;
  }
}

bool StagedFileWriter::File::SetMode(mode_t mode) {
  if (error_ != 0) return false;
  if (fchmod(fd_, mode) != 0) Fail(errno);
  return error_ == 0;
}

int StagedFileWriter::File::Commit() {
  if (error_ != 0) return error_;
  // The write-back starts now, so that the batch's sync finds most of the data on disk already.
  if (batch_->durability_ == Durability::kAtTheEnd) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  // Renamed while still open: no sweep of a concurrent run takes it for a dead temporary.
  if (batch_->durability_ != Durability::kDataFirst) {
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      Fail(errno);
      return error_;
    }
    temporary_.clear();
  }
  batch_->listings_.Added(target_);
  batch_->Committed({std::exchange(fd_, -1), std::exchange(temporary_, {}), target_});
  return 0;
}

StagedFileWriter::~StagedFileWriter() { Sync(); }

StagedFileWriter::File StagedFileWriter::Open(const fs::path& target, mode_t mode) { return File(this, target, mode); }

void StagedFileWriter::Committed(Pending file) {
  if (durability_ == Durability::kNone) {
    close(file.fd);
    return;
  }
  const fs::path folder = file.target.parent_path();
  folders_.insert(folder.empty() ? fs::path(".") : folder);
  if (durability_ == Durability::kDataFirst) {
    HandOver(std::move(file));
    return;
  }
  pending_.push_back(std::move(file));
  if (pending_.size() > kMaxPending) SyncOldest();
}

void StagedFileWriter::SyncOldest() {
  Pending file = std::move(pending_.front());
  pending_.pop_front();
  const int error = WaitAndPlace(file);
  if (error != 0 && error_ == 0) error_ = error;
}

// Waits until the file's data has reached the disk and then, when its data goes first, renames it
// into place; closes it; 0 or the errno. Its allocation and the renames are made durable by the
// folder syncs that end the batch: a folder's fsync commits the file system's journal, which holds
// them, and flushes the disk's cache, which holds the data. An fdatasync per file would commit and
// flush once per file.
int StagedFileWriter::WaitAndPlace(const Pending& file) {
  const int waited = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  int error = sync_file_range(file.fd, 0, 0, waited) == 0 ? 0 : errno;
  if (!file.temporary.empty()) {
    if (error == 0 && rename(file.temporary.c_str(), file.target.c_str()) != 0) error = errno;
    if (error != 0) unlink(file.temporary.c_str());
  }
  close(file.fd);
  return error;
}

void StagedFileWriter::HandOver(Pending file) {
  std::unique_lock lock(mutex_);
  try {
    if (!placer_.joinable()) {
      stopping_ = false;
      placer_ = std::thread([this] { PlaceInOrder(); });
    }
    moved_.wait(lock, [this] { return on_the_way_.size() < kMaxPending; });
    on_the_way_.push_back(std::move(file));
  } catch (const std::exception&) {
    // No thread or no room for one more: this file waits here, its data still first.
    lock.unlock();
    const int error = WaitAndPlace(file);
    if (error != 0 && error_ == 0) error_ = error;
    return;
  }
  moved_.notify_all();
}

// The batch's thread: starts the write-back of each file handed over, and places the oldest while
// more than kMaxStarted are started, or all of them once the batch stops. It allocates nothing:
// the files stay in the batch's queue until each is placed.
void StagedFileWriter::PlaceInOrder() {
  std::unique_lock lock(mutex_);
  for (;;) {
    moved_.wait(lock, [this] { return started_ < on_the_way_.size() || stopping_; });
    while (started_ < on_the_way_.size()) {
      const int fd = on_the_way_[started_].fd;  // kept in place: the queue only grows at its end
      lock.unlock();
      sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      lock.lock();
      ++started_;
    }
    while (started_ > kMaxStarted || (stopping_ && started_ > 0)) {
      const Pending oldest = std::move(on_the_way_.front());
      on_the_way_.pop_front();
      --started_;
      lock.unlock();
      const int error = WaitAndPlace(oldest);
      lock.lock();
      if (error != 0 && placing_error_ == 0) placing_error_ = error;
      moved_.notify_all();
    }
    if (stopping_ && on_the_way_.empty()) return;
  }
}

void StagedFileWriter::StopPlacing() {
  {
    std::lock_guard lock(mutex_);
    if (!placer_.joinable()) return;
    stopping_ = true;
  }
  moved_.notify_all();
  placer_.join();
  if (error_ == 0) error_ = placing_error_;
  placing_error_ = 0;
}

int StagedFileWriter::Sync() {
  StopPlacing();
  while (!pending_.empty()) SyncOldest();
  for (const fs::path& folder : folders_) {
    const int error = SyncPath(folder);
    if (error != 0 && error_ == 0) error_ = error;
  }
  folders_.clear();
  return std::exchange(error_, 0);
}

}  // namespace zr::installer
