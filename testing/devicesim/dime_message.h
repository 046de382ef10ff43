// The records of a DIME message, read apart and put together again, so that a fault can rewrite an
// answer sent as DIME without breaking its framing.
#pragma once

#include <string>
#include <vector>

namespace zr::devicesim {

struct DimeRecord {
  unsigned char type_format = 0x10;  // 0x10 a media type, 0x20 an absolute URI
  std::string options;
  std::string id;
  std::string type;
  std::string data;
};

// False when `message` is no whole DIME message of unchunked records.
bool ParseDimeMessage(const std::string& message, std::vector<DimeRecord>* records);
// The message begin and end flags go on the first and the last record.
std::string SerializeDimeMessage(const std::vector<DimeRecord>& records);

}  // namespace zr::devicesim
