// Saves that are killed halfway, two processes saving one list, and one handle per thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "platform/xml/xml_document.h"
#include "scanui/profiles/tests/store_module.h"

extern char** environ;

namespace zr::testing {
namespace {

// A running profile_store_peer with its standard output on a pipe.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {ZR_PROFILE_STORE_PEER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ZR_PROFILE_STORE_PEER, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Peer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) {
      ::close(out_);
    }
  }
  // Waits for the peer's "ready" line.
  bool Ready() {
    std::string line;
    char c = 0;
    while (::read(out_, &c, 1) == 1) {
      if (c == '\n') {
        return line == "ready";
      }
      line += c;
    }
    return false;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit code, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class CrashAndConcurrency : public StoreTest {
 protected:
  // The file opens against the schema and holds `entries` entries all named alike.
  void ExpectWholeList(const std::u16string& path, size_t entries) {
    auto schema = xml::Schema::Load(Host(kListSchema));
    ASSERT_NE(schema, nullptr);
    auto document = xml::Document::Create();
    document->SetSchema(schema);
    ASSERT_EQ(document->Load(Host(path)), xml::LoadResult::kLoaded) << ReadBytes(Host(path));
    XmlScnHandle handle = OpenList(path);
    ASSERT_EQ(store().GetSize(handle), static_cast<intptr_t>(entries));
    std::set<std::string> names;
    for (uint32_t i = 0; i < entries; ++i) {
      ScanConfig config = ZeroConfig();
      store().ReadSet(handle, i, &config);
      names.insert(FieldUtf8(config.config_name, SCANCONFIG_NAME_SIZE));
    }
    store().Close(handle);
    EXPECT_EQ(names.size(), 1u) << "entries of different saves were mixed";
    EXPECT_FALSE(std::filesystem::exists(Host(path + u".bad")));
  }
};

TEST_F(CrashAndConcurrency, KilledSavesLeaveTheOldOrTheNewList) {
  const std::u16string path = UserFile(u"N_SCNLST1.xml");
  const std::string windows_path = Utf16ToUtf8(path);
  // The kills fall at moments spread evenly over the saves of the 40 ms after "ready", rather than
  // by chance.
  for (int kill = 0; kill < 8; ++kill) {
    SCOPED_TRACE(kill);
    Peer peer({"save-loop", windows_path, "60", "0"});
    ASSERT_TRUE(peer.Ready());
    std::this_thread::sleep_for(std::chrono::microseconds(kill * 5000 + 1700));
    peer.Kill();
    peer.Wait();
    ExpectWholeList(path, 60);
  }
}

TEST_F(CrashAndConcurrency, TwoProcessesSavingOneList) {
  const std::string windows_path = Utf16ToUtf8(UserFile(u"shared.xml"));
  // The list exists before both start, so neither sees a half-made file.
  store().Close(OpenList(UserFile(u"shared.xml")));
  Peer first({"save-loop", windows_path, "30", "30"});
  Peer second({"save-loop", windows_path, "30", "30"});
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  ExpectWholeList(UserFile(u"shared.xml"), 30);
}

TEST_F(CrashAndConcurrency, OneHandlePerThread) {
  const std::u16string capability_path = UserFile(u"device.xml");
  Put(capability_path, ReadBytes(std::filesystem::path(ZR_PROFILE_FIXTURES) / "a6_example.xml"));
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::u16string path = UserFile(u"thread" + U16(std::to_string(t)) + u".xml");
      for (int round = 0; round < 10; ++round) {
        XmlScnHandle handle = nullptr;
        if (store().Open(path.c_str(), kListSchema, &handle) != XMLSCN_OK) {
          ++failures[t];
          continue;
        }
        ScanConfig config = ZeroConfig();
        config.duplex = 1 + round % 6;
        failures[t] += store().Add(handle, &config) != XMLSCN_OK;
        failures[t] += store().Save(handle, nullptr) != XMLSCN_OK;
        failures[t] += store().GetSize(handle) != round + 1;
        store().Close(handle);

        DeviceCapability* capability = nullptr;
        if (store().ListOpen(capability_path.c_str(), kCapabilitySchema, &handle) != XMLSCN_OK) {
          ++failures[t];
          continue;
        }
        failures[t] += store().ListRead(handle, &capability) != XMLSCN_OK;
        store().ListClose(handle);
        ScanConfig current = ZeroConfig();
        current.duplex = 2;
        failures[t] += capability == nullptr || store().checks[SETTING_ORIGINAL_SIZE](5, capability, &current) != 0;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace zr::testing
