// What the tests of the port, monitor, driver-file and device rows share: the reply as one value,
// a request sent to an engine in API mode, and raw registry reads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "installer/engine/pkg_main.h"
#include "platform/base/win_error.h"
#include "platform/pipe/named_pipe.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace zr::installer::engine {

// The reply of a request as "handled error text", as the reply line shows it without quotes.
inline std::string ReplyOf(const PKGMAIN& main) {
  return std::to_string(main.m_nHandled) + " " + std::to_string(main.m_nInstallResult) + " " + U8(main.m_wszResult);
}

// A client of an engine started as "deployer32 API 0 <name>".
class EngineClient {
 public:
  void Open(std::u16string_view name) {
    for (int i = 0; i < 500; ++i) {
      if (pipe_.Open(u"\\\\.\\pipe\\" + std::u16string(name)) == ERROR_SUCCESS) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the engine never served the pipe";
  }
  void Send(const std::u16string& request) {
    const std::u16string bytes = request + u'\0';
    ASSERT_EQ(pipe_.Write(bytes.data(), bytes.size() * 2), ERROR_SUCCESS);
  }
  // One message, checked for its NUL, as UTF-8.
  std::string Receive() {
    char16_t buffer[4200] = {};
    size_t got = 0;
    EXPECT_EQ(pipe_.Read(buffer, sizeof(buffer), &got), ERROR_SUCCESS);
    EXPECT_GE(got, 2u);
    if (got < 2) return {};
    EXPECT_EQ(buffer[got / 2 - 1], u'\0') << "every message ends with its NUL";
    return U8(std::u16string(buffer));
  }
  // The messages of a multi-line answer up to and with "EOF".
  std::vector<std::string> ReceiveUntilEof() {
    std::vector<std::string> messages;
    for (int i = 0; i < 100; ++i) {
      messages.push_back(Receive());
      if (messages.back() == "EOF" || messages.back().empty()) break;
    }
    return messages;
  }
  std::string Transact(const std::u16string& request) {
    Send(request);
    return Receive();
  }

 private:
  NamedPipe pipe_;
};

inline RegKey OpenMachineKey(std::u16string_view path) {
  RegKey key;
  RegKey(RegRoot::kLocalMachine).Open(path, kKeyRead, &key);
  return key;
}

// A value's type and bytes; type 0 and no bytes when it is not there.
inline RegValue RawValue(std::u16string_view key_path, std::u16string_view name) {
  RegValue value;
  const RegKey key = OpenMachineKey(key_path);
  if (key.valid()) key.QueryValue(name, &value);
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
