// ZaZarEdu for tests: the temporary service that the printer installer stages on a remote computer.
// Control code 129 runs the request line of the value "deployer32" through the engine staged
// beside this program (in API mode, over its pipe) and answers with the engine's reply; 128 records
// the "SetPrn" line and answers with a scripted text. Answers go to "SetErr" under
// HKLM\SOFTWARE\Oramek Sulve\ZaZarEdu. See zazaredu_files.h for its records and scripts.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/machine/windows_path.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "platform/text/text.h"
#include "testing/wait/wait.h"
#include "testing/zazaredu/zazaredu_files.h"

namespace {

constexpr char kUsage[] =
    "usage: ZaZarEdu.exe\n"
    "  Runs as the temporary install service under the service control manager (ZR_SERVICE_NAME\n"
    "  set): 129 runs the \"deployer32\" request through the engine beside it, 128 records the\n"
    "  \"SetPrn\" request; answers go to \"SetErr\" under HKLM\\SOFTWARE\\Oramek Sulve\\ZaZarEdu.\n";

constexpr char16_t kRequestKey[] = u"SOFTWARE\\Oramek Sulve\\ZaZarEdu";

std::filesystem::path OwnFolder() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// The whole file at a Windows path; false when it is not there.
bool ReadScript(std::u16string_view path, std::string* text) {
  std::ifstream in(zr::MapWindowsPath(path), std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return true;
}

void Record(uint32_t control, const std::u16string& line, const std::u16string& reply, bool with_reply) {
  const std::filesystem::path path = zr::MapWindowsPath(std::u16string_view(zr::testing::kZaZarEduRequests));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << control << '\t' << zr::Utf16ToUtf8(line);
  if (with_reply) out << '\t' << zr::Utf16ToUtf8(reply);
  out << '\n';
}

// One request through the engine beside this program; its reply, or empty when it gave none.
std::u16string RunEngine(const std::u16string& line) {
  const std::u16string pipe_name = u"ZaZarEduEngine" + zr::Utf8ToUtf16(std::to_string(::getpid()));
  zr::ProcessOptions options;
  options.host_program = OwnFolder() / "deployer32.exe";
  options.command_line = u"deployer32.exe API 0 " + pipe_name;
  zr::Process engine;
  if (zr::Process::Start(options, &engine) != 0) return {};
  zr::NamedPipe pipe;
  // A sanitizer-built engine may take long to come up on a loaded machine.
  const bool open = zr::testing::WaitUntil([&] { return pipe.Open(u"\\\\.\\pipe\\" + pipe_name) == 0; },
                                           std::chrono::seconds(60));
  std::u16string reply;
  if (open) {
    const std::u16string request = line + u'\0';
    if (pipe.Write(request.data(), request.size() * 2) == 0) {
      std::u16string buffer(4200, u'\0');
      size_t got = 0;
      if (pipe.Read(buffer.data(), buffer.size() * 2, &got) == 0) reply.assign(buffer.data(), zr::BoundedLength(buffer.data(), got / 2));
    }
    const std::u16string quit = u"QUIT";
    pipe.Write(quit.c_str(), (quit.size() + 1) * 2);
  }
  if (engine.Wait(30000) != zr::kWaitObject0) engine.Terminate(1);
  return reply;
}

uint32_t Handle(uint32_t control) {
  if (control != 128 && control != 129) return 0;
  zr::RegKey key;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Create(kRequestKey, zr::kKeyAllAccess, &key) != 0) return 0;
  std::u16string line;
  key.GetString(control == 129 ? u"deployer32" : u"SetPrn", &line);
  std::string script;
  if (control == 128) {
    Record(control, line, {}, false);
    if (!ReadScript(zr::testing::kZaZarEduAnswer128, &script)) script = "OK 1";
    key.SetString(u"SetErr", zr::Utf8ToUtf16(script));
    return 0;
  }
  if (ReadScript(zr::testing::kZaZarEduAnswer129, &script)) {
    Record(control, line, {}, false);
    if (script == "crash") std::_Exit(3);
    if (script != "none") key.SetString(u"SetErr", zr::Utf8ToUtf16(script));
    return 0;
  }
  const std::u16string reply = RunEngine(line);
  Record(control, line, reply, true);
  if (!reply.empty()) key.SetString(u"SetErr", reply);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 1 || !std::getenv("ZR_SERVICE_NAME")) {
    std::fputs("ZaZarEdu.exe: runs only as a service\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    return static_cast<int>(zr::RunService([](uint32_t control) -> uint32_t {
      try {
        return Handle(control);
      } catch (...) {
        return 0;
      }
    }));
  } catch (...) {
    return 1;
  }
}
