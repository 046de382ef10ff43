// enginepeer: a scripted PkgApiPipe server that stands in for the installer engine in API mode.
// Started as the engine is ("enginepeer API <window> <pipe>"), it serves the pipe, logs every
// request and answers as its script says. The script and the log live on the machine root:
//
//   C:\EnginePeer\script.txt    (UTF-8, read at start; missing: every request gets 0 0 "")
//   C:\EnginePeer\requests.log  (UTF-8, one line per event: "<pipe>\t<request>"; events of the
//                                peer itself start with '@': @start <program>, @serving, @quit, @left,
//                                @orphaned when its starter ended before a client came)
//
// Script lines ('#' starts a comment line):
//   pipe-delay <ms>        wait (platform clock) before serving the pipe
//   pipe-after <path>      serve the pipe only once the Windows path exists
//   no-pipe                never serve; end when C:\EnginePeer\stop exists (or after 60 s)
//   when <pattern>         starts a rule for requests matching the pattern as a whole ('*' any
//                          run, '?' one character, case counts); rules are tried in order
//   once                   the rule answers one request only
//   reply <text>           one reply message: the text and its NUL
//   pad <units> <text>     one reply: the text followed by 'x' up to <units> characters
//   bare <text>            one reply message without a NUL
//   uninst <wparam> <lparam>  send WM_UNINST_INFO to the window of the last SETHWND
//   pause <ms>             wait (platform clock)
//   die                    end the process at once with exit code 3
// Whatever the script, the peer ends once the program that started it has ended without coming.
// SETHWND always names the window; without a rule it is answered 0 0 "". QUIT ends the peer
// without a reply (exit 0), as does the client's leaving.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/machine/windows_path.h"
#include "platform/pipe/named_pipe.h"
#include "platform/process/starter.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"

namespace {

using zr::ERROR_MORE_DATA;
using zr::ERROR_SUCCESS;

constexpr char kUsage[] = "usage: enginepeer API <window> <pipe>\n";
constexpr char kScript[] = "C:\\EnginePeer\\script.txt";
constexpr char kLog[] = "C:\\EnginePeer\\requests.log";
constexpr char kStop[] = "C:\\EnginePeer\\stop";
constexpr uint32_t kWmUninstInfo = 0x8901;

struct Rule {
  std::string pattern;
  bool once = false;
  std::vector<std::pair<std::string, std::string>> actions;  // (verb, rest)
};

struct Script {
  uint32_t pipe_delay = 0;
  std::string pipe_after;
  bool no_pipe = false;
  std::vector<Rule> rules;
};

std::string pipe_name;

void Log(const std::string& event) {
  const std::filesystem::path host = zr::MapWindowsPath(std::string_view(kLog));
  std::error_code ec;
  std::filesystem::create_directories(host.parent_path(), ec);
  std::ofstream(host, std::ios::app) << pipe_name << '\t' << event << '\n' << std::flush;
}

bool Exists(const std::string& windows_path) {
  std::error_code ec;
  return std::filesystem::exists(zr::MapWindowsPath(std::string_view(windows_path)), ec);
}

Script ReadScript() {
  Script script;
  std::ifstream in(zr::MapWindowsPath(std::string_view(kScript)));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find(' ');
    const std::string verb = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (verb == "pipe-delay") script.pipe_delay = static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
    else if (verb == "pipe-after") script.pipe_after = rest;
    else if (verb == "no-pipe") script.no_pipe = true;
    else if (verb == "when") script.rules.push_back(Rule{rest, false, {}});
    else if (verb == "once" && !script.rules.empty()) script.rules.back().once = true;
    else if (!script.rules.empty()) script.rules.back().actions.emplace_back(verb, rest);
  }
  return script;
}

bool Matches(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') return Matches(pattern + 1, text) || (*text != '\0' && Matches(pattern, text + 1));
  if (*text == '\0') return false;
  return (*pattern == '?' || *pattern == *text) && Matches(pattern + 1, text + 1);
}

bool Send(zr::NamedPipe& pipe, const std::u16string& text, bool with_nul) {
  std::u16string message = text;
  if (with_nul) message.push_back(u'\0');
  return pipe.Write(message.data(), message.size() * sizeof(char16_t)) == ERROR_SUCCESS;
}

// Runs one rule's actions; false when the peer must end.
bool Answer(zr::NamedPipe& pipe, const Rule& rule, zr::WindowHandle caller) {
  for (const auto& [verb, rest] : rule.actions) {
    if (verb == "reply") {
      Send(pipe, zr::U16(rest), true);
    } else if (verb == "bare") {
      Send(pipe, zr::U16(rest), false);
    } else if (verb == "pad") {
      const size_t blank = rest.find(' ');
      const size_t units = std::strtoul(rest.c_str(), nullptr, 10);
      std::u16string text = zr::U16(blank == std::string::npos ? "" : rest.substr(blank + 1));
      if (text.size() < units) text.append(units - text.size(), u'x');
      Send(pipe, text, true);
    } else if (verb == "uninst") {
      char* end = nullptr;
      const unsigned long long wparam = std::strtoull(rest.c_str(), &end, 0);
      const long long lparam = std::strtoll(end, nullptr, 0);
      zr::SendMessage(caller, kWmUninstInfo, wparam, lparam);
    } else if (verb == "pause") {
      zr::Sleep(static_cast<uint32_t>(std::strtoul(rest.c_str(), nullptr, 10)));
    } else if (verb == "die") {
      Log("@die");
      std::_Exit(3);
    }
  }
  return true;
}

// As the engine, the peer waits for its client only while the program that started it runs.
bool Orphaned() {
  if (!zr::StarterEnded()) return false;
  Log("@orphaned");
  return true;
}

int Serve(Script& script) {
  if (!script.pipe_after.empty())
    while (!Exists(script.pipe_after)) {
      if (Orphaned()) return 1;
      zr::Sleep(10);
    }
  if (script.pipe_delay) zr::Sleep(script.pipe_delay);
  zr::NamedPipe pipe;
  if (pipe.Create(zr::U16(pipe_name), 1, true) != ERROR_SUCCESS) {
    Log("@busy");
    return 1;
  }
  Log("@serving");
  while (!pipe.WaitForClient(100))
    if (Orphaned()) return 1;
  if (pipe.Connect() != ERROR_SUCCESS) return 1;
  zr::WindowHandle caller = 0;
  std::vector<char16_t> buffer(32768);
  while (true) {
    size_t got = 0;
    const uint32_t error = pipe.Read(buffer.data(), buffer.size() * sizeof(char16_t), &got);
    if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
      Log("@left");
      return 0;
    }
    const std::u16string request(buffer.data(), zr::BoundedLength(buffer.data(), got / sizeof(char16_t)));
    const std::string line = zr::U8(request);
    Log(line);
    if (line == "QUIT") {
      Log("@quit");
      return 0;
    }
    if (line.rfind("SETHWND", 0) == 0) caller = std::strtoull(line.c_str() + 7, nullptr, 10);
    bool answered = false;
    for (size_t i = 0; i < script.rules.size(); ++i) {
      if (!Matches(script.rules[i].pattern.c_str(), line.c_str())) continue;
      const Rule rule = script.rules[i];
      if (rule.once) script.rules.erase(script.rules.begin() + static_cast<std::ptrdiff_t>(i));
      Answer(pipe, rule, caller);
      answered = true;
      break;
    }
    if (!answered) Send(pipe, u"0 0 \"\"", true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 4 || std::strcmp(argv[1], "API") != 0) {
    std::fputs("enginepeer: expected the words API, a window number and a pipe name\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
  pipe_name = argv[3];
  const std::string program = argv[0];
  Log("@start " + program.substr(program.find_last_of("\\/") + 1) + " " + argv[2]);
  Script script = ReadScript();
  if (script.no_pipe) {
    for (int i = 0; i < 6000 && !Exists(kStop) && !Orphaned(); ++i) zr::Sleep(10);
    return 0;
  }
  return Serve(script);
}
