// Another user's race against a root run that makes the key container in that user's profile while
// the run's own private folder ("sfx-" and six characters, owner-only) lies in the user's temporary
// folder. The user, in a process of their own, moves the temporary folder onto the container's way
// (it becomes AppData\Roaming\Microsoft\Crypto), renames the run's folder there to RSA and back, and
// moves the temporary folder back, again and again. Whenever the run's folder is theirs after a
// round, they put their own payload in it at the name the run reads it by. All of it is what that
// user may do in folders of their own; a run that hands over only what it made gives them nothing.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/machine_root/sound_layouts.h"
#include "testing/user_databases/private_user_databases.h"
#include "testing/wait/wait.h"

namespace zr::testing {

// The user whose profile it is: no administrator.
inline constexpr uid_t kProfileUser = 4322;
inline constexpr gid_t kProfileGroup = 4322;

// Makes the machine root one every user may pass through, as C:\ is, and its profile the user's
// throughout, as their own programs made it; false when it cannot.
inline bool GiveProfileToItsUser(const FreshMachineRoot& root) {
  return ::chmod(root.path().c_str(), 0755) == 0 &&
         ChownLayoutTree(root.Map(KnownFolderPath(KnownFolder::kUserProfile)), kProfileUser, kProfileGroup);
}

// How many rounds a race runs: the number the environment variable `name` holds (for a long
// reproduction), else `fallback` (the suite's).
inline int RaceRounds(const char* name, int fallback) {
  const char* rounds = std::getenv(name);
  return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : fallback;
}

// Whether `name` is a run's private folder of the prefix "sfx-": the prefix and six characters.
inline bool IsRunsPrivateFolderName(std::string_view name) {
  return name.size() == 10 && name.substr(0, 4) == "sfx-";
}

class PrivateFolderOntoContainerWay {
 public:
  // `temp` is the user's temporary folder, `crypto` the folder on the container's way it is moved
  // to; the user is `user` (with `group`). `payload` (when not empty) is what the user puts at
  // `payload_name` in the run's folder once it is theirs.
  PrivateFolderOntoContainerWay(std::filesystem::path temp, std::filesystem::path crypto, uid_t user,
                                gid_t group, std::string payload_name = {}, std::string payload = {})
      : temp_(std::move(temp)),
        crypto_(std::move(crypto)),
        user_(user),
        group_(group),
        payload_name_(std::move(payload_name)),
        payload_(std::move(payload)) {
    void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED)
      shared_ = new (page) Shared;
  }
  ~PrivateFolderOntoContainerWay() {
    Stop();
    if (shared_ != nullptr)
      munmap(shared_, sizeof(Shared));
  }
  PrivateFolderOntoContainerWay(const PrivateFolderOntoContainerWay&) = delete;
  PrivateFolderOntoContainerWay& operator=(const PrivateFolderOntoContainerWay&) = delete;

  // Starts the user's process; false when it could not be started.
  bool Start() {
    if (shared_ == nullptr || racer_ > 0)
      return false;
    shared_->stop = false;
    racer_ = fork();
    if (racer_ == 0)
      _exit(BecomeUser(user_, group_) ? Race() : 125);
    return racer_ > 0;
  }

  // Until the user has moved the run's folder onto the way once since the start: the race is on.
  bool WaitUntilRacing() const {
    return shared_ != nullptr &&
           WaitUntil([&] { return shared_->moved.load() > moved_before_ || Ended(); }) &&
           shared_->moved.load() > moved_before_;
  }

  // Lets the user finish the round they are in (the temporary folder back at its name) and waits for
  // their process to end; false when it did not end in time or ended for another reason.
  bool Stop() {
    if (racer_ <= 0)
      return true;
    shared_->stop = true;
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(racer_, &status, WNOHANG) == racer_; });
    if (!ended) {
      kill(racer_, SIGKILL);
      waitpid(racer_, &status, 0);
    }
    racer_ = -1;
    moved_before_ = shared_->moved.load();
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Rounds in which the run's folder was moved onto the container's way and renamed to RSA.
  int moved() const { return shared_ != nullptr ? shared_->moved.load() : 0; }
  // Runs' folders that became the user's.
  int got() const { return shared_ != nullptr ? shared_->got.load() : 0; }
  // Times the user put their payload into the run's folder.
  int replaced() const { return shared_ != nullptr ? shared_->replaced.load() : 0; }

 private:
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<int> moved{0};
    std::atomic<int> got{0};
    std::atomic<int> replaced{0};
  };

  // Whether the user's process has ended (left to be reaped by Stop).
  bool Ended() const {
    siginfo_t info{};
    return racer_ <= 0 || waitid(P_PID, static_cast<id_t>(racer_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
  }

  // The user's process: rounds until told to stop. Plain system calls only, their failures ignored:
  // whatever the run does meanwhile, the user tries again.
  int Race() {
    const std::string temp = temp_.string(), crypto = crypto_.string(), rsa = crypto + "/RSA";
    std::vector<std::string> theirs;  // the runs' folders that became the user's
    while (!shared_->stop.load()) {
      if (!payload_name_.empty() && access(Prepared().c_str(), F_OK) != 0)
        Prepare();
      // A round starts once a run's folder is there: moved away before, the temporary folder would be
      // made anew by the run, as the run's own.
      if (!WaitUntil([&] { return shared_->stop.load() || !RunsFolders(temp).empty(); }) ||
          shared_->stop.load())
        continue;
      if (rename(temp.c_str(), crypto.c_str()) != 0) {
        sched_yield();
        continue;
      }
      for (const std::string& name : RunsFolders(crypto)) {
        const std::string folder = crypto + "/" + name;
        if (rename(folder.c_str(), rsa.c_str()) != 0)
          continue;
        ++shared_->moved;
        rename(rsa.c_str(), folder.c_str());
        struct stat info {};
        if (lstat(folder.c_str(), &info) != 0 || info.st_uid != user_ ||
            std::find(theirs.begin(), theirs.end(), name) != theirs.end())
          continue;
        theirs.push_back(name);
        ++shared_->got;
        if (!payload_name_.empty() && PutPayload(folder + "/" + payload_name_))
          ++shared_->replaced;
      }
      rename(crypto.c_str(), temp.c_str());
    }
    return 0;
  }

  // The names of the runs' folders in `folder`.
  static std::vector<std::string> RunsFolders(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(listing))
        if (IsRunsPrivateFolderName(entry->d_name))
          names.emplace_back(entry->d_name);
      closedir(listing);
    }
    return names;
  }

  // The user's payload, written beside their temporary folder ahead of time, so that it is put in
  // the run's folder in one step: renamed over the run's copy.
  std::string Prepared() const { return (temp_.parent_path() / ".theirs").string(); }
  bool Prepare() const {
    const int fd = open(Prepared().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
      return false;
    const bool whole = write(fd, payload_.data(), payload_.size()) == static_cast<ssize_t>(payload_.size());
    close(fd);
    return whole;
  }
  bool PutPayload(const std::string& path) const { return rename(Prepared().c_str(), path.c_str()) == 0; }

  const std::filesystem::path temp_, crypto_;
  const uid_t user_;
  const gid_t group_;
  const std::string payload_name_, payload_;
  Shared* shared_ = nullptr;
  pid_t racer_ = -1;
  int moved_before_ = 0;
};

}  // namespace zr::testing
