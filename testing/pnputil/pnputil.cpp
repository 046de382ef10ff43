// pnputil: "-d <oem INF>" removes a driver package, "-f" forces it while devices use it. Each run
// appends its words, tab-separated, as one line to C:\Recorder\pnputil.txt on the machine root.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/windows_path.h"
#include "platform/setupapi/oem_inf.h"
#include "platform/text/text.h"

namespace {

constexpr char kUsage[] = "usage: pnputil [-f] -d <oem<n>.inf>\n";

// Runs before the words are checked, so refused command lines are recorded too; a lone --help is
// not. "-f -d oem3.inf" becomes three words with two tabs, and a run without words leaves an empty
// line.
void Record(int argc, char** argv) {
  const auto path = zr::MapWindowsPath(std::u16string(u"C:\\Recorder\\pnputil.txt"));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += '\t';
    line += argv[i];
  }
  line += '\n';
  // Append mode keeps the lines of earlier runs. If the file cannot be opened, the run goes on
  // without a record.
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Record(argc, argv);
  bool force = false;
  std::string inf;
  // The words may come in either order, and a repeated -d replaces the earlier name. A -d with
  // nothing after it falls through to the unknown-word branch.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0) {
      force = true;
    } else if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
      inf = argv[++i];
    } else {
      std::fprintf(stderr, "pnputil: unknown word %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (inf.empty()) {
    std::fprintf(stderr, "pnputil: no INF named\n%s", kUsage);
    return 2;
  }
  const uint32_t error = zr::SetupUninstallOEMInf(zr::Utf8ToUtf16(inf), force ? zr::SUOI_FORCEDELETE : 0);
  std::printf(error == 0 ? "Driver package deleted successfully.\n" : "Deleting the driver package failed: %u\n",
              static_cast<unsigned>(error));
  // One is added after cutting to the low byte, so error 0x100 ends with 1 rather than 0, and
  // error 5 ends with 6. The full number is only in the printed line.
  return error == 0 ? 0 : static_cast<int>(error & 0xFF) + 1;
}
