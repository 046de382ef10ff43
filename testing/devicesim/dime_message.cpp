/*
 * Splits a DIME message into records and joins records into a message. A record is a 12-byte
 * header of flags, type format and four big-endian lengths, followed by options, id, type and data
 * in that order, each padded to four bytes. Parsing and serializing must agree on that order and
 * padding.
 */
#include "testing/devicesim/dime_message.h"

#include <cstdint>

namespace zr::devicesim {
namespace {

constexpr unsigned char kVersion = 0x08;
constexpr unsigned char kMessageBegin = 0x04;
constexpr unsigned char kMessageEnd = 0x02;
constexpr unsigned char kChunked = 0x01;
constexpr std::size_t kHeaderSize = 12;

// Rounds up to a multiple of four: 0 stays 0, 5 becomes 8 and 8 stays 8.
std::size_t Padded(std::size_t size) {
  return (size + 3) / 4 * 4;
}

// Reads big-endian, so the bytes 01 02 give 258. The caller must have checked that the bytes are
// there.
std::size_t Number(const std::string& bytes, std::size_t at, int count) {
  std::size_t value = 0;
  for (int i = 0; i < count; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void AppendNumber(std::string* out, std::size_t value, int count) {
  for (int i = count - 1; i >= 0; --i)
    *out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

bool ParseDimeMessage(const std::string& message, std::vector<DimeRecord>* records) {
  records->clear();
  std::size_t at = 0;
  while (at < message.size()) {
    if (message.size() - at < kHeaderSize)
      return false;
    const auto flags = static_cast<unsigned char>(message[at]);
    // The upper five bits hold the version. A chunked record carries only part of its payload, so
    // it is refused.
    if ((flags & 0xf8) != kVersion || (flags & kChunked) != 0)
      return false;
    DimeRecord record;
    record.type_format = static_cast<unsigned char>(message[at + 1] & 0xf0);
    const std::size_t lengths[] = {Number(message, at + 2, 2), Number(message, at + 4, 2),
                                   Number(message, at + 6, 2), Number(message, at + 8, 4)};
    std::string* fields[] = {&record.options, &record.id, &record.type, &record.data};
    at += kHeaderSize;
    for (int i = 0; i < 4; ++i) {
      // The position never passes the end of the message, so this subtraction can't wrap around.
      if (message.size() - at < Padded(lengths[i]))
        return false;
      fields[i]->assign(message, at, lengths[i]);
      at += Padded(lengths[i]);
    }
    records->push_back(std::move(record));
    // Bytes after the end record make the message invalid.
    if ((flags & kMessageEnd) != 0)
      return at == message.size();
  }
  // Reached by an empty message or one without an end record; the records read so far stay in the
  // list.
  return false;
}

std::string SerializeDimeMessage(const std::vector<DimeRecord>& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const DimeRecord& record = records[i];
    // A single record is both first and last and gets 0x08 + 0x04 + 0x02 = 0x0e.
    out += static_cast<char>(kVersion | (i == 0 ? kMessageBegin : 0) |
                             (i + 1 == records.size() ? kMessageEnd : 0));
    out += static_cast<char>(record.type_format);
    AppendNumber(&out, record.options.size(), 2);
    AppendNumber(&out, record.id.size(), 2);
    AppendNumber(&out, record.type.size(), 2);
    AppendNumber(&out, record.data.size(), 4);
    for (const std::string* field : {&record.options, &record.id, &record.type, &record.data}) {
      out += *field;
      out.append(Padded(field->size()) - field->size(), '\0');
    }
  }
  return out;
}

}  // namespace zr::devicesim
