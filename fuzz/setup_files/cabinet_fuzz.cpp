// A cabinet over any bytes, walked by the Setup API's iteration with every file extracted to a
// scratch folder: a damaged cabinet fails with an error, never a crash or a read out of bounds,
// and each extracted file lies in the target folder with the size the cabinet gave for it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("cabinet", true);
  const fs::path cabinet = zr::MapWindowsPath(u"C:\\Disk\\fuzz.cab");
  const fs::path out = zr::MapWindowsPath(u"C:\\Out");
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out);
  fs::create_directories(cabinet.parent_path());
  std::ofstream(cabinet, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  int number = 0;
  uint32_t announced = 0;
  const bool walked = zr::SetupIterateCabinet(
      u"C:\\Disk\\fuzz.cab", [&](uint32_t notification, uintptr_t param1, uintptr_t) -> uint32_t {
        if (notification == zr::SPFILENOTIFY_FILEINCABINET) {
          auto* info = reinterpret_cast<zr::FILE_IN_CABINET_INFO*>(param1);
          // Names are the cabinet's own; numbered targets keep every file inside the folder.
          if (++number > 16) return zr::FILEOP_SKIP;
          announced = info->file_size;
          info->full_target_name = u"C:\\Out\\f" + zr::Utf8ToUtf16(std::to_string(number));
          return zr::FILEOP_DOIT;
        }
        if (notification == zr::SPFILENOTIFY_FILEEXTRACTED) {
          const auto* paths = reinterpret_cast<const zr::FILEPATHS*>(param1);
          if (paths->win32_error == zr::ERROR_SUCCESS) {
            std::error_code size_ec;
            if (fs::file_size(zr::MapWindowsPath(paths->target), size_ec) != announced) std::abort();
          }
          return zr::ERROR_SUCCESS;
        }
        return zr::ERROR_SUCCESS;
      });
  (void)walked;
  for (const auto& entry : fs::directory_iterator(out)) {
    // Only the numbered targets; a temporary of a failed extraction is gone.
    if (entry.path().filename().string().rfind('f', 0) != 0) std::abort();
  }
  return 0;
}
