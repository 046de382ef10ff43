// The running state of a service as another process of the user may leave it in the machine's
// registry: state, process id and start time in one binary value. Querying and controlling the
// service must take or refuse any value cleanly. A process id of 0xFFFFFFFF stands for this
// process, with its own start time, so that the state can belong to a live process.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/driver/scratch_root.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"

namespace {

constexpr char16_t kName[] = u"FuzzService";

zr::Service MakeService() {
  zr::ServiceManager manager;
  zr::Service service;
  if (zr::ServiceManager::Open(u"", zr::kScManagerAllAccess, &manager) != 0)
    return service;
  zr::ServiceConfig config;
  config.binary_path = u"C:\\Tools\\fuzz-service.exe";
  manager.CreateService(kName, config, zr::kServiceAllAccess, &service);
  return service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch;
  static const zr::Service service = MakeService();
  static const uint64_t start = zr::fuzz::OwnStartTime();
  if (!service.valid())
    return 0;
  std::vector<uint8_t> value(data, data + size);
  if (value.size() == 16 && std::memcmp(value.data() + 4, "\xff\xff\xff\xff", 4) == 0) {
    const uint32_t pid = static_cast<uint32_t>(getpid());
    std::memcpy(value.data() + 4, &pid, 4);
    std::memcpy(value.data() + 8, &start, 8);
  }
  zr::RegKey state;
  if (zr::RegKey(zr::RegRoot::kLocalMachine)
          .Create(std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\ServiceState\\") + kName,
                  zr::kKeyAllAccess, &state) != 0)
    return 0;
  state.SetValue(u"Status", zr::kRegBinary, value.data(), static_cast<uint32_t>(value.size()));
  zr::ServiceStatus status;
  service.QueryStatus(&status);
  service.Control(zr::kServiceControlInterrogate, &status);
  return 0;
}
