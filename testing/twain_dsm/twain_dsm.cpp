// A data source manager that lists the data sources of a scenario file, C:\Windows\twain_dsm.txt
// on the machine root. Each line is "<product family>\t<version info>\t<product name>"; a line
// "open=fail" makes MSG_OPENDSM fail. Every call is appended to C:\Windows\twain_dsm.log.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/windows_path.h"
#include "sources/twain/twain_types.h"

using namespace zr::twain;

namespace {

struct Source {
  std::string family, version, product;
};

struct Scenario {
  bool open_fails = false;
  std::vector<Source> sources;
};

Scenario ReadScenario() {
  Scenario scenario;
  std::ifstream in(zr::MapWindowsPath(u"C:\\Windows\\twain_dsm.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line == "open=fail") {
      scenario.open_fails = true;
      continue;
    }
    size_t a = line.find('\t');
    size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos)
      continue;
    scenario.sources.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return scenario;
}

void Log(const std::string& text) {
  std::ofstream(zr::MapWindowsPath(u"C:\\Windows\\twain_dsm.log"), std::ios::app) << text << "\n";
}

// Copies up to 34 bytes, without a terminator when the text fills the field: a caller must read
// the field within its size.
void Put(TW_STR32& field, const std::string& text) {
  for (size_t i = 0; i < sizeof(field); ++i)
    field[i] = i < text.size() ? text[i] : 0;
}

size_t g_next = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY*,
                                                                      TW_UINT32 group, TW_UINT16 dat,
                                                                      TW_UINT16 msg, void* data) {
  Scenario scenario = ReadScenario();
  Log("call " + std::to_string(group) + " " + std::to_string(dat) + " " + std::to_string(msg) + " " +
      (origin != nullptr ? std::string(origin->ProductName, strnlen(origin->ProductName, 34)) : ""));
  if (group != DG_CONTROL)
    return TWRC_FAILURE;
  if (dat == DAT_PARENT && msg == MSG_OPENDSM)
    return scenario.open_fails ? TWRC_FAILURE : TWRC_SUCCESS;
  if (dat == DAT_PARENT && msg == MSG_CLOSEDSM)
    return TWRC_SUCCESS;
  if (dat == DAT_IDENTITY && (msg == MSG_GETFIRST || msg == MSG_GETNEXT)) {
    if (msg == MSG_GETFIRST)
      g_next = 0;
    if (g_next >= scenario.sources.size())
      return TWRC_ENDOFLIST;
    const Source& source = scenario.sources[g_next++];
    auto* identity = static_cast<TW_IDENTITY*>(data);
    *identity = TW_IDENTITY{};
    Put(identity->ProductFamily, source.family);
    Put(identity->Version.Info, source.version);
    Put(identity->ProductName, source.product);
    return TWRC_SUCCESS;
  }
  return TWRC_FAILURE;
}
