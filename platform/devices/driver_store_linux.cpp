#include "platform/devices/driver_store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char16_t kRepository[] = u"C:\\Windows\\System32\\DriverStore\\FileRepository";

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

uint32_t StageDriverPackage(std::u16string_view inf_path, std::u16string* stored_inf) {
  std::filesystem::path inf = MapWindowsPathToOpen(inf_path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(inf, ec)) return ERROR_FILE_NOT_FOUND;
  std::ifstream in(inf, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(bytes)));
  std::u16string inf_name = Utf8ToUtf16(inf.filename().string());
  std::u16string lower;
  for (char16_t c : inf_name) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  std::u16string folder = std::u16string(kRepository) + u"\\" + lower + u"_" + Utf8ToUtf16(hash).substr(0, 16);
  std::filesystem::path target = MapWindowsPath(folder);
  std::filesystem::create_directories(target, ec);
  if (ec) return WinErrorFromHost(ec);
  // A staged package is a plain copy, as the store's own staging is: the folder is new for each
  // distinct INF, so no reader ever sees a file half replaced.
  PackageFileCopies copies;
  for (const auto& entry : std::filesystem::directory_iterator(inf.parent_path(), ec)) {
    std::error_code type_ec;
    if (entry.is_regular_file(type_ec)) copies.emplace_back(entry.path(), target / entry.path().filename());
  }
  if (ec) return WinErrorFromHost(ec);
  if (uint32_t error = CopyPackageFiles(copies)) return error;
  *stored_inf = folder + u"\\" + inf_name;
  return 0;
}

uint32_t CopyPackageFiles(const PackageFileCopies& copies) {
  std::atomic<size_t> next{0};
  std::vector<uint32_t> errors(copies.size(), 0);
  auto work = [&]() noexcept {
    for (size_t i = next++; i < copies.size(); i = next++) {
      const auto& [source, target] = copies[i];
      std::error_code ec;
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) std::filesystem::remove(target, ec);
      std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
      errors[i] = ec ? WinErrorFromHost(ec) : 0;
    }
  };
  const size_t helpers = std::min<size_t>(copies.size() / 8, 3);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer hands, same work
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  for (uint32_t error : errors)
    if (error) return error;
  return 0;
}

}  // namespace zr
