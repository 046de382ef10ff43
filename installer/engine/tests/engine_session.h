// A deployer32 process in API mode on the machine root and the client end of its pipe, for tests
// that see the engine's answers as the bytes a client receives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/engine/tests/deployer_runner.h"
#include "platform/pipe/named_pipe.h"
#include "testing/wait/wait.h"

namespace zr::installer::engine {

class EngineSession {
 public:
  // `program`: the deployer32 to run (a copy placed on the machine root finds its modules there).
  explicit EngineSession(const std::u16string& pipe_name, const std::filesystem::path& program = ZR_DEPLOYER32) {
    ProcessOptions options;
    options.host_program = program;
    options.command_line = u"deployer32";
    options.arguments = {u"API", u"0", pipe_name};
    EXPECT_EQ(Process::Start(options, &engine_), 0u);
    EXPECT_TRUE(zr::testing::WaitUntil([&] { return pipe_.Open(u"\\\\.\\pipe\\" + pipe_name) == 0; },
                                       std::chrono::seconds(60)))
        << "the engine never served its pipe";
  }
  ~EngineSession() {
    Send(u"QUIT");
    EXPECT_EQ(engine_.Wait(30000), kWaitObject0);
    EXPECT_EQ(engine_.ExitCode(), 0u);
  }

  void Send(const std::u16string& request) {
    std::u16string bytes = request + u'\0';
    ASSERT_EQ(pipe_.Write(bytes.data(), bytes.size() * 2), 0u);
  }
  // One message as it arrived: UTF-16LE bytes with the NUL.
  std::string ReceiveBytes() {
    std::string buffer(8400, '\0');
    size_t got = 0;
    EXPECT_EQ(pipe_.Read(buffer.data(), buffer.size(), &got), 0u);
    buffer.resize(got);
    return buffer;
  }
  static std::u16string Text(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(
        static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), u'\0') << "every message ends with its NUL";
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
  }
  // A one-line request's reply.
  std::u16string Reply(const std::u16string& request) {
    Send(request);
    return Text(ReceiveBytes());
  }
  // Every message of a multi-line answer, "EOF" included, as bytes.
  std::vector<std::string> AnswerBytes(const std::u16string& request) {
    Send(request);
    std::vector<std::string> messages;
    for (int i = 0; i < 1000; ++i) {
      messages.push_back(ReceiveBytes());
      if (messages.back() == std::string("E\0O\0F\0\0\0", 8) || messages.back().empty()) break;
    }
    return messages;
  }
  std::vector<std::u16string> Answer(const std::u16string& request) {
    std::vector<std::u16string> texts;
    for (const std::string& bytes : AnswerBytes(request)) texts.push_back(Text(bytes));
    return texts;
  }

 private:
  Process engine_;
  NamedPipe pipe_;
};

}  // namespace zr::installer::engine
