/*
 * Splits a row of the engine's device list into named fields and takes the distinguishing tail
 * from a device instance id.
 */
#include "installer/uninstall/inventory/device_rows.h"

#include "installer/common/qvapi.h"
#include "installer/common/row_fields.h"

namespace zr::sweeper {

DeviceRow SplitDeviceRow(const std::u16string& row) {
  std::vector<std::u16string> fields = installer::SplitRowFields(row);
  // Names are compared as the inventory always took them: without outer blanks, tabs and breaks.
  for (std::u16string& field : fields)
    installer::QVAPI::Trim(field, u" \t\r\n");
  // A row with fewer fields is accepted, and the missing ones come back empty.
  auto field = [&](size_t index) { return index < fields.size() ? fields[index] : std::u16string(); };
  return DeviceRow{field(0), field(1), field(2), field(3), field(4), field(5),
                   field(6), field(7), field(8), field(9), field(10)};
}

std::u16string InstanceIdTail(const std::u16string& instance_id, bool* had_ampersand) {
  const size_t amp = instance_id.rfind(u'&');
  if (had_ampersand)
    *had_ampersand = amp != std::u16string::npos;
  // After an '&' a tail of any length counts: "USB\X\5&1A&0" gives "0".
  if (amp != std::u16string::npos)
    return instance_id.substr(amp + 1);
  const size_t slash = instance_id.rfind(u'\\');
  if (slash == std::u16string::npos)
    return {};
  std::u16string tail = instance_id.substr(slash + 1);
  // Without an '&', "ROOT\IMAGE\0000" gives "0000", while a tail of "001" is too short and gives
  // an empty string.
  return tail.size() > 3 ? tail : std::u16string();
}

}  // namespace zr::sweeper
