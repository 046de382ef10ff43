// How opening an INF grows with its sections: SetupOpenInfFile of a file of N sections (each with
// a key line, every 100th header repeated so that it joins its first section) beside reading the
// same file into lines with the C++ library, for N from 5,000 to 80,000 in one run on one fresh
// machine root. Google Benchmark fits both to N ("BigO"): the open must stay linear, its time a
// steady multiple of the baseline's at every N.
//
//   inf_open [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/setupapi/setupapi.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace {

std::unique_ptr<zr::testing::FreshMachineRoot> g_root;

// The Windows path of the file of `sections` sections, written on first use.
std::u16string InfOf(int sections) {
  static std::map<int, std::u16string> written;
  auto found = written.find(sections);
  if (found != written.end()) return found->second;
  std::string text = "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
  for (int i = 0; i < sections; ++i) {
    text += "[Models" + std::to_string(i) + "]\r\n\"Model " + std::to_string(i) + "\"=Install,USB\\VID_F5A1&PID_" +
            std::to_string(i) + "\r\n";
    if (i % 100 == 99) text += "[models" + std::to_string(i - 50) + "]\r\nMore=1\r\n";
  }
  const std::string number = std::to_string(sections);
  const std::u16string path = u"C:\\Inf\\sections" + std::u16string(number.begin(), number.end()) + u".inf";
  g_root->WriteFile(path, text);
  written[sections] = path;
  return path;
}

void OpenInf(benchmark::State& state) {
  const std::u16string path = InfOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zr::HINF inf = zr::SetupOpenInfFile(path, u"", zr::INF_STYLE_WIN4, nullptr);
    if (inf == nullptr) {
      state.SkipWithError("the INF did not open");
      return;
    }
    benchmark::DoNotOptimize(zr::SetupGetLineCount(inf, u"Models7"));
    zr::SetupCloseInfFile(inf);
  }
  state.SetComplexityN(state.range(0));
}

// The baseline: the same bytes read into lines.
void ReadLines(benchmark::State& state) {
  const std::filesystem::path host = g_root->Map(InfOf(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::ifstream in(host, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(ReadLines)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenInf)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(80000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "usage: inf_open [benchmark options]\n"
        "Opens INF files of 5,000 to 80,000 sections beside reading the same files into lines, and fits\n"
        "both to the section count: the open must grow as the file does.\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    std::fprintf(stderr, "inf_open: unknown argument\nusage: inf_open [benchmark options]\n");
    return 2;
  }
  g_root = std::make_unique<zr::testing::FreshMachineRoot>();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_root.reset();
  return 0;
}
