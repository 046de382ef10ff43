// Any well-formed document through the profile list reader, then the writer: no crash, every
// record read can be written again (a refusal would block every later edit of the list), and
// reading and writing what was written gives the same document.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scanui/profiles/config_file_handler.h"

namespace {

// Reads `text` and writes it again; aborts when the reader or the writer fails.
std::string ReadAndWrite(std::string_view text, size_t* records) {
  oramektwain::ConfigFileHandler handler;
  if (!handler.MakeXmlObjects() || !handler.ParseText(text)) {
    return {};
  }
  if (!handler.ScanConfigReader()) {
    std::abort();
  }
  *records = handler.list().size();
  if (!handler.ScanConfigWriter() || handler.list().size() != *records) {
    std::abort();
  }
  return handler.Serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t records = 0;
  const std::string first = ReadAndWrite(std::string_view(reinterpret_cast<const char*>(data), size), &records);
  if (first.empty()) {
    return 0;
  }
  size_t again = 0;
  if (ReadAndWrite(first, &again) != first || again != records) {
    std::abort();
  }
  return 0;
}
