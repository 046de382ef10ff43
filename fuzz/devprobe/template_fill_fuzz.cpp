// A template and the answers to its questions: the first byte splits the input into the template
// text and the answer text that every question gets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "discovery/devprobe/template_fill.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t split = data[0] % (size);
  const std::string json_template(reinterpret_cast<const char*>(data + 1), split > 0 ? split - 1 : 0);
  const std::string answer(reinterpret_cast<const char*>(data) + (split > 0 ? split : 1),
                           size - (split > 0 ? split : 1));
  zr::discovery::TemplateDiscoveryOid(json_template.c_str());
  std::string out;
  int asked = 0;
  zr::discovery::FillTemplate(
      json_template.c_str(),
      [&](const std::string&, std::string* reply) {
        *reply = answer;
        return (++asked % 3) != 0;
      },
      &out);
  return 0;
}
