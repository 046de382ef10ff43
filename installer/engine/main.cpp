// deployer32: runs one request from its command line, the requests of a command file, or serves
// requests in API mode. The exit code is the request's result value (0 for a command file).
#include <cstdio>
#include <cstring>
#include <string>

#include "installer/common/debug_log.h"
#include "installer/engine/pkg_main.h"
#include "platform/process/command_line.h"
#include "platform/sysinfo/sysinfo.h"

using namespace zr::installer;
using namespace zr::installer::engine;

namespace {

int Run() {
  zr::SetProcessIs32Bit(true);
  InitDebugLog(u"deployer", 0);
  const std::u16string request = RequestFromCommandLine(zr::GetCommandLineW());
  DebugLogW(u"deployer32 - [%s]\n", RedactedRequest(SplitRequest(request)).c_str());
  int exit_code = 0;
  {
    PKGMAIN main;
    std::u16string path;
    if (IsCmdInFile(request, &path) == 1) {
      RunCmdFile(&main, &path);
      exit_code = 0;
    } else {
      exit_code = main.HandleRequest(request);
    }
  }
  DebugLogW(u"deployer32 Ended. C-ya!\n");
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: deployer32 <request> | deployer32 CMDFILE -i <file> | deployer32 API <window> [<pipe>]");
    return 0;
  }
  try {
    return Run();
  } catch (...) {
    return 0;
  }
}
