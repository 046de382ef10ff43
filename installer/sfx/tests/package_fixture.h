// A self-extracting package on a fresh machine root for the tests: payload zips made with
// minizip, the package packed by sfxpack, run as a process.
#pragma once

#include <minizip/zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine/windows_path.h"
#include "testing/machine_root/fresh_machine_root.h"
#include "testing/recorder/recorder.h"
#include "testing/run_program/run_program.h"
#include "testing/sfxpack/sfxpack.h"

namespace zr::sfx::testing {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string bytes;
  bool executable = false;  // marked as a Unix program
  bool folder = false;
};

// A project file in UTF-16 with its byte-order mark, as the packaging tool writes it.
inline std::string Utf16Project(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Whole buffers at a time: the packed programs are megabytes, and a byte-wise read of them costs
// seconds in a sanitized build.
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// Throws when the archive cannot be written, so that a case never runs against a missing archive.
inline void MakeZip(const fs::path& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr)
    throw std::runtime_error("cannot make the zip " + path.string());
  for (const Entry& entry : entries) {
    zip_fileinfo info{};
    // A name beyond ASCII is marked as UTF-8, as zip tools mark it; unmarked, it reads as DOS text.
    const bool utf8 = std::any_of(entry.name.begin(), entry.name.end(), [](char c) { return (c & 0x80) != 0; });
    info.external_fa = static_cast<unsigned long>(entry.folder ? (040755u << 16) | 0x10
                                                               : ((entry.executable ? 0100755u : 0100644u) << 16));
    int written = zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                          Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, utf8 ? (1u << 11) : 0u, 0);
    if (written == ZIP_OK && !entry.bytes.empty())
      written = zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size()));
    if (written == ZIP_OK)
      written = zipCloseFileInZip(zip);
    if (written != ZIP_OK) {
      zipClose(zip, nullptr);
      throw std::runtime_error("cannot add " + entry.name + " to the zip " + path.string());
    }
  }
  if (zipClose(zip, nullptr) != ZIP_OK)
    throw std::runtime_error("cannot finish the zip " + path.string());
}

class PackageRoot {
 public:
  PackageRoot() { fs::create_directories(root_.Map(u"C:\\Downloads")); }

  // Packs `project` with the blocks (each a list of entries) as C:\Downloads\<name>.
  fs::path Pack(const std::string& project, const std::vector<std::vector<Entry>>& blocks,
                const std::string& name = "package") {
    zr::testing::sfxpack::Package package;
    package.stub = ZR_SELFEXTRACT_PROGRAM;
    package.output = root_.Map(u"C:\\Downloads") / name;
    package.project = project;
    int n = 0;
    for (const auto& block : blocks) {
      const fs::path zip = root_.path() / ("block" + std::to_string(++n) + ".zip");
      MakeZip(zip, block);
      package.blocks.push_back(zip);
    }
    package.with_digest = !blocks.empty();
    const std::string error = zr::testing::sfxpack::Pack(package);
    if (!error.empty())
      throw std::runtime_error(error);
    return package.output;
  }

  int Run(const fs::path& package, const std::vector<std::string>& args = {}) const {
    return zr::testing::RunProgram(package.string(), args).exit_code;
  }

  std::vector<zr::testing::RecordedRun> Runs() const {
    return zr::testing::ParseRecordedRuns(ReadFile(root_.Map(zr::testing::kRecorderRuns)));
  }
  // What the temporary folder holds afterwards.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    const fs::path temp = root_.Map(KnownFolderPath(KnownFolder::kTemp));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(temp, error))
      names.push_back(entry.path().filename().string());
    return names;
  }
  const zr::testing::FreshMachineRoot& root() const { return root_; }
  static Entry Recorder(const std::string& name) { return {name, ReadFile(ZR_RECORDER_PROGRAM), true}; }

 private:
  zr::testing::FreshMachineRoot root_;
};

}  // namespace zr::sfx::testing
