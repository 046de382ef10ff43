// The trust rule's reader of a PAM module stack over any bytes, against libpam's own reading of
// the same stack (pam_start_confdir with the stack as its only service, in a child of its own):
//   - where libpam loads pam_group, the reader must say the stack loads it;
//   - where libpam's pam_start never ends (a line it never finishes reading, a stack it crashes
//     on, as "@include" with no name) nothing is compared;
//   - the reader may say more than libpam loads (a word named pam_group.so in any place counts),
//     so a stack libpam does not load it from is not judged.
// A stack taken in by a relative name is looked for below a folder that does not exist, as libpam
// finds no such file beside the service; one taken in by a path is read by both from the host.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/trust/login_group_readers.h"
#include "testing/pam_stack/libpam_loads.h"

namespace {

// Larger stacks read as their first pieces do; the bound keeps each run short.
constexpr size_t kLongestStack = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string scratch = [] {
    char name[] = "/tmp/zr-fuzz-pam-XXXXXX";
    if (mkdtemp(name) == nullptr)
      std::abort();
    return std::string(name);
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ec;
      std::filesystem::remove_all(scratch, ec);
    }
  } remover;
  (void)remover;
  if (size > kLongestStack)
    return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zr::testing::LibpamReading libpam = zr::testing::LibpamLoadsPamGroup(text, scratch);
  if (libpam == zr::testing::LibpamReading::kCannotBeAsked) {
    std::fprintf(stderr, "libpam cannot be asked on this machine\n");
    std::abort();
  }
  bool loads = false;
  const std::string problem = zr::PamStackLoadsPamGroup(text, {scratch + "/no-such-folder/"}, &loads);
  if (libpam == zr::testing::LibpamReading::kLoads && problem.empty() && !loads) {
    std::fprintf(stderr, "libpam loads pam_group where the reader sees none\n");
    std::abort();
  }
  return 0;
}
