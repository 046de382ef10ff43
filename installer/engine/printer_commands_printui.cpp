// Command lines for printui (run through rundll32): values quoted by the Windows rules and the
// program taken from the system folder by its full path.
#include "installer/engine/printer_commands.h"

namespace zr::installer::engine {

std::u16string QuotedCommandValue(std::u16string_view value) {
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (const char16_t c : value) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes right before a quote are doubled, and the quote itself escaped.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');  // so that a trailing backslash cannot end the quotes
  out.push_back(u'"');
  return out;
}

std::u16string PrintUiEscapedName(std::u16string_view name) {
  std::u16string out;
  for (const char16_t c : name) {
    if (c == u'@' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

bool PrintUiValueAllowed(std::u16string_view value) {
  return value.find_first_of(std::u16string_view(u"\"\r\n\0", 4)) == std::u16string_view::npos;
}

std::u16string TestPageCommandLine(std::u16string_view printer) {
  return u"rundll32 printui.dll,PrintUIEntry /k /n " + QuotedCommandValue(PrintUiEscapedName(printer));
}

std::u16string DriverInstallCommandLine(std::u16string_view computer, std::u16string_view model,
                                        std::u16string_view environment, std::u16string_view inf) {
  std::u16string line = u"rundll32 printui.dll,PrintUIEntry /ia /K ";
  if (!computer.empty()) {
    // /c takes the computer in its UNC form, as the request's -r holds it.
    line += QuotedCommandValue(u"/c" + std::u16string(computer)) + u" ";
  }
  line += u"/m " + QuotedCommandValue(model) + u" /h " + QuotedCommandValue(environment) + u" /v 3 /f " +
          QuotedCommandValue(inf);
  return line;
}

uint32_t StartRundll32(const std::u16string& system_folder, const std::u16string& command_line, Process* out) {
  ProcessOptions options;
  options.application = system_folder + u"\\rundll32.exe";
  options.command_line = command_line;
  return Process::Start(options, out);
}

}  // namespace zr::installer::engine
