// The starter's search for the program of "#!/usr/bin/env zrprog" on PATH, over layouts of a few
// folders made from the input, against the C library's execvp in a child: the same file starts, or
// both start nothing for the same reason (nothing by the name: 127; only what may not be run: 126
// with EACCES; a search that stops early, as at a link that loops: any other error). Every program
// of a layout is a shell script of the fuzzer's own that exits with its folder's number. A layout
// is refused only where the search reaches a relative PATH entry, or where execvp's search stops
// too; a relative entry the search reaches is never searched.
//
// Input: four bytes, one for each folder F0..F3, give what bears the name "zrprog" there (the low
// three bits: nothing, a program, a file without an exec bit, a folder, a link to itself, a link to
// another folder's zrprog, a link to nothing, a link to another folder) and which other folder a
// link leads to (the next two bits); each further byte (six at most) adds a PATH entry: a folder,
// one that is missing, a link to itself, a folder's zrprog taken as a folder, a folder named from
// the current folder (the fuzzer's scratch folder), or an empty entry.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/process/program_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 4;
constexpr size_t kMostEntries = 6;

void WriteProgram(const fs::path& path, const std::string& text, fs::perms mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, mode);
}

// What execvp in a child makes of "zrprog" with `search` as PATH: the exit code of the program it
// started (10 + its folder), 127 where nothing bears the name (ENOENT, or ENOTDIR where the last
// entry searched led through a file), 126 for EACCES, 125 for any other error.
int StartedByExecvp(const std::string& search) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("PATH", search.c_str(), 1);
    char name[] = "zrprog";
    char* argv[] = {name, nullptr};
    execvp(name, argv);
    _exit(errno == ENOENT || errno == ENOTDIR ? 127 : errno == EACCES ? 126 : 125);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status))
    std::abort();
  return WEXITSTATUS(status);
}

[[noreturn]] void Fail(const std::string& what, const std::string& search) {
  std::fprintf(stderr, "%s\nPATH=%s\n", what.c_str(), search.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path scratch = [] {
    char name[] = "/tmp/zr-fuzz-env-search-XXXXXX";
    if (mkdtemp(name) == nullptr)
      std::abort();
    chmod(name, 0755);
    // Relative entries lead into the layout.
    if (chdir(name) != 0)
      std::abort();
    return fs::path(name);
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ec;
      fs::remove_all(scratch, ec);
    }
  } remover;
  (void)remover;
  if (size < kFolders)
    return 0;
  const fs::path base = scratch / "layout";
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::create_directory(base);
  fs::permissions(base, fs::perms(0755));
  std::vector<fs::path> folders;
  for (int i = 0; i < kFolders; ++i) {
    folders.push_back(base / ("f" + std::to_string(i)));
    fs::create_directory(folders.back());
  }
  fs::create_symlink("loop", base / "loop");
  for (int i = 0; i < kFolders; ++i) {
    const fs::path at = folders[static_cast<size_t>(i)] / "zrprog";
    const fs::path other = folders[static_cast<size_t>((data[i] >> 3) & 3)];
    const std::string program = "#!/bin/sh\nexit " + std::to_string(10 + i) + "\n";
    switch (data[i] & 7) {
      case 0: break;
      case 1: WriteProgram(at, program, fs::perms(0755)); break;
      case 2: WriteProgram(at, program, fs::perms(0644)); break;
      case 3: fs::create_directory(at); break;
      case 4: fs::create_symlink("zrprog", at); break;
      case 5: fs::create_symlink(other / "zrprog", at); break;
      case 6: fs::create_symlink(base / "nowhere", at); break;
      default: fs::create_symlink(other, at); break;
    }
  }
  std::vector<std::string> entries;
  for (size_t i = kFolders; i < size && i < kFolders + kMostEntries; ++i) {
    const uint8_t b = data[i];
    const std::string folder = folders[b & 3].string();
    switch ((b >> 2) & 7) {
      case 0: case 1: entries.push_back(folder); break;
      case 2: entries.push_back("layout/f" + std::to_string(b & 3)); break;  // from the current folder
      case 3: entries.push_back((base / "missing").string()); break;
      case 4: entries.push_back((base / "loop").string()); break;
      case 5: entries.push_back(folder + "/zrprog"); break;
      default: entries.push_back(""); break;  // the current folder
    }
  }
  if (entries.empty())
    entries.push_back("");  // an empty PATH is the current folder
  std::string search;
  bool relative = false;
  for (const std::string& entry : entries) {
    search += (search.empty() && &entry == &entries.front() ? "" : ":") + entry;
    relative = relative || entry.empty() || entry[0] != '/';
  }
  const fs::path script = base / "script";
  WriteProgram(script, "#!/usr/bin/env zrprog\n", fs::perms(0755));

  zr::ProgramToRun run;
  std::string refusal;
  const uint32_t error = zr::OpenProgramToRun(script, search.c_str(), &run, &refusal);
  const int by_execvp = StartedByExecvp(search);
  // A relative entry the search reaches is refused; a folder the rule cannot judge (one through a
  // link that loops) may be where execvp's search stops as well. A relative entry the search does
  // not reach changes nothing. An entry that is a link to nothing is refused whoever may make its
  // target (the rule does not follow it to judge where that would be).
  if (!refusal.empty()) {
    if (!(relative && refusal.find("in the current folder") != std::string::npos) && by_execvp != 125 &&
        refusal.find(" leads through a link to nothing: ") == std::string::npos)
      Fail("a sound layout was refused: " + refusal, search);
    return 0;
  }
  int by_starter = 0;
  if (error == zr::ERROR_SUCCESS) {
    // "/bin/sh", the program env found, the script.
    const std::vector<std::string> words = run.Arguments({"zrprog"});
    if (words.size() != 3 || words[2] != script.string())
      Fail("the start's words are not the program's and the script's", search);
    // The search reached no relative entry before the folder it found the program in.
    const std::string folder = fs::path(words[1]).parent_path().string();
    for (const std::string& entry : entries) {
      if (entry == folder)
        break;
      if (entry.empty() || entry[0] != '/')
        Fail("a relative entry was searched", search);
    }
    const fs::path found = fs::canonical(words[1], ec);
    for (int i = 0; i < kFolders; ++i) {
      if (found == folders[static_cast<size_t>(i)] / "zrprog")
        by_starter = 10 + i;
    }
  } else if (error == zr::ERROR_FILE_NOT_FOUND) {
    by_starter = 127;
  } else if (error == zr::ERROR_ACCESS_DENIED) {
    by_starter = 126;
  } else if (error == zr::ERROR_CANT_RESOLVE_FILENAME) {
    by_starter = 125;
  }
  if (by_starter != by_execvp)
    Fail("the starter gives " + std::to_string(by_starter) + " (error " + std::to_string(error) +
             "), execvp " + std::to_string(by_execvp),
         search);
  return 0;
}
