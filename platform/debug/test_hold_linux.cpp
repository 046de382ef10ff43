#include "platform/debug/test_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zr {

void HoldForTest(const std::string& folder, std::string_view where) {
  const std::string reached = folder + "/reached";
  // Non-blocking: with no reader left (the test gave up) the program goes on instead of waiting.
  const int out = open(reached.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (out < 0)
    return;
  std::string line(where);
  line += '\n';
  (void)!write(out, line.data(), line.size());
  close(out);
  const std::string answer = folder + "/answer";
  int in;
  do {
    in = open(answer.c_str(), O_RDONLY | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0)
    return;
  char byte;
  for (;;) {
    const ssize_t got = read(in, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR))
      break;
  }
  close(in);
}

}  // namespace zr
