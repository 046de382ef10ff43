// Saves that are killed halfway, two processes saving one list, and one handle per thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "platform/xml/xml_document.h"
#include "scanui/profiles/tests/store_module.h"
#include "testing/rows/table_rows.h"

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
    for (std::string& arg : zr::testing::Steps(all)) {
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
  // Waits for the peer's next line; false when it is another or the peer ended first.
  bool Says(std::string_view expected) {
    std::string line;
    char c = 0;
    while (::read(out_, &c, 1) == 1) {
      if (c == '\n') {
        return line == expected;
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
  // The file opens against the schema and holds `entries` entries all named alike (`name` when
  // given).
  void ExpectWholeList(const std::u16string& path, size_t entries, std::string_view name = {}) {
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
    if (!name.empty() && names.size() == 1) {
      EXPECT_EQ(*names.begin(), name) << "the list of the save that was killed";
    }
    EXPECT_FALSE(std::filesystem::exists(Host(path + u".bad")));
  }
};

// Where a peer saving the list over and over is killed.
struct KilledSave {
  const char* name;
  bool while_writing;  // its second save held half-way through the list's bytes
  int after_ready_us;  // else this long after "ready", wherever its saves then stand
};

// Most of a round goes into the edits before its save: only the held kill falls inside a write every
// time. The others fall at moments spread evenly over the 40 ms after "ready".
constexpr KilledSave kKilledSaves[] = {
    {"half-way through writing the list", true, 0},
    {"1.7 ms after ready", false, 1700},
    {"6.7 ms after ready", false, 6700},
    {"11.7 ms after ready", false, 11700},
    {"16.7 ms after ready", false, 16700},
    {"21.7 ms after ready", false, 21700},
    {"26.7 ms after ready", false, 26700},
    {"31.7 ms after ready", false, 31700},
    {"36.7 ms after ready", false, 36700},
};

TEST_F(CrashAndConcurrency, KilledSavesLeaveTheOldOrTheNewList) {
  const std::u16string path = UserFile(u"N_SCNLST1.xml");
  const std::string windows_path = Utf16ToUtf8(path);
  for (const KilledSave& row : zr::testing::Rows(kKilledSaves)) {
    SCOPED_TRACE(row.name);
    // Held, the peer saves twice at most: a second save that never comes to the hold ends it.
    std::vector<std::string> args = {"save-loop", windows_path, "60", row.while_writing ? "2" : "0"};
    if (row.while_writing) {
      args.push_back("hold-while-writing");
    }
    Peer peer(args);
    ASSERT_TRUE(peer.Says("ready"));
    if (row.while_writing) {
      ASSERT_TRUE(peer.Says("writing")) << "the second save never came half-way through its bytes";
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(row.after_ready_us));
    }
    peer.Kill();
    peer.Wait();
    // Held, the save being written was the second: the first one's list is all there is.
    ExpectWholeList(path, 60, row.while_writing ? "round 1" : "");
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
