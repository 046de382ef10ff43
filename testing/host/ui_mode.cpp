/*
 * Plays a scripted user against acqpanel's scan settings window. RunUiMode parses the arguments,
 * sets the machine root, binds the UiHost, reads the capability list through functions looked up
 * in the host's module, registers the message printers and starts the host. Each line of the steps
 * file then goes through RunStep, which looks up its window or control afresh, and the first step
 * that fails ends the loop. The list is closed after the host has stopped, since the capability
 * given to Start was read from it.
 */
#include "testing/host/ui_mode.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/gdi/window_surface.h"
#include "platform/machine/machine_root.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "scanui/profiles/include/acqpanel_store.h"
#include "testing/host/ui_host.h"
#include "testing/ui/ui_driver.h"

namespace zr::host {

const char kUiModeUsage[] =
    "       twainhost --ui CAPABILITY_LIST --steps FILE [--schema XSD] [--option 0|1|2] [--machine-root FOLDER]\n"
    "  --ui opens acqpanel's scan settings window for the capability list and plays the user from FILE,\n"
    "  one step a line: click ID | type ID TEXT | pick ID INDEX | key KEY | close | picture FILE.PNG\n"
    "  (KEY: a letter, a number, or one of tab, enter, alt); each host message is printed as it arrives.\n";

namespace {

struct UiOptions {
  std::string capability_list;
  std::string schema;
  std::string steps;
  std::string machine_root;
  int32_t option = 0;
};

// Arguments are taken strictly in pairs, and the value is not checked for looking like an option:
// "--ui --steps f" stores "--steps" as the capability list and then fails with "f needs a value".
// A repeated option keeps its last value.
std::optional<UiOptions> ParseUiOptions(const std::vector<std::string>& args, std::string& error) {
  UiOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (i + 1 >= args.size()) {
      error = arg + " needs a value";
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (arg == "--ui") {
      options.capability_list = value;
    } else if (arg == "--steps") {
      options.steps = value;
    } else if (arg == "--schema") {
      options.schema = value;
    } else if (arg == "--machine-root") {
      options.machine_root = value;
    } else if (arg == "--option" && (value == "0" || value == "1" || value == "2")) {
      // The condition has already limited the value to one digit from 0 to 2, so std::stoi cannot
      // throw; "--option 3" falls through to the error below.
      options.option = std::stoi(value);
    } else {
      error = "unknown or wrong argument " + arg;
      return std::nullopt;
    }
  }
  if (options.capability_list.empty() || options.steps.empty()) {
    error = "--ui and --steps are required";
    return std::nullopt;
  }
  return options;
}

// RunUiMode registers its printer for four messages, so the default case stands for
// ACQPANEL_WM_UI_CLOSED there. A fifth message registered later needs its own case, or it would be
// printed as closed.
const char* MessageName(uint32_t message) {
  switch (message) {
    case ACQPANEL_WM_UI_SCAN_REQUEST:
      return "WM_UI_SCAN_REQUEST";
    case ACQPANEL_WM_UI_CANCEL:
      return "WM_UI_CANCEL";
    case ACQPANEL_WM_UI_CONTINUE:
      return "WM_UI_CONTINUE";
    default:
      return "WM_UI_CLOSED";
  }
}

// The visible control with that id in the newest top-level window of this process that has one
// (a popup before the window that owns it).
WindowHandle FindUserControl(uint32_t id) {
  uint32_t own_process = 0;
  WindowHandle found = 0;
  std::vector<WindowHandle> tops;
  EnumWindows([&](WindowHandle window) {
    tops.push_back(window);
    return true;
  });
  // The enumeration is walked backwards, so when several windows hold a control with this id, the
  // window enumerated last wins.
  for (auto it = tops.rbegin(); it != tops.rend() && found == 0; ++it) {
    uint32_t process = 0;
    GetWindowThreadProcessId(*it, &process);
    if (own_process == 0) {
      own_process = process;
    }
    if (!IsWindowVisible(*it)) {
      continue;
    }
    // A hidden control does not end the search; an earlier window may still have a visible one
    // with the same id.
    const WindowHandle control = testing::ui::FindControl(*it, id);
    if (control != 0 && testing::ui::Visible(control)) {
      found = control;
    }
  }
  return found;
}

// RunStep asks for this again at each step that is not blank or a comment, so no handle is kept
// from one step to the next. Zero means there is no window to act on.
WindowHandle MainWindow() { return testing::ui::WaitForDialog(101, 5000); }

// Letters give their upper-case code, so "a" and "A" are both 0x41. A number is the key code
// itself in decimal, not the digit's key: "9" gives 9, the same as tab, while the 9 key is "57".
uint32_t KeyCode(const std::string& key) {
  if (key == "tab") return 0x09;
  if (key == "enter") return 0x0D;
  if (key == "alt") return 0x12;
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
    return static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(key[0])));
  }
  return static_cast<uint32_t>(std::stoul(key));
}

// One step; false with a reason printed when it could not be done.
bool RunStep(const std::string& line, UiHost& host) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  // Blank lines and lines whose first word starts with # count as done, before the window is
  // looked for.
  if (verb.empty() || verb[0] == '#') {
    return true;
  }
  const WindowHandle main = MainWindow();
  if (verb == "close") {
    // PostMessage returns before the window has handled the message, so the step counts as done
    // only once the closed message has reached the host.
    return main != 0 && PostMessage(main, WM_CLOSE, 0, 0) && host.WaitForMessages(ACQPANEL_WM_UI_CLOSED, 1, 5000);
  }
  if (verb == "key") {
    std::string key;
    in >> key;
    if (main == 0) return false;
    const uint32_t code = KeyCode(key);
    // Alt is posted as a system key press, the form in which Windows reports it, and then waited
    // for; the other codes go through Key. The test is on the code, so "key 18" takes this path
    // too.
    if (code == 0x12) {
      const bool posted = PostInputMessage(main, WM_SYSKEYDOWN, code, 0);
      return posted && testing::ui::WaitIdle(main);
    }
    return testing::ui::Key(main, code);
  }
  if (verb == "picture") {
    // The name is read as one word and so ends at the first space.
    std::string file;
    in >> file;
    // Waiting for idle first lets the window finish the work of earlier steps before its picture
    // is taken.
    return main != 0 && testing::ui::WaitIdle(main) && SaveWindowPicture(main, file);
  }
  // From here on a step needs a control id, and a missing or malformed one reads as 0. An unknown
  // verb also passes through this lookup and is reported as unknown only if its control is found.
  uint32_t id = 0;
  in >> id;
  const WindowHandle control = FindUserControl(id);
  if (control == 0) {
    std::fprintf(stderr, "twainhost: no control %u on show\n", id);
    return false;
  }
  if (verb == "click") {
    return testing::ui::Click(control);
  }
  if (verb == "type") {
    // The text is the rest of the line without its leading spaces; inner and trailing ones stay.
    // "type 5 two words" leaves " two words" here and types "two words", and a step without text
    // types an empty string.
    std::string rest;
    std::getline(in, rest);
    const size_t start = rest.find_first_not_of(' ');
    return testing::ui::Type(control, Utf8ToUtf16(start == std::string::npos ? "" : rest.substr(start)));
  }
  if (verb == "pick") {
    int index = 0;
    in >> index;
    return testing::ui::PickItem(control, index);
  }
  std::fprintf(stderr, "twainhost: unknown step %s\n", verb.c_str());
  return false;
}

}  // namespace

int RunUiMode(const std::vector<std::string>& args) {
  std::string error;
  const auto options = ParseUiOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "twainhost: %s\nusage:\n%s", error.c_str(), kUiModeUsage);
    return 2;
  }
  if (!options->machine_root.empty()) {
    // This has to come before the UiHost is made, because acqpanel is loaded from the machine
    // root.
    SetMachineRoot(options->machine_root);
  }
  // Opened before the host is made, so a wrong path ends with code 2 without loading acqpanel.
  std::ifstream steps(options->steps);
  if (!steps) {
    std::fprintf(stderr, "twainhost: cannot read %s\n", options->steps.c_str());
    return 2;
  }
  UiHost host;
  if (!host.bound()) {
    std::fprintf(stderr, "twainhost: acqpanel cannot be loaded from the machine root\n");
    return 3;
  }
  using ListOpen = int32_t (*)(const char16_t*, const char16_t*, XmlScnHandle*);
  using ListRead = int32_t (*)(XmlScnHandle, DeviceCapability**);
  const auto open = GetModuleFunction<ListOpen>(host.module(), "XMLSCNLST_Open");
  const auto read = GetModuleFunction<ListRead>(host.module(), "XMLSCNLST_Read");
  XmlScnHandle list = nullptr;
  DeviceCapability* capability = nullptr;
  const std::u16string list_path = Utf8ToUtf16(options->capability_list);
  const std::u16string schema_path = Utf8ToUtf16(options->schema);
  // The order matters: the function pointers are tested before they are called, and the list is
  // opened before it is read. Without --schema a null pointer is passed rather than an empty path.
  if (open == nullptr || read == nullptr ||
      open(list_path.c_str(), options->schema.empty() ? nullptr : schema_path.c_str(), &list) != XMLSCN_OK ||
      read(list, &capability) != XMLSCN_OK || capability == nullptr) {
    std::fprintf(stderr, "twainhost: the capability list %s cannot be read\n", options->capability_list.c_str());
    return 3;
  }
  // The printers are registered before Start, so messages sent while the window opens are printed
  // too.
  for (uint32_t message : {ACQPANEL_WM_UI_SCAN_REQUEST, ACQPANEL_WM_UI_CANCEL, ACQPANEL_WM_UI_CONTINUE,
                           ACQPANEL_WM_UI_CLOSED}) {
    host.OnMessage(message, [](const HostMessage& m) {
      std::printf("%s wParam %llu lParam %lld has_frame %d rotation %d\n", MessageName(m.message),
                  static_cast<unsigned long long>(m.wparam), static_cast<long long>(m.lparam), m.settings.has_frame,
                  m.settings.rotation);
      // Output to a pipe or file is buffered in blocks; without the flush a reader would not see
      // the message as it arrives.
      std::fflush(stdout);
    });
  }
  ScanConfig settings{};
  settings.rotation = 1;
  if (!host.Start(settings, capability, options->option)) {
    std::fprintf(stderr, "twainhost: the host window cannot be made\n");
    return 3;
  }
  int result = 0;
  std::string line;
  int number = 0;
  while (result == 0 && std::getline(steps, line)) {
    // Blank and comment lines are counted as well, so the number reported for a failed step is its
    // line in the file.
    ++number;
    if (!RunStep(line, host)) {
      std::fprintf(stderr, "twainhost: step %d failed: %s\n", number, line.c_str());
      result = 1;
    }
  }
  // A failed step also comes through here, so the host is stopped and the list closed whether the
  // result is 0 or 1.
  host.Stop();
  using ListClose = int32_t (*)(XmlScnHandle);
  if (const auto close = GetModuleFunction<ListClose>(host.module(), "XMLSCNLST_Close"); close != nullptr) {
    close(list);
  }
  return result;
}

}  // namespace zr::host
