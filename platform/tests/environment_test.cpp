#include "platform/base/environment.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/include/zrplatform.h"
#include "platform/machine/machine_root.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"

namespace zr {
namespace {

// A variable set once and never changed must read back whole on every road while another thread
// adds variables (the array moves) and removes others placed before it (the entries shift under a
// reader): the reaper, a service host or a transport reads while a test or the product sets.
struct ReadingRoad {
  const char* name;
  std::function<bool(const std::string& variable)> finds_it;
};

TEST(Environment, AVariableNobodyChangesReadsWholeWhileAnotherThreadChangesOthers) {
  const std::vector<ReadingRoad> roads = {
      {"a value read", [](const std::string& variable) { return EnvironmentValue(variable.c_str()) == "steady"; }},
      {"the entries a started program inherits",
       [](const std::string& variable) {
         const std::vector<std::string> entries = EnvironmentEntries();
         return std::find(entries.begin(), entries.end(), variable + "=steady") != entries.end();
       }},
      {"a library's own read, held steady",
       [](const std::string& variable) {
         bool found = false;
         HoldEnvironmentSteady([&] {
           const char* value = std::getenv(variable.c_str());
           found = value != nullptr && std::string(value) == "steady";
         });
         return found;
       }},
  };
  constexpr int kRounds = 6;
  constexpr int kOthers = 1000;
  for (const ReadingRoad& road : zr::testing::Rows(roads)) {
    SCOPED_TRACE(road.name);
    std::atomic<int> round{-1};
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, misses{0};
    const std::string prefix = "ZR_ENVIRONMENT_TEST_";
    std::thread reader([&] {
      while (!done.load()) {
        const int current = round.load();
        if (current < 0)
          continue;
        if (!road.finds_it(prefix + "STEADY_" + std::to_string(current)))
          misses.fetch_add(1);
        reads.fetch_add(1);
      }
    });
    for (int r = 0; r < kRounds; ++r) {
      const std::string others = prefix + "OTHER_" + std::to_string(r) + "_";
      for (int i = 0; i < kOthers; ++i)
        SetEnvironmentValue((others + std::to_string(i)).c_str(), "x");
      SetEnvironmentValue((prefix + "STEADY_" + std::to_string(r)).c_str(), "steady");
      round.store(r);
      for (int i = 0; i < kOthers; ++i)
        SetEnvironmentValue((others + std::to_string(i)).c_str(), std::nullopt);
    }
    done.store(true);
    reader.join();
    for (int r = 0; r < kRounds; ++r)
      SetEnvironmentValue((prefix + "STEADY_" + std::to_string(r)).c_str(), std::nullopt);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(misses.load(), 0) << "of " << reads.load() << " reads";
  }
}

TEST(Environment, AScopedValueIsPutBackAsItWas) {
  constexpr const char* kName = "ZR_ENVIRONMENT_TEST_SCOPED";
  for (const std::optional<std::string>& before :
       zr::testing::Rows({std::optional<std::string>(), std::optional<std::string>("old")})) {
    for (const std::optional<std::string>& during :
         zr::testing::Rows({std::optional<std::string>(), std::optional<std::string>("new")})) {
      SetEnvironmentValue(kName, before);
      {
        ScopedEnvironmentValue scoped(kName, during);
        EXPECT_EQ(EnvironmentValue(kName), during);
      }
      EXPECT_EQ(EnvironmentValue(kName), before);
    }
  }
  SetEnvironmentValue(kName, std::nullopt);
}

// The word of the lock the thread `tid` of this process waits for in the kernel; 0 while it waits for none.
uintptr_t LockWaitedFor(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string call;
  std::string word;
  if (!(in >> call >> word) || call != std::to_string(SYS_futex))
    return 0;
  return static_cast<uintptr_t>(std::stoull(word, nullptr, 16));
}

// A thread of its own that runs a call, seen from outside as it waits for a lock.
struct Waiter {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::optional<std::thread> thread;

  void Start(const std::function<void()>& call) {
    thread.emplace([this, call] {
      tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
      call();
      done.store(true);
    });
  }
  // The word of the lock the call waits for, once that is `word` (any lock with 0); 0 when the call
  // ended first or waited for no such lock in time.
  uintptr_t WaitFor(uintptr_t word) {
    uintptr_t waited = 0;
    testing::WaitUntil([&] {
      if (done.load())
        return true;
      waited = tid.load() != 0 ? LockWaitedFor(tid.load()) : 0;
      return waited != 0 && (word == 0 || waited == word);
    });
    return done.load() || (word != 0 && waited != word) ? 0 : waited;
  }
};

// Every road that changes the environment takes its lock: while another thread holds it (as a
// reader or a library's own read held steady does), a setter waits for that lock and changes nothing.
// A setter that called setenv outside the lock would change the variable under the holder's eyes,
// and under a reader walking the array; one that waited for some other lock first would only put
// that off. The environment's lock is the one a plain read waits for meanwhile.
TEST(Environment, EverySetterWaitsForTheLockAReaderHolds) {
  constexpr const char* kName = "ZR_ENVIRONMENT_TEST_SETTER";
  const std::filesystem::path previous_root = MachineRoot();
  const std::optional<std::string> previous_root_variable = EnvironmentValue("ZR_MACHINE_ROOT");
  struct Setter {
    const char* name;
    const char* variable;               // the variable it changes
    std::function<void()> before, set;  // `before` runs unheld
  };
  const std::vector<Setter> setters = {
      {"a value set", kName, [] { SetEnvironmentValue(kName, std::nullopt); },
       [] { SetEnvironmentValue(kName, "set"); }},
      {"a value removed", kName, [] { SetEnvironmentValue(kName, "there"); },
       [] { SetEnvironmentValue(kName, std::nullopt); }},
      {"the machine root", "ZR_MACHINE_ROOT", [] { SetMachineRoot("/zr-before"); },
       [] { SetMachineRoot("/zr-set"); }},
      {"the machine root by the C interface", "ZR_MACHINE_ROOT", [] { SetMachineRoot("/zr-before"); },
       [] { zr_set_machine_root("/zr-set-from-c"); }},
      {"a remote machine added", "ZR_REMOTE_MACHINES", [] { UnregisterRemoteMachine(u"ZRTESTREMOTE"); },
       [] { RegisterRemoteMachine(u"ZRTESTREMOTE", "/zr-remote"); }},
      {"a remote machine removed", "ZR_REMOTE_MACHINES",
       [] { RegisterRemoteMachine(u"ZRTESTREMOTE", "/zr-remote"); },
       [] { UnregisterRemoteMachine(u"ZRTESTREMOTE"); }},
  };
  for (const Setter& setter : zr::testing::Rows(setters)) {
    SCOPED_TRACE(setter.name);
    setter.before();
    const std::optional<std::string> before = EnvironmentValue(setter.variable);
    Waiter reader;
    Waiter other;
    uintptr_t environment_lock = 0;
    bool waited = false;
    std::optional<std::string> while_held;
    HoldEnvironmentSteady([&] {
      reader.Start([] { (void)EnvironmentValue(kName); });
      environment_lock = reader.WaitFor(0);
      other.Start(setter.set);
      waited = environment_lock != 0 && other.WaitFor(environment_lock) != 0;
      const char* value = std::getenv(setter.variable);
      while_held = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    });
    reader.thread->join();
    other.thread->join();
    EXPECT_NE(environment_lock, 0u) << "a plain read did not wait for the lock";
    EXPECT_TRUE(waited) << "the setter did not wait for the environment's lock";
    EXPECT_EQ(while_held, before) << "the setter changed the variable while another thread held the lock";
    EXPECT_NE(EnvironmentValue(setter.variable), before)
        << "the setter changed nothing once the lock was let go";
  }
  SetEnvironmentValue(kName, std::nullopt);
  UnregisterRemoteMachine(u"ZRTESTREMOTE");
  SetMachineRoot(previous_root);
  SetEnvironmentValue("ZR_MACHINE_ROOT", previous_root_variable);
}

}  // namespace
}  // namespace zr
