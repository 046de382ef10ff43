// The uninstaller's list of status-monitor copies ("RezovuDidozod.lst") over any bytes, as the next
// run reads it to restore leftovers. The machine holds copies in the backup folder, a retained file
// and a stranger's file in the driver folder's "3" subfolder, and a system file: whatever the list
// says, the system file and the stranger's file keep their bytes, and no file appears outside the
// "3" subfolder and the backup folder. "@TMP1@" and "@TMP2@" in the list stand for the identity
// (device, inode, change time) the backup wrote for each copy, so that a line can name the very
// file or one made in its place.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fuzz/driver/scratch_root.h"
#include "fuzz/setup_files/fuzz_machine_root.h"
#include "installer/uninstall/removal/status_monitor_files.h"
#include "platform/machine/windows_path.h"
#include "platform/setupapi/printer_driver_directory.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace {

void Write(const std::u16string& windows_path, std::string_view bytes) {
  const fs::path host = zr::MapWindowsPath(windows_path);
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const std::u16string& windows_path) {
  std::ifstream in(zr::MapWindowsPath(windows_path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<fs::path> Files(const fs::path& root) {
  std::set<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_directory()) files.insert(it->path());
  }
  return files;
}

// "<device>:<inode>:<change time>" of a file, as the backup writes it into the list.
std::string Identity(const std::u16string& windows_path) {
  struct stat info {};
  if (stat(zr::MapWindowsPath(windows_path).c_str(), &info) != 0) return "0:0:0";
  const uint64_t changed =
      static_cast<uint64_t>(info.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(info.st_ctim.tv_nsec);
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(changed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = zr::fuzz::FuzzMachineRoot("status_monitor_list");
  const std::u16string backup = zr::sweeper::RezovuDidozodBackupFolder();
  if (backup.empty()) std::abort();
  const std::u16string folder3 = zr::PrinterDriverDirectory(u"", u"Windows x64") + u"\\3\\";
  const std::u16string system_file = u"C:\\Windows\\System32\\keep.dll";
  Write(system_file, "system");
  Write(folder3 + u"stranger.dll", "stranger");
  for (const char* name : {"TMP1.tmp", "TMP2.tmp"}) Write(backup + u"\\" + zr::U16(name), "copy");
  std::string list(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"TMP1", "TMP2"})
    list = zr::fuzz::ReplaceAll(list, std::string("@") + name + "@", Identity(backup + u"\\" + zr::U16(name) + u".tmp"));
  Write(backup + u"\\RezovuDidozod.lst", list);

  const std::set<fs::path> before = Files(root);
  zr::sweeper::RestoreLeftoverRezovuDidozodFiles(u"a.dll#b.exe#..#c\\d.dll");

  if (Read(system_file) != "system" || Read(folder3 + u"stranger.dll") != "stranger") std::abort();
  const std::string allowed[] = {zr::MapWindowsPath(backup).string() + "/",
                                 zr::MapWindowsPath(folder3.substr(0, folder3.size() - 1)).string() + "/"};
  for (const fs::path& path : Files(root)) {
    if (before.count(path) != 0) continue;
    bool inside = false;
    for (const std::string& folder : allowed) inside = inside || path.string().rfind(folder, 0) == 0;
    if (!inside) {
      std::fprintf(stderr, "written outside: %s\n", path.c_str());
      std::abort();
    }
  }
  std::error_code ec;
  fs::remove(zr::MapWindowsPath(folder3 + u"a.dll"), ec);
  fs::remove(zr::MapWindowsPath(folder3 + u"b.exe"), ec);
  return 0;
}
