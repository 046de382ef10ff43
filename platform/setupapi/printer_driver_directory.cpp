/*
 * Picks the folder name by environment, then roots it in the server's share or the local system
 * folder.
 */
#include "platform/setupapi/printer_driver_directory.h"

#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr {

std::u16string PrinterDriverDirectory(std::u16string_view server, std::u16string_view environment) {
  // An unknown environment gets W32X86 too, not an error.
  const char16_t* folder = EqualsNoCase(environment, u"Windows x64") ? u"x64" : u"W32X86";
  if (!server.empty()) {
    // Both "srv" and "\\srv" give "\\srv\print$\x64".
    std::u16string name(server);
    while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
    return u"\\\\" + name + u"\\print$\\" + folder;
  }
  return KnownFolderPath(KnownFolder::kSystem) + u"\\spool\\drivers\\" + folder;
}

}  // namespace zr
