// rundll32 with the one entry the engine calls, printui.dll,PrintUIEntry:
//   /k /n <printer>                               queue a test page on the printer
//   /ia [/c\\<server>] /m <model> /h <env> /f <inf>  install the model's driver from the INF
// printui takes "\@" and "\"" in a printer name for "@" and '"'. Other words (/K, /v 3) are
// accepted and do nothing.
//
// Each run appends the words after the program name, tab-separated in UTF-8, as one line to
// C:\Recorder\rundll32.txt on the machine root. The exit code is the work's Windows error (0 on
// success); a test sets another under HKLM\SOFTWARE\ZrPlatform\Armed\rundll32: DWORD "ExitCode"
// replaces it and DWORD "Seconds" keeps the program running that long first (platform clock).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/machine/windows_path.h"
#include "platform/process/command_line.h"
#include "platform/process/exit_code.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/spooler/printers.h"
#include "platform/spooler/spooler.h"
#include "platform/text/text.h"

namespace {

constexpr char kUsage[] =
    "usage: rundll32 printui.dll,PrintUIEntry /k /n <printer>\n"
    "       rundll32 printui.dll,PrintUIEntry /ia [/c\\\\<server>] /m <model> /h <environment> /f <inf>\n";

void Record(const std::vector<std::u16string>& words) {
  const auto path = zr::MapWindowsPath(std::u16string(u"C:\\Recorder\\rundll32.txt"));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string line;
  for (size_t i = 1; i < words.size(); ++i) {
    if (i > 1) line += '\t';
    line += zr::U8(words[i]);
  }
  line += '\n';
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

// printui's own escapes: a backslash before '@' or '"' stands for that character.
std::u16string Unescaped(const std::u16string& name) {
  std::u16string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == u'\\' && i + 1 < name.size() && (name[i + 1] == u'@' || name[i + 1] == u'"')) continue;
    out.push_back(name[i]);
  }
  return out;
}

struct PrintUi {
  bool test_page = false, install = false;
  std::u16string printer, server, model, environment, inf;
};

bool Parse(const std::vector<std::u16string>& words, PrintUi* ui) {
  if (words.size() < 2 || !zr::EqualsNoCase(words[1], u"printui.dll,PrintUIEntry")) return false;
  for (size_t i = 2; i < words.size(); ++i) {
    const std::u16string& w = words[i];
    const bool has_value = i + 1 < words.size();
    if (w == u"/k") ui->test_page = true;
    else if (w == u"/ia") ui->install = true;
    else if (w.rfind(u"/c", 0) == 0 && w.size() > 2) ui->server = w.substr(2);
    else if (w == u"/n" && has_value) ui->printer = Unescaped(words[++i]);
    else if (w == u"/m" && has_value) ui->model = words[++i];
    else if (w == u"/h" && has_value) ui->environment = words[++i];
    else if (w == u"/f" && has_value) ui->inf = words[++i];
    else if (w == u"/v" && has_value) ++i;
  }
  return ui->test_page != ui->install;
}

uint32_t Run(const PrintUi& ui) {
  if (ui.test_page) return zr::AddPrintJob(ui.printer, u"Test Page");
  std::u16string stored;
  if (uint32_t error = zr::UploadDriverPackage(ui.server, ui.inf, ui.environment, &stored)) return error;
  return zr::InstallDriverFromPackage(ui.server, stored, ui.model, ui.environment);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::vector<std::u16string> words = zr::SplitCommandLine(zr::GetCommandLineW());
  Record(words);
  PrintUi ui;
  if (!Parse(words, &ui)) {
    std::fprintf(stderr, "rundll32: not a printui call it knows\n%s", kUsage);
    return 2;
  }
  uint32_t code = Run(ui);
  zr::RegKey armed;
  if (zr::RegKey(zr::RegRoot::kLocalMachine).Open(u"SOFTWARE\\ZrPlatform\\Armed\\rundll32", zr::kKeyRead, &armed) == 0) {
    uint32_t seconds = 0;
    if (armed.GetDword(u"Seconds", &seconds) == 0) zr::Sleep(seconds * 1000);
    armed.GetDword(u"ExitCode", &code);
  }
  zr::ExitProcess(code);
}
