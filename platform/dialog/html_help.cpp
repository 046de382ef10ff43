// HTML Help, recorded: each call is kept for tests; a topic of a help file that exists on the
// machine root opens a (hidden) help window.
#include <filesystem>
#include <mutex>

#include "platform/dialog/common_dialogs.h"
#include "platform/machine/windows_path.h"

namespace zr {
namespace {

struct Calls {
  std::mutex mutex;
  std::vector<HtmlHelpCall> calls;
};

Calls& calls() {
  static Calls* instance = new Calls;
  return *instance;
}

// The file part of "file.chm::/topic.html" or "file.chm>window".
std::u16string HelpFile(std::u16string_view file) {
  std::u16string path(file);
  for (const std::u16string_view mark : {u"::", u">"}) {
    const size_t at = path.find(mark);
    if (at != std::u16string::npos)
      path.resize(at);
  }
  return path;
}

void EnsureHelpClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WindowClassInfo info;
    info.name = u"HH Parent";
    RegisterSystemClass(info);
  });
}

// Registered as the library loads, as the controls are, so that every class of the layer is known
// from the start (what another process may send each is checked by class).
[[maybe_unused]] const bool help_class_registered = (EnsureHelpClass(), true);

WindowHandle HelpWindow(std::u16string_view title) {
  EnsureHelpClass();
  CreateWindowArgs args;
  args.class_name = u"HH Parent";
  args.title = std::u16string(title);
  args.style = WS_OVERLAPPEDWINDOW;
  return CreateWindowEx(args);
}

}  // namespace

WindowHandle HtmlHelp(WindowHandle owner, std::u16string_view file, uint32_t command, uint64_t data) {
  {
    std::lock_guard lock(calls().mutex);
    calls().calls.push_back(HtmlHelpCall{owner, std::u16string(file), command, data});
  }
  switch (command) {
    case HH_INITIALIZE:
    case HH_UNINITIALIZE:
    case HH_CLOSE_ALL:
      return 1;
    case HH_DISPLAY_TOPIC:
    case HH_HELP_CONTEXT: {
      const std::u16string path = HelpFile(file);
      std::error_code error;
      if (path.empty() || !std::filesystem::is_regular_file(MapWindowsPath(path), error))
        return 0;
      return HelpWindow(path);
    }
    default:
      return 0;
  }
}

std::vector<HtmlHelpCall> HtmlHelpCalls() {
  std::lock_guard lock(calls().mutex);
  return calls().calls;
}

}  // namespace zr
