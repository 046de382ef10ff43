// The self-extractor's stored payload digest as it is read back: the named key container opened
// (made when missing) over whatever stands at its name, and the 20 stored bytes decrypted with the
// pass phrase's key. The input's first byte picks what stands at the container's name, the next 20
// are the stored digest, the rest the bytes of a container file.
//   - the decryption is the same key stream whatever the container: a digest read back once more
//     is the stored one;
//   - a missing container is made, an existing file opened as it is;
//   - nothing beside the machine root changes, whatever stands at the name.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/driver/outside_folder.h"
#include "fuzz/driver/scratch_root.h"
#include "installer/common/crypt_api.h"
#include "installer/sfx/payload_digest.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

using zr::fuzz::ReadFile;
using zr::fuzz::WriteFile;

enum State : uint8_t {
  kMissing,
  kFile,
  kEmptyFile,
  kFolder,
  kLinkToFileBeside,
  kLinkToNothingBeside,
  kLinkToFolderBeside,
  kLinkToFileInside,
  kFolderIsLinkBeside,
  kStates
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zr::fuzz::ScratchRoot scratch(true);
  static const fs::path folder =
      zr::MapWindowsPath(zr::KnownFolderPath(zr::KnownFolder::kAppData) + u"\\Microsoft\\Crypto\\RSA");
  static const fs::path container = folder / zr::U8(zr::installer::CryptAPI::kContainerName);
  zr::fuzz::OutsideFolder outside(scratch.root());
  std::error_code ec;
  // The key stream, from a container made afresh.
  static const zr::sfx::Digest stream = [&] {
    fs::remove_all(folder, ec);
    zr::sfx::Digest zeros{};
    if (!zr::sfx::CryptDigest(&zeros)) Fail("no digest read back with a missing container");
    return zeros;
  }();

  const State state = size > 0 ? static_cast<State>(data[0] % kStates) : kMissing;
  zr::sfx::Digest stored{};
  if (size > 1) std::memcpy(stored.data(), data + 1, std::min<size_t>(size - 1, stored.size()));
  const std::string content =
      size > 21 ? std::string(reinterpret_cast<const char*>(data) + 21, size - 21) : std::string();

  outside.Lay(zr::fuzz::OutsideFolder::Sub::kEmpty);
  fs::remove_all(folder, ec);
  if (state != kFolderIsLinkBeside) fs::create_directories(folder, ec);
  const fs::path inside = zr::MapWindowsPath(u"C:\\Work\\inside.txt");
  WriteFile(inside, "inside the root");
  switch (state) {
    case kMissing: break;
    case kFile: WriteFile(container, content); break;
    case kEmptyFile: WriteFile(container, ""); break;
    case kFolder: WriteFile(container / "held.txt", content); break;
    case kLinkToFileBeside: fs::create_symlink(outside / "keep.txt", container, ec); break;
    case kLinkToNothingBeside: fs::create_symlink(outside / "made.txt", container, ec); break;
    case kLinkToFolderBeside: fs::create_directory_symlink(outside / "sub", container, ec); break;
    case kLinkToFileInside: fs::create_symlink(inside, container, ec); break;
    case kFolderIsLinkBeside:
      fs::create_directories(folder.parent_path(), ec);
      outside.LinkFrom(folder);
      break;
    case kStates: break;
  }
  outside.Remember();

  zr::sfx::Digest digest = stored;
  const bool read = zr::sfx::CryptDigest(&digest);
  outside.CheckUnchanged("reading the digest back changed a file beside the machine root");
  if (ReadFile(inside) != "inside the root") Fail("reading the digest back changed a file it links to");
  if ((state == kMissing || state == kFile || state == kEmptyFile) && !read)
    Fail("no digest read back with a container there to make or open");
  if (state == kFile && ReadFile(container) != content) Fail("opening the container changed it");
  if (!read) return 0;
  for (size_t i = 0; i < digest.size(); ++i) {
    if (digest[i] != (stored[i] ^ stream[i])) Fail("the key stream depends on the container");
  }
  zr::sfx::Digest again = digest;
  if (!zr::sfx::CryptDigest(&again) || again != stored) Fail("the digest read back twice is not the stored one");
  return 0;
}
