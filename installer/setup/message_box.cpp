#include "installer/setup/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"

namespace zr::setup {

int ShowMessageBox(std::u16string_view text, std::u16string_view caption, uint32_t type) {
  const std::string line = "message box\t" + Utf16ToUtf8(caption) + "\t" + Utf16ToUtf8(text) + "\t" +
                           std::to_string(type) + "\n";
  const char* record = std::getenv("ZR_MESSAGE_BOX_RECORD");
  FILE* out = record && *record ? std::fopen(record, "ab") : nullptr;
  std::fputs(line.c_str(), out ? out : stderr);
  if (out) std::fclose(out);
  const char* answer = std::getenv("ZR_MESSAGE_BOX_ANSWER");
  return answer && *answer ? std::atoi(answer) : kIdOk;
}

}  // namespace zr::setup
