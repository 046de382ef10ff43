// What the tests of the port, monitor, driver-file and device rows share: the reply as one value,
// a table of requests and their answers, and raw registry reads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/engine/pkg_main.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "testing/rows/table_rows.h"

namespace zr::installer::engine {

// The reply of a request as "handled error text", as the reply line shows it without quotes.
inline std::string ReplyOf(const PKGMAIN& main) {
  return std::to_string(main.m_nHandled) + " " + std::to_string(main.m_nInstallResult) + " " +
         U8(main.m_wszResult);
}

// One request of a table and what it must answer: HandleRequest's result and the reply.
struct RowCase {
  std::u16string request;
  int result;
  std::string reply;
};

// Runs the requests in order on `main`, checking each answer.
inline void RunRows(PKGMAIN& main, const std::vector<RowCase>& cases) {
  for (const RowCase& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(main.HandleRequest(c.request), c.result) << U8(c.request);
    EXPECT_EQ(ReplyOf(main), c.reply) << U8(c.request);
  }
}

inline RegKey OpenMachineKey(std::u16string_view path) {
  RegKey key;
  RegKey(RegRoot::kLocalMachine).Open(path, kKeyRead, &key);
  return key;
}

// A value's type and bytes; type 0 and no bytes when it is not there.
inline RegValue RawValue(std::u16string_view key_path, std::u16string_view name) {
  RegValue value;
  const RegKey key = OpenMachineKey(key_path);
  if (key.valid())
    key.QueryValue(name, &value);
  return value;
}

// UTF-16LE bytes of a text and its terminator.
inline std::vector<uint8_t> Utf16Bytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace zr::installer::engine
