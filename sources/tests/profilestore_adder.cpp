// Test helper: adds N network sources with an account, named "<prefix> <i>", through
// libprofilestore.so on a machine root.
// Usage: profilestore_adder <library> <machine root> <prefix> <count>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/include/zrplatform.h"
#include "platform/text/text.h"
#include "sources/include/profilestore.h"

namespace {

constexpr char kUsage[] = "usage: profilestore_adder <library> <machine root> <prefix> <count>\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 5) {
    std::fprintf(stderr, "profilestore_adder: expected 4 arguments\n%s", kUsage);
    return 2;
  }
  zr_set_machine_root(argv[2]);
  void* library = dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "profilestore_adder: %s\n", dlerror());
    return 1;
  }
  auto add = reinterpret_cast<decltype(&ZRVQAddSource)>(dlsym(library, "ZRVQAddSource"));
  auto terminate = reinterpret_cast<decltype(&ZRVQTerminate)>(dlsym(library, "ZRVQTerminate"));
  int count = std::atoi(argv[4]);
  for (int i = 0; i < count; ++i) {
    std::u16string name = zr::Utf8ToUtf16(std::string(argv[3]) + " " + std::to_string(i));
    SourceRegistration r{};
    r.Model = u"Scanner Model B200";
    r.Name = name.c_str();
    // A network source with an account: what a later source must never inherit.
    r.ScannerAddress = u"192.0.2.7";
    r.AuthUnit = 2;
    r.Account = 1;
    r.ID = u"4711";
    int32_t slot = add(&r, 0);
    if (slot <= 0) {
      std::fprintf(stderr, "profilestore_adder: add %d gave %d\n", i, slot);
      return 1;
    }
    terminate(slot);
  }
  dlclose(library);
  return 0;
}
