#include "platform/trust/path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file/guard_steps.h"

namespace zr {
namespace {

constexpr int kMostLinks = 40;  // as the system's own look-up

// A folder the walk holds: the root folder first, then each folder below it on the way.
struct Hop {
  int fd;
  struct stat info;
  std::filesystem::path at;
};

// The folders held, closed with the walk unless the last is handed out.
class HeldWay {
 public:
  HeldWay() = default;
  ~HeldWay() {
    for (const Hop& hop : hops_)
      close(hop.fd);
  }
  HeldWay(const HeldWay&) = delete;
  HeldWay& operator=(const HeldWay&) = delete;

  void Push(Hop hop) { hops_.push_back(std::move(hop)); }
  Hop& Last() { return hops_.back(); }
  // Back to the folder held before the last; the root folder stays.
  void StepBack() {
    if (hops_.size() > 1) {
      close(hops_.back().fd);
      hops_.pop_back();
    }
  }
  void BackToRoot() {
    while (hops_.size() > 1)
      StepBack();
  }
  // The last folder's descriptor, no longer closed with the walk.
  int TakeLast() {
    const int fd = hops_.back().fd;
    hops_.pop_back();
    return fd;
  }

 private:
  std::vector<Hop> hops_;
};

int Fail(int error) {
  errno = error;
  return -1;
}

// Puts the parts of `path` on `rest` so that the first is taken first (from the back), the root
// left out.
void PushParts(const std::filesystem::path& path, std::vector<std::string>* rest) {
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : path.relative_path())
    parts.push_back(part.string());
  rest->insert(rest->end(), parts.rbegin(), parts.rend());
}

}  // namespace

int WalkToFolder(const std::filesystem::path& path, const StepJudge& judge, std::filesystem::path* reached,
                 std::string* problem) {
  problem->clear();
  std::filesystem::path named = path;
  if (!named.is_absolute()) {
    std::error_code ec;
    named = std::filesystem::current_path(ec) / path;
    if (ec) {
      *problem = path.string() + " cannot be had: " + ec.message();
      return -1;
    }
  }
  HeldWay way;
  {
    const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
      return -1;
    way.Push({root, {}, "/"});
    if (fstat(root, &way.Last().info) != 0)
      return -1;
  }
  std::vector<std::string> rest;
  PushParts(named, &rest);
  // Where a test holds the run: the path is named, nothing below the root folder opened yet.
  GuardStep(kStepWalking, path.native());
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      way.StepBack();
      continue;
    }
    const Hop& from = way.Last();
    const std::filesystem::path at = from.at / part;
    const int fd = openat(from.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      return -1;
    struct stat entry {};
    if (fstat(fd, &entry) != 0) {
      const int error = errno;
      close(fd);
      return Fail(error);
    }
    if (std::string why = judge(from.fd, from.info, entry); !why.empty()) {
      close(fd);
      const std::string lies = " lies in " + from.at.string() + ", " + why;
      *problem = S_ISLNK(entry.st_mode) ? named.string() + " goes through the link " + at.string() +
                                              ", which others may change: " + at.string() + lies
                                        : named.string() + lies;
      return -1;
    }
    if (S_ISDIR(entry.st_mode)) {
      way.Push({fd, entry, at});
      // Where a test swaps a folder on the way once the walk holds it.
      GuardStep(kStepHop, at.native());
      continue;
    }
    if (!S_ISLNK(entry.st_mode)) {
      close(fd);
      return Fail(ENOTDIR);
    }
    if (++links > kMostLinks) {
      close(fd);
      *problem = named.string() + " goes through too many links";
      return -1;
    }
    // The link read is the one opened and judged where it lies, whatever bears its name by now.
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = readlinkat(fd, "", target.data(), PATH_MAX);
    const int error = errno;
    close(fd);
    if (length <= 0) {
      *problem = at.string() + " cannot be read: " + std::strerror(length < 0 ? error : ENOENT);
      return -1;
    }
    const std::filesystem::path led(std::string(target.data(), static_cast<size_t>(length)));
    if (led.is_absolute())
      way.BackToRoot();
    PushParts(led, &rest);
  }
  *reached = way.Last().at;
  return way.TakeLast();
}

}  // namespace zr
