// sfxpack: packs a self-extracting package from the selfextract stub.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/sfxpack/sfxpack.h"

namespace {

constexpr char kUsage[] =
    "usage: sfxpack STUB OUTPUT PROJECT [BLOCK.zip...]\n"
    "  Appends the stub's resources, the project file PROJECT and the payload blocks (with the\n"
    "  encrypted SHA-1 of the first) to a copy of STUB written as OUTPUT.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Status 2 marks a wrong command line and status 1 a failed pack. Blocks are optional, so
  // argv[3] is the last argument required.
  if (argc < 4) {
    std::fputs("sfxpack: a stub, an output and a project file are needed\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
  zr::testing::sfxpack::Package package;
  package.stub = argv[1];
  package.output = argv[2];
  std::ifstream project(argv[3], std::ios::binary);
  package.project.assign(std::istreambuf_iterator<char>(project), std::istreambuf_iterator<char>());
  // Command-line order sets the resource numbers: with STUB OUTPUT PROJECT a.zip b.zip, argc is 6,
  // a.zip becomes RCDATA/1 and b.zip RCDATA/2. With no block the digest has to be turned off
  // below, because it is on by default and Pack refuses a digest without a block.
  for (int i = 4; i < argc; ++i)
    package.blocks.emplace_back(argv[i]);
  package.with_digest = !package.blocks.empty();
  const std::string error = zr::testing::sfxpack::Pack(package);
  if (!error.empty()) {
    std::fprintf(stderr, "sfxpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
