/*
 * Builds the resource zip in a temporary file, then writes the stub's bytes followed by that zip
 * to the output. Pack drives the helpers: ReadFile loads each input whole, AddEntry turns it into
 * an entry, and TablesZip makes a nested zip that goes in as a single entry. The first failed
 * AddEntry in Pack clears a flag that skips the later ones, and the output is touched only once
 * the zip has closed without error.
 */
#include "testing/sfxpack/sfxpack.h"

#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "installer/sfx/payload_digest.h"

namespace zr::testing::sfxpack {
namespace {

namespace fs = std::filesystem;

// Whole buffers at a time: the stub and the payload blocks are megabytes.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// Adds an entry; `stored` keeps the bytes uncompressed.
bool AddEntry(zipFile zip, const std::string& name, const std::string& bytes, bool stored) {
  zip_fileinfo info{};
  // Method 0 with level 0 stores the bytes as they are. The last argument asks for zip64 size
  // fields, which an entry needs once its size no longer fits in 32 bits.
  if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                            stored ? 0 : Z_DEFAULT_COMPRESSION, bytes.size() >= 0xFFFFFFFFu) != ZIP_OK)
    return false;
  // The write call takes an unsigned length, so a size_t size must be split: 2.5 MiB goes out as 1
  // MiB, 1 MiB and 0.5 MiB. Empty input skips the loop and still makes a valid empty entry.
  const size_t chunk = 1 << 20;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    const size_t n = std::min(chunk, bytes.size() - at);
    if (zipWriteInFileInZip(zip, bytes.data() + at, static_cast<unsigned>(n)) != ZIP_OK)
      return false;
  }
  return zipCloseFileInZip(zip) == ZIP_OK;
}

// mkstemp replaces the X's in place and creates the file, which reserves the name. The descriptor
// is closed because minizip opens the file again by name; the caller removes it.
std::string TempName(const char* stem) {
  std::string name = std::string("/tmp/") + stem + "-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd >= 0)
    ::close(fd);
  return name;
}

// The string tables as one zip, in memory.
std::string TablesZip(const fs::path& folder) {
  const std::string name = TempName("sfx-tables");
  zipFile zip = zipOpen64(name.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr)
    return {};
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file())
      AddEntry(zip, entry.path().filename().string(), ReadFile(entry.path()), false);
  }
  // Closing writes the zip's central directory, so the file can be read back only after this.
  zipClose(zip, nullptr);
  std::string bytes = ReadFile(name);
  std::remove(name.c_str());
  return bytes;
}

}  // namespace

std::string Pack(const Package& package) {
  if (package.blocks.empty() && package.with_digest)
    return "a digest needs a payload block";
  const std::string zip_name = TempName("sfx-pack");
  zipFile zip = zipOpen64(zip_name.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr)
    return "cannot write the resource zip";
  bool ok = true;
  for (const char* dialog : {"104", "105", "108"})
    ok = ok && AddEntry(zip, std::string("dialog/") + dialog + ".json",
                        ReadFile(package.stub_resources / "dialog" / (std::string(dialog) + ".json")), false);
  ok = ok && AddEntry(zip, "PNG/106", ReadFile(package.stub_resources / "header.png"), false);
  ok = ok && AddEntry(zip, "RCDATA/107", TablesZip(package.stub_resources / "strings"), false);
  ok = ok && AddEntry(zip, "RCDATA/PRJ_FILE", package.project, false);
  for (size_t i = 0; i < package.blocks.size(); ++i)
    ok = ok && AddEntry(zip, "RCDATA/" + std::to_string(i + 1), ReadFile(package.blocks[i]), true);
  if (package.with_digest && ok) {
    const std::string first = ReadFile(package.blocks[0]);
    // The hash covers the block's bytes exactly as they are stored in RCDATA/1, and CryptDigest
    // then changes the digest in place, so Finish has to come first.
    sfx::Sha1Stream sha1;
    sfx::Digest digest{};
    ok = sha1.Add(reinterpret_cast<const uint8_t*>(first.data()), first.size()) && sha1.Finish(&digest) &&
         sfx::CryptDigest(&digest) &&
         AddEntry(zip, "482/1", std::string(digest.begin(), digest.end()), false);
  }
  // zipClose stands before "&& ok" so that the zip is closed even when an entry has failed.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok) {
    std::remove(zip_name.c_str());
    return "cannot add the resources";
  }
  std::error_code error;
  // The old output is unlinked so that a new file is made instead of overwriting one in place.
  // STUB and OUTPUT must therefore be different paths, as the stub is opened only after this.
  fs::remove(package.output, error);
  {
    std::ofstream out(package.output, std::ios::binary | std::ios::trunc);
    std::ifstream stub(package.stub, std::ios::binary);
    std::ifstream appended(zip_name, std::ios::binary);
    // Inserting a stream buffer that yields no bytes sets failbit on out, so a stub that is empty
    // or cannot be opened ends as "cannot write the package".
    out << stub.rdbuf() << appended.rdbuf();
    ok = static_cast<bool>(out);
  }
  std::remove(zip_name.c_str());
  if (!ok)
    return "cannot write the package";
  fs::permissions(package.output, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, error);
  return {};
}

}  // namespace zr::testing::sfxpack
