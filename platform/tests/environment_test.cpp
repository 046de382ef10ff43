#include "platform/base/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
  for (const ReadingRoad& road : roads) {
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
  for (const std::optional<std::string>& before : {std::optional<std::string>(), std::optional<std::string>("old")}) {
    for (const std::optional<std::string>& during : {std::optional<std::string>(), std::optional<std::string>("new")}) {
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

}  // namespace
}  // namespace zr
