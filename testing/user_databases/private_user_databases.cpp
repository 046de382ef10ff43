#include "testing/user_databases/private_user_databases.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string_view>
#include <system_error>

namespace zr::testing {
namespace {

constexpr const char* kLists[] = {"passwd",  "group",  "nsswitch.conf",
                                  "gshadow", "subgid", "security/group.conf"};

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return;
    done += static_cast<size_t>(wrote);
  }
}

// Writes `text` as the file `path`, owned by root with `mode`, its folders made; false when it cannot.
bool WriteRule(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    return false;
  WriteAll(fd, text);
  const bool done = fchown(fd, 0, 0) == 0 && fchmod(fd, mode) == 0;
  close(fd);
  return done;
}

// In the child: /etc becomes a copy of its own (the machine's below, the child's changes above, in
// memory), with sudo's rules `rules` gives and no others. Empty once done.
std::string SeeRules(const std::filesystem::path& folder, const UserDatabases& rules) {
  const std::filesystem::path above = folder / "etc-above";
  if (mount("tmpfs", above.c_str(), "tmpfs", 0, "mode=0755") != 0)
    return std::string("no room for a copy of /etc: ") + std::strerror(errno);
  std::error_code ec;
  std::filesystem::create_directory(above / "upper", ec);
  std::filesystem::create_directory(above / "work", ec);
  const std::string options =
      "lowerdir=/etc,upperdir=" + (above / "upper").string() + ",workdir=" + (above / "work").string();
  if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
    return std::string("no copy of /etc: ") + std::strerror(errno);
  for (const char* gone : {"/etc/sudoers", "/etc/sudoers.d"})
    std::filesystem::remove_all(gone, ec);
  if (mkdir("/etc/sudoers.d", 0755) != 0)
    return std::string("no /etc/sudoers.d: ") + std::strerror(errno);
  if (rules.sudoers && !WriteRule("/etc/sudoers", *rules.sudoers, 0440))
    return std::string("no /etc/sudoers: ") + std::strerror(errno);
  for (const auto& [name, text] : rules.sudoers_d) {
    if (!WriteRule(std::filesystem::path("/etc/sudoers.d") / name, text, 0440))
      return "no /etc/sudoers.d/" + name + ": " + std::strerror(errno);
  }
  return {};
}

// In the child: the reason it cannot see the lists, empty once it does.
std::string SeeLists(const std::filesystem::path& folder, const UserDatabases& rules) {
  if (unshare(CLONE_NEWNS) != 0)
    return std::string("no mount namespace of its own: ") + std::strerror(errno);
  // Nothing mounted here reaches the machine's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("the mounts stay shared: ") + std::strerror(errno);
  if (std::string problem = SeeRules(folder, rules); !problem.empty())
    return problem;
  for (const char* list : kLists) {
    const std::string at = std::string("/etc/") + list;
    std::error_code ec;
    // A system without shadow groups has nothing to put the copy over; a test that gives some
    // entries learns it below.
    if (std::string_view(list) != "passwd" && std::string_view(list) != "group" &&
        !std::filesystem::exists(at, ec) && std::filesystem::file_size(folder / list, ec) == 0)
      continue;
    if (mount((folder / list).c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "no copy over " + at + ": " + std::strerror(errno);
  }
  // The module stacks: the test's own, and none of the vendor's.
  for (const auto& [stacks, copy] :
       {std::pair{"/etc/pam.d", "pam.d"}, std::pair{"/usr/lib/pam.d", "vendor-pam.d"}}) {
    std::error_code ec;
    if (std::filesystem::is_directory(stacks, ec) &&
        mount((folder / copy).c_str(), stacks, nullptr, MS_BIND, nullptr) != 0)
      return std::string("no copy over ") + stacks + ": " + std::strerror(errno);
  }
  // A name service cache would answer from the machine's lists.
  for (const char* cache : {"/run/nscd", "/var/run/nscd"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(cache, ec) && mount("tmpfs", cache, "tmpfs", 0, "mode=0755") != 0)
      return std::string("the name service cache stays: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

PrivateUserDatabases::PrivateUserDatabases(const UserDatabases& databases) {
  char made[] = "/tmp/zr-user-databases-XXXXXX";
  if (mkdtemp(made) == nullptr) {
    failure_ = std::string("no folder for the lists: ") + std::strerror(errno);
    return;
  }
  folder_ = made;
  const std::string* texts[] = {&databases.passwd,  &databases.group,  &databases.nsswitch,
                                &databases.gshadow, &databases.subgid, &databases.group_conf};
  static_assert(std::size(texts) == std::size(kLists));
  std::error_code ec;
  rules_.sudoers = databases.sudoers;
  rules_.sudoers_d = databases.sudoers_d;
  for (const char* made_folder : {"security", "pam.d", "vendor-pam.d", "etc-above"}) {
    std::filesystem::create_directory(folder_ / made_folder, ec);
    std::filesystem::permissions(folder_ / made_folder, std::filesystem::perms(0755), ec);
  }
  // sudo asks its stack whether root's account may use it, even to answer for another user.
  std::vector<std::pair<std::string, std::string>> stacks = databases.pam;
  if (std::none_of(stacks.begin(), stacks.end(), [](const auto& stack) { return stack.first == "sudo"; }))
    stacks.emplace_back("sudo", "auth required pam_deny.so\naccount required pam_permit.so\n"
                                "session required pam_permit.so\n");
  for (const auto& [name, text] : stacks) {
    // A name with a folder in it is a stack in a folder of its own below /etc/pam.d.
    std::filesystem::create_directories((folder_ / "pam.d" / name).parent_path(), ec);
    std::ofstream(folder_ / "pam.d" / name, std::ios::binary) << text;
  }
  for (size_t i = 0; i < std::size(kLists); ++i) {
    std::ofstream(folder_ / kLists[i], std::ios::binary) << *texts[i];
    const bool secret = texts[i] == &databases.gshadow;
    std::filesystem::permissions(folder_ / kLists[i], std::filesystem::perms(secret ? 0600 : 0644));
  }
}

PrivateUserDatabases::~PrivateUserDatabases() {
  if (child_ > 0)
    kill(child_, SIGKILL);
  Reap();
  std::error_code ec;
  if (!folder_.empty())
    std::filesystem::remove_all(folder_, ec);
}

void PrivateUserDatabases::Reap() {
  if (child_ > 0) {
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  if (answer_fd_ >= 0) {
    close(answer_fd_);
    answer_fd_ = -1;
  }
}

bool PrivateUserDatabases::Start(const std::function<std::string()>& body) {
  if (folder_.empty())
    return false;
  if (child_ > 0) {
    kill(child_, SIGKILL);
    Reap();
  }
  failure_.clear();
  answer_.clear();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    failure_ = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    failure_ = std::string("no child: ") + std::strerror(errno);
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (child == 0) {
    close(ends[0]);
    if (const std::string problem = SeeLists(folder_, rules_); !problem.empty()) {
      WriteAll(ends[1], problem);
      _exit(3);
    }
    // The test's assertions in the child count nowhere: what failed is said in the answer, which
    // then is none, as is what the body threw.
    ::testing::TestPartResultArray results;
    std::string answer;
    std::string thrown;
    {
      const ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      try {
        answer = body();
      } catch (const std::exception& error) {
        thrown = std::string("the child's body threw: ") + error.what();
      } catch (...) {
        thrown = "the child's body threw something other than an exception";
      }
    }
    std::string failed;
    for (int i = 0; i < results.size(); ++i) {
      const ::testing::TestPartResult& result = results.GetTestPartResult(i);
      if (result.failed())
        failed += std::string("\n") + (result.file_name() != nullptr ? result.file_name() : "?") + ":" +
                  std::to_string(result.line_number()) + ": " + result.message();
    }
    if (!thrown.empty() || !failed.empty()) {
      WriteAll(ends[1], thrown.empty()   ? "an assertion failed in the child's body:" + failed
                        : failed.empty() ? thrown
                                         : thrown + "; before it, an assertion failed in it:" + failed);
      _exit(4);
    }
    WriteAll(ends[1], answer);
    _exit(0);
  }
  close(ends[1]);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  child_ = child;
  answer_fd_ = ends[0];
  return true;
}

std::optional<std::string> PrivateUserDatabases::Answer(std::chrono::milliseconds timeout) {
  if (child_ <= 0)
    return std::nullopt;
  int status = 0;
  bool ended = false;
  const auto drain = [&] {
    char chunk[4096];
    for (;;) {
      const ssize_t got = read(answer_fd_, chunk, sizeof(chunk));
      if (got <= 0)
        return;
      answer_.append(chunk, static_cast<size_t>(got));
    }
  };
  // The answer is read as it comes, so that a long one never holds the child at a full pipe.
  WaitUntil(
      [&] {
        drain();
        ended = waitpid(child_, &status, WNOHANG) == child_;
        return ended;
      },
      timeout);
  if (!ended) {
    kill(child_, SIGKILL);
    Reap();
    failure_ = "the child did not end in time";
    return std::nullopt;
  }
  child_ = -1;
  drain();
  Reap();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return answer_;
  failure_ = WIFEXITED(status)
                 ? "the child ended with " + std::to_string(WEXITSTATUS(status)) + ": " + answer_
                 : "the child was killed by signal " + std::to_string(WTERMSIG(status));
  return std::nullopt;
}

bool BecomeUser(uid_t uid, gid_t gid) {
  return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

}  // namespace zr::testing
