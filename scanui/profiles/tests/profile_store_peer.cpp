// A second process for the store's crash and concurrency tests: it loads libacqpanel.so from the
// machine root's TWAIN folder and saves a profile list over and over.
//
//   profile_store_peer save-loop <list (Windows path)> <entries> <rounds> [hold-while-writing]
//
// Every round gives all <entries> entries the name "round <n>" and saves the list; 0 rounds
// means until killed. "ready" is written to stdout after the first save. With hold-while-writing
// the next save stops half-way through writing the list's bytes, writes "writing" to stdout and
// waits there to be killed, so that a test kills it at that moment every time rather than by
// chance; a save that never gets there ends the loop as usual.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file/guard_steps.h"
#include "platform/loader/module_loader.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"
#include "scanui/profiles/include/acqpanel_store.h"

namespace {

constexpr char kUsage[] =
    "usage: profile_store_peer save-loop <list> <entries> <rounds> [hold-while-writing]\n";
constexpr char kHoldWhileWriting[] = "hold-while-writing";

int Usage(const char* reason) {
  std::fprintf(stderr, "profile_store_peer: %s\n%s", reason, kUsage);
  return 2;
}

bool ToCount(const char* text, long* value) {
  char* end = nullptr;
  *value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *value >= 0 && *value <= 100000;
}

// From now on, the first save of `list` that is half-way through its bytes says so and waits to be
// killed. The wait ends, and the peer with it, once the test stops reading: a test that died first
// leaves no peer behind.
void HoldWhileWriting(const std::u16string& list) {
  zr::SetGuardStepHook(
      [file = zr::MapWindowsPath(list).native()](std::string_view step, std::string_view path) {
        if (step != zr::kStepWriting || path != file) {
          return;
        }
        std::fputs("writing\n", stdout);
        std::fflush(stdout);
        // Asked for no event, poll returns only once the reader has gone.
        pollfd reader{STDOUT_FILENO, 0, 0};
        while (::poll(&reader, 1, -1) < 0 && errno == EINTR) {
        }
        std::_Exit(3);
      });
}

int SaveLoop(const std::u16string& list, long entries, long rounds, bool hold_while_writing) {
  zr::ModuleHandle module = zr::LoadModule(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\acqpanel.dll");
  if (module == nullptr) {
    std::fprintf(stderr, "profile_store_peer: libacqpanel.so did not load\n");
    return 1;
  }
  auto open = zr::GetModuleFunction<decltype(&XMLSCN_Open)>(module, "XMLSCN_Open");
  auto size = zr::GetModuleFunction<decltype(&XMLSCN_GetSize)>(module, "XMLSCN_GetSize");
  auto add = zr::GetModuleFunction<decltype(&XMLSCN_Add)>(module, "XMLSCN_Add");
  auto update = zr::GetModuleFunction<decltype(&XMLSCN_UpdateSet)>(module, "XMLSCN_UpdateSet");
  auto save = zr::GetModuleFunction<decltype(&XMLSCN_Save)>(module, "XMLSCN_Save");
  auto close = zr::GetModuleFunction<decltype(&XMLSCN_Close)>(module, "XMLSCN_Close");
  XmlScnHandle handle = nullptr;
  if (open(list.c_str(), u"C:\\Windows\\TWAIN_64\\ZDQTWAIN\\SCANCONFIGLIST.xsd", &handle) != XMLSCN_OK) {
    std::fprintf(stderr, "profile_store_peer: the list did not open\n");
    return 1;
  }
  ScanConfig config;
  std::memset(&config, 0, sizeof(config));
  // Every element the writer knows, so that each entry is as large as an entry gets.
  config.original_size = 3;
  config.original_orientation = 1;
  config.duplex = 2;
  config.exposure_level = 16;
  config.original_image = 1;
  config.resolution = 4;
  config.color_selection = 1;
  config.prevent_bleed_through = 1;
  config.sending_size = 4;
  config.contrast = 4;
  config.reverse_image = 1;
  config.rotation = 1;
  config.model = 5;
  config.has_frame = 1;
  config.left = 0.125;
  config.top = 0.25;
  config.right = 210.5;
  config.bottom = 297.75;
  zr::CopyToField(u"a description of thirty-two char", config.config_detail, SCANCONFIG_NAME_SIZE);
  while (size(handle) < entries) {
    add(handle, &config);
  }
  int result = 0;
  for (long round = 1; rounds == 0 || round <= rounds; ++round) {
    zr::CopyToField(zr::U16("round " + std::to_string(round)), config.config_name, SCANCONFIG_NAME_SIZE);
    for (long i = 0; i < entries; ++i) {
      update(handle, static_cast<int32_t>(i), &config);
    }
    if (save(handle, nullptr) != XMLSCN_OK) {
      result = 1;
      break;
    }
    if (round == 1) {
      std::fputs("ready\n", stdout);
      std::fflush(stdout);
      if (hold_while_writing) {
        HoldWhileWriting(list);
      }
    }
  }
  close(handle);
  zr::FreeModule(module);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  long entries = 0;
  long rounds = 0;
  if ((argc != 5 && argc != 6) || std::strcmp(argv[1], "save-loop") != 0) {
    return Usage("expected save-loop, three arguments and at most hold-while-writing");
  }
  if (argc == 6 && std::strcmp(argv[5], kHoldWhileWriting) != 0) {
    return Usage("the only option is hold-while-writing");
  }
  if (!ToCount(argv[3], &entries) || !ToCount(argv[4], &rounds)) {
    return Usage("entries and rounds are counts");
  }
  return SaveLoop(zr::U16(argv[2]), entries, rounds, argc == 6);
}
