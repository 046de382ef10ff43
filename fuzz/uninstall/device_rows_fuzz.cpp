// The uninstaller's device rows over any text, as its inventory and removal read the engine's
// device lists: a row splits into its eleven fields without a read past its end, an instance id
// gives a tail that is part of it, and fields the engine wrote (any characters, quotes, commas and
// line breaks among them) read back as written less their outer blanks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/driver/fuzz_input.h"
#include "installer/common/qvapi.h"
#include "installer/common/row_fields.h"
#include "installer/uninstall/inventory/device_rows.h"

namespace {

using zr::sweeper::DeviceRow;

std::vector<std::u16string> Fields(const DeviceRow& row) {
  return {row.device_name,  row.driver_name,    row.hardware_id,  row.manufacturer,
          row.device_class, row.inf_file,       row.config_flags, row.driver_version,
          row.container_id, row.instance_id,    row.port};
}

void CheckTail(const std::u16string& instance_id) {
  bool had_ampersand = false;
  const std::u16string tail = zr::sweeper::InstanceIdTail(instance_id, &had_ampersand);
  if (tail.size() > instance_id.size() || instance_id.compare(instance_id.size() - tail.size(), tail.size(), tail) != 0)
    std::abort();
  if (had_ampersand != (instance_id.find(u'&') != std::u16string::npos)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::fuzz::FuzzInput input(data, size);
  // A row as the engine's list holds it, any text.
  const std::u16string row = input.Text(4096);
  const DeviceRow split = zr::sweeper::SplitDeviceRow(row);
  for (const std::u16string& field : Fields(split))
    if (field.size() > row.size()) std::abort();
  CheckTail(split.instance_id);
  CheckTail(row);

  // Fields written the engine's way read back as written, less the blanks the reader trims.
  std::vector<std::u16string> written;
  std::u16string joined;
  for (int i = 0; i < 11; ++i) {
    written.push_back(input.Text(256));
    if (i > 0) joined += u',';
    joined += zr::installer::QuotedRowField(written.back());
  }
  const std::vector<std::u16string> read = Fields(zr::sweeper::SplitDeviceRow(joined));
  for (size_t i = 0; i < written.size(); ++i) {
    std::u16string expected = written[i];
    zr::installer::QVAPI::Trim(expected, u" \t\r\n");
    if (read[i] != expected) std::abort();
  }
  return 0;
}
