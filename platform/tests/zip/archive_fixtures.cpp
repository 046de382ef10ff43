/*
 * Makes the archives that tests read, and damages them on demand. Zips go through minizip,
 * cabinets through gcab started by RunInFolder, and two special forms are put together byte by
 * byte. The patching functions load a whole file with ReadBytes, change it in memory and store it
 * again with WriteBytes, which also creates folders that are not there yet.
 */
#include "platform/tests/zip/archive_fixtures.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>

namespace zr::testing {

bool WriteZip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool ok = true;
  for (const ZipItem& item : items) {
    zip_fileinfo info{};
    unsigned long made_by = 20;  // MS-DOS host, version 2.0
    if (item.unix_mode != 0) {
      // The upper byte of this field names the host system, 3 for Unix. Readers then take the file
      // mode from the upper 16 bits of the external attributes.
      made_by |= 3u << 8;
      info.external_fa = static_cast<uLong>(item.unix_mode) << 16;
    } else if (!item.name.empty() && item.name.back() == '/') {
      // The MS-DOS directory attribute, set for names that end in a slash.
      info.external_fa = 0x10;
    }
    int method = item.store ? 0 : Z_DEFLATED;
    // Negative window bits make zlib write raw deflate data without its own header, as the zip
    // format wants. The value 0x800 is the flag that says the name is UTF-8; the name's bytes are
    // written as given either way.
    if (zipOpenNewFileInZip4_64(zip, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                made_by, item.utf8 ? 0x800 : 0, 0) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!item.data.empty() &&
        zipWriteInFileInZip(zip, item.data.data(), static_cast<unsigned>(item.data.size())) != ZIP_OK) {
      ok = false;
    }
    zipCloseFileInZip(zip);
  }
  // zipClose stands first in the condition so that it runs, and releases the file, even when an
  // item has failed.
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

int RunInFolder(const std::filesystem::path& folder, const std::string& program,
                const std::vector<std::string>& args) {
  std::vector<std::string> copies{program};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `copies`, so they are taken only when that vector is
  // complete; adding to it later could move the strings. The list ends with a null pointer, as
  // posix_spawn requires.
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Started without a copy of the test's process: posix_spawn, which also gives a failed start
  // (a folder or program that is not there) as its result.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The actions run in the order they were added: output goes to /dev/null first, then the error
  // stream is made a copy of it. The change of folder applies to the child alone.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 127;
  int status = 0;
  // A signal can interrupt the wait, so it is started again until the child's status has been
  // collected.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeCabinet(const std::filesystem::path& tree, const std::filesystem::path& cabinet,
                 const std::vector<std::pair<std::string, std::string>>& files, bool compressed) {
  std::vector<std::string> args{"-c"};
  if (compressed) args.push_back("-z");
  args.push_back(cabinet.string());
  // The names are passed relative to `tree`, where gcab runs. The cabinet's own path should be
  // absolute, or gcab would look for it below `tree`.
  for (const auto& [name, contents] : files) {
    WriteBytes(tree / name, contents);
    args.push_back(name);
  }
  std::filesystem::create_directories(cabinet.parent_path());
  return RunInFolder(tree, "/usr/bin/gcab", args) == 0;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;  // whole buffers at a time: tests read files of many megabytes
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int PatchBytes(const std::filesystem::path& path, std::string_view from, std::string_view to) {
  std::string bytes = ReadBytes(path);
  int count = 0;
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, from.size(), to);
    ++count;
  }
  WriteBytes(path, bytes);
  return count;
}

bool PatchDeclaredSize(const std::filesystem::path& path, std::string_view name, uint32_t size) {
  std::string bytes = ReadBytes(path);
  // (signature, offset of the name length, offset of the name, offset of the uncompressed size)
  struct Header {
    const char* signature;
    size_t name_length_at, name_at, size_at;
  } headers[] = {{"PK\x03\x04", 26, 30, 22}, {"PK\x01\x02", 28, 46, 24}};
  int patched = 0;
  for (const Header& h : headers) {
    // The signature's bytes can also occur inside an entry's data, so a hit counts only when the
    // name at its fixed offset matches too. Otherwise the search goes on four bytes further.
    for (size_t at = bytes.find(h.signature, 0, 4); at != std::string::npos && at + h.name_at <= bytes.size();
         at = bytes.find(h.signature, at + 4, 4)) {
      size_t name_length = static_cast<uint8_t>(bytes[at + h.name_length_at]) |
                           static_cast<size_t>(static_cast<uint8_t>(bytes[at + h.name_length_at + 1])) << 8;
      if (name_length != name.size() || bytes.compare(at + h.name_at, name_length, name) != 0) continue;
      for (int i = 0; i < 4; ++i) bytes[at + h.size_at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
      ++patched;
      break;
    }
  }
  WriteBytes(path, bytes);
  // Each kind of header is patched at most once, so two means one local and one central header.
  return patched == 2;
}

std::string SplitBlockCabinet(std::string_view name) {
  std::string out;
  auto put16 = [&](uint16_t v) { out.append({static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}); };
  auto put32 = [&](uint32_t v) {
    put16(static_cast<uint16_t>(v & 0xFFFF));
    put16(static_cast<uint16_t>(v >> 16));
  };
  // For the name "x" an entry takes 16 + 1 + 1 = 18 bytes, the entries start at 44 and the whole
  // is 80 bytes. The second entry starts at 62, so the data offset is 44 + 18 + 8 = 70 and the
  // 8-byte block header covers bytes 70 to 77, just before the name.
  const uint32_t entry = 16 + static_cast<uint32_t>(name.size()) + 1;
  const uint32_t files_at = 36 + 8;
  const uint32_t size = files_at + 2 * entry;
  // Header: signature, size, first file entry, version 1.3, one folder, two files, no flags.
  out += "MSCF";
  put32(0), put32(size), put32(0), put32(files_at), put32(0);
  out += '\x03', out += '\x01';
  put16(1), put16(2), put16(0), put16(0), put16(0);
  // Folder: data at the second entry's folder index, two blocks, stored. That index, its date, time
  // and attributes read as a block of no checksum, no data and uncompressed size 0.
  put32(files_at + entry + 8), put16(2), put16(0);
  for (int i = 0; i < 2; ++i) {
    put32(4), put32(0), put16(0), put16(0), put16(0), put16(0);
    out += name;
    out += '\0';
  }
  return out;
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps, so a seed gives the same text on each platform. The letter, from
    // a to p, comes from higher bits because the lowest ones of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    // A small alphabet keeps the data compressible, the generator keeps it from being trivial.
    out[i] = static_cast<char>('a' + ((state >> 16) % 16));
  }
  return out;
}

std::string LzLiterals(std::string_view data) {
  // The literal is split because A is a hexadecimal digit and would otherwise be read as part of
  // \x33.
  std::string out =
      "SZDD\x88\xF0\x27\x33"
      "Al";
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(data.size() >> (8 * i)));
  // Each flag byte covers eight items, and a set bit marks a literal. Ten bytes of data become FF
  // with eight bytes, then FF with two; empty data gives the header alone.
  for (size_t at = 0; at < data.size(); at += 8) {
    out += '\xFF';
    out += data.substr(at, 8);
  }
  return out;
}

}  // namespace zr::testing
