// Answers of several lines over the pipe of API mode: the status line, one message per row and
// "EOF". Outside API mode there is no pipe and nothing is written.
#include "installer/common/debug_log.h"
#include "installer/engine/pkg_main.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/pipe/named_pipe.h"
#include "platform/text/text.h"

namespace zr::installer::engine {

std::u16string ReplyLine(int handled, int error, const std::u16string& text) {
  std::u16string line = U16(std::to_string(handled) + " " + std::to_string(error) + " \"") + text + u"\"";
  return line.substr(0, kResultChars);
}

bool WritePipeText(NamedPipe& pipe, std::u16string_view text) {
  std::u16string message(text);
  message.push_back(u'\0');
  return pipe.Write(message.data(), message.size() * sizeof(char16_t)) == ERROR_SUCCESS;
}

void WriteMultiLineAnswer(PKGMAIN& main, const std::vector<std::u16string>& rows) {
  if (main.m_pPipe == nullptr) return;
  main.m_bReplySent = true;
  NamedPipe& pipe = *main.m_pPipe;
  if (!WritePipeText(pipe, ReplyLine(main.m_nHandled, main.m_nInstallResult, main.m_wszResult))) return;
  for (const std::u16string& row : rows) {
    if (!WritePipeText(pipe, row)) return;
    zr::Sleep(10);
  }
  WritePipeText(pipe, u"EOF");
  zr::Sleep(100);
}

}  // namespace zr::installer::engine
