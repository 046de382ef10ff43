// Runs a fuzz target without libFuzzer: every file of the given corpus folders first, then mutated
// copies of them (bit flips, cut tails, repeated and inserted bytes) from a fixed seed, until a
// number of runs or seconds is reached. A crash, sanitizer report or leak fails the run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

Input ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Run(const Input& input) {
  // A copy of exactly the input's size, so a read past the end is caught.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(input.empty() ? 1 : input.size()));
  if (!input.empty()) std::memcpy(copy, input.data(), input.size());
  LLVMFuzzerTestOneInput(copy, input.size());
  std::free(copy);
}

Input Mutate(const Input& seed, std::mt19937& rng) {
  Input out = seed;
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    const size_t size = out.size();
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (size) out[rng() % size] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // cut the tail
        if (size) out.resize(rng() % size);
        break;
      case 2:  // set a byte to an interesting value
        if (size) {
          static const uint8_t values[] = {0, 0xFF, 0x7F, 0x80, '<', '>', '"', '&', '/', '9'};
          out[rng() % size] = values[rng() % sizeof(values)];
        }
        break;
      case 3:  // repeat a slice
        if (size) {
          const size_t from = rng() % size;
          const size_t len = 1 + rng() % std::min<size_t>(64, size - from);
          const Input slice(out.begin() + from, out.begin() + from + len);
          const size_t times = 1 + rng() % 16;
          for (size_t t = 0; t < times && out.size() < (1u << 20); ++t)
            out.insert(out.begin() + from, slice.begin(), slice.end());
        }
        break;
      case 4:  // insert random bytes
        for (size_t n = rng() % 8; n > 0; --n)
          out.insert(out.begin() + (size ? rng() % (out.size() + 1) : 0), static_cast<uint8_t>(rng()));
        break;
      default:  // erase a slice
        if (size > 1) {
          const size_t from = rng() % size;
          out.erase(out.begin() + from, out.begin() + from + 1 + rng() % (size - from));
        }
        break;
    }
  }
  return out;
}

constexpr char kUsage[] =
    "usage: %s [--runs=N] [--seconds=S] CORPUS...\n"
    "  Runs every file of each CORPUS folder (or CORPUS file), then mutated copies of them.\n";

int BadUsage(const char* program, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
  std::fprintf(stderr, kUsage, program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long max_runs = 10000;
  double max_seconds = 10;
  std::vector<Input> corpus;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::error_code ec;
    if (arg == "--help") {
      std::printf(kUsage, argv[0]);
      return 0;
    } else if (arg.rfind("--runs=", 0) == 0) {
      max_runs = std::strtol(arg.c_str() + 7, nullptr, 10);
    } else if (arg.rfind("--seconds=", 0) == 0) {
      max_seconds = std::strtod(arg.c_str() + 10, nullptr);
    } else if (arg.rfind("--", 0) == 0) {
      return BadUsage(argv[0], "unknown option " + arg);
    } else if (std::filesystem::is_directory(arg, ec)) {
      // A corpus folder that holds nothing would make the run prove nothing.
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
      if (files.empty()) return BadUsage(argv[0], "no corpus files in " + arg);
      std::sort(files.begin(), files.end());
      for (const auto& file : files) corpus.push_back(ReadFile(file));
      named = true;
    } else if (std::filesystem::is_regular_file(arg, ec)) {
      corpus.push_back(ReadFile(arg));
      named = true;
    } else {
      return BadUsage(argv[0], "no corpus folder or file " + arg);
    }
  }
  if (!named) return BadUsage(argv[0], "no corpus given");
  for (const auto& input : corpus) Run(input);

  std::mt19937 rng(20261212);
  const auto start = std::chrono::steady_clock::now();
  long runs = 0;
  for (; runs < max_runs; ++runs) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > max_seconds) break;
    Run(Mutate(corpus[rng() % corpus.size()], rng));
  }
  std::printf("replayed %zu corpus inputs and %ld mutations\n", corpus.size(), runs);
  return 0;
}
