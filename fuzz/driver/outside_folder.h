// A folder beside a scratch machine root, which nothing done on the machine may change, for
// targets that point links (or a path of their own) at it and check afterwards that every entry
// and byte there is as it was.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace zr::fuzz {

// Writes `bytes` to `file`, making its folders first.
inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `folder` with a file's bytes (a folder or a link: its kind, and a link's target).
inline std::map<std::filesystem::path, std::string> Snapshot(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<fs::path, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (fs::is_symlink(status)) {
      entries[it->path()] = "link " + fs::read_symlink(it->path(), ec).string();
    } else if (fs::is_directory(status)) {
      entries[it->path()] = "folder";
    } else {
      entries[it->path()] = ReadFile(it->path());
    }
  }
  return entries;
}

// The folder "outside" next to `root`: a file keep.txt and a folder sub, which holds deep.txt
// unless the target wants it empty.
class OutsideFolder {
 public:
  enum class Sub { kWithFile, kEmpty };

  explicit OutsideFolder(const std::filesystem::path& root) : path_(root.parent_path() / "outside") {}

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Lays the folder afresh (whatever the last input did to it is undone) and remembers it.
  void Lay(Sub sub = Sub::kWithFile) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    WriteFile(path_ / "keep.txt", "beside the root");
    if (sub == Sub::kWithFile)
      WriteFile(path_ / "sub" / "deep.txt", "beside the root, deeper");
    else
      std::filesystem::create_directories(path_ / "sub", ec);
    Remember();
  }

  // Puts a link to the folder at `link`, in place of any link already there.
  void LinkFrom(const std::filesystem::path& link) const {
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_directory_symlink(path_, link, ec);
  }

  // What the folder holds now is what the check compares against.
  void Remember() { before_ = Snapshot(path_); }

  // Aborts with `what` when the folder differs from what it held when last remembered.
  void CheckUnchanged(const char* what) const {
    if (Snapshot(path_) == before_)
      return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }

 private:
  std::filesystem::path path_;
  std::map<std::filesystem::path, std::string> before_;
};

}  // namespace zr::fuzz
