// sweeper: the uninstaller of the maker's printing software.
//   sweeper [-il <language>] [-l <language>]
// The exit code is 0 in every case.
#include <cstdio>
#include <string>
#include <vector>

#include "installer/uninstall/startup.h"
#include "platform/process/command_line.h"
#include "platform/text/text.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> words;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::printf("usage: sweeper [-il <language>] [-l <language>]\n"
                  "  removes the maker's printers, drivers, scanners and software chosen in its wizard\n"
                  "  -il  install language, -l  user-interface language (English, German, French ...)\n");
      return 0;
    }
    words.push_back(zr::Utf8ToUtf16(argv[i]));
  }
  const std::u16string command_line = zr::JoinCommandLine(words);
  return zr::sweeper::wWinMain(0, 0, command_line.c_str(), 1);
}
