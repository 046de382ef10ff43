// A printer driver's INF over any bytes, read as the installer lists and describes its models: the
// manufacturers, each one's models, each model's hardware id by port class and its driver record.
// Every listed name is a terminated 260-character block, and nothing reads past its input.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/setup_files/fuzz_machine_root.h"
#include "installer/common/drvinf.h"
#include "platform/machine/windows_path.h"

namespace installer = zr::installer;

namespace {

constexpr size_t kBlock = 260;

// The block's text, aborting when it is not terminated inside its 260 characters.
std::u16string_view BlockText(const installer::PTRARRAY& list, int32_t index) {
  const char16_t* text = installer::FolderAt(list, index);
  if (text == nullptr) std::abort();
  for (size_t i = 0; i < kBlock; ++i)
    if (text[i] == u'\0') return std::u16string_view(text, i);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzMachineRoot("drvinf", true);
  if (size == 0) return 0;
  // The first byte picks the platform the INF is read for.
  static const char16_t* const kEnvironments[] = {u"Windows x64", u"Windows NT x86", u""};
  const char16_t* environment = kEnvironments[data[0] % 3];
  const std::filesystem::path host = zr::MapWindowsPath(u"C:\\Pkg\\fuzz.inf");
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  installer::DRVINF inf(u"C:\\Pkg\\fuzz.inf", environment);
  if (!inf.is_open()) return 0;
  inf.GetClass();
  installer::PTRARRAY makers;
  inf.GetManufacturers(&makers);
  installer::PTRARRAY models;
  for (int32_t m = 0; m < makers.count && m < 8; ++m) {
    const std::u16string maker(BlockText(makers, m));
    inf.GetModelsSection(maker);
    inf.GetModels(maker, &models);
  }
  for (int32_t i = 0; i < models.count && i < 8; ++i) {
    const std::u16string model(BlockText(models, i));
    for (int32_t port_class = -1; port_class <= 2; ++port_class) {
      std::u16string field;
      if (inf.FindModelField(model, port_class, &field, 1) && field.size() > 519) std::abort();
    }
    installer::DRIVERINFO info;
    inf.GetDriverInfo(model, &info);
    for (int32_t f = 0; f < info.source_folders.count; ++f) BlockText(info.source_folders, f);
    for (int32_t f = 0; f < info.destination_folders.count; ++f) BlockText(info.destination_folders, f);
  }
  return 0;
}
