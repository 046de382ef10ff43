// Opening a program to start it.
//
// What starts is what was judged: the program is opened once, by the one opener of plain files
// (no link at the name, no pipe or device, never waited on), its folder and the path to it judged
// by the trust rule, the open file itself too, and it is started from that descriptor. A program
// named by a link starts only when the link lies where no other user can change it (an installed
// program kept as a link to its build or its package) and where it leads passes the same rule.
//
// A script is started as the system starts it, by its interpreter, but the interpreter is opened,
// judged and started here: by an absolute path on its "#!" line, or for "#!/usr/bin/env X" the X
// env would find first on the search path the script gets (X and its words split from "-S ..." as
// env splits them), each folder searched up to it judged.
// The interpreter gets the script's own path (a script finds its files beside "$0"), so the script
// holds no descriptor that the programs it starts would inherit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/export.h"

namespace zr {

// A program opened and judged, ready to start.
class ZR_VISIBLE ProgramToRun {
 public:
  ProgramToRun() = default;
  ~ProgramToRun();
  ProgramToRun(ProgramToRun&& other) noexcept;
  ProgramToRun& operator=(ProgramToRun&& other) noexcept;
  ProgramToRun(const ProgramToRun&) = delete;
  ProgramToRun& operator=(const ProgramToRun&) = delete;

  // The file that runs (read-only, close-on-exec): the program itself, or the interpreter its
  // script leads to in the end; -1 when nothing was opened.
  int fd() const { return fd_; }
  // The argument vector it gets for the caller's `words` (the program's name first): the words
  // themselves for a program; for a script, the interpreter's words, the script's path, then the
  // caller's words after the first, as the system would hand them over.
  std::vector<std::string> Arguments(const std::vector<std::string>& words) const;
  // Why a script the interpreter opens again by its path is no longer the file judged there (its
  // name taken by another file since); empty while each still is.
  std::string ChangedSinceJudged() const;

 private:
  friend struct ProgramPlanner;
  struct Named {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
  };
  int fd_ = -1;
  bool script_ = false;
  std::vector<std::string> lead_;  // for a script: the words before the caller's second one
  std::vector<Named> named_;       // the scripts on the way, each read again by its path
};

// Opens and judges the program at the absolute host path `path` (a script's interpreters too),
// with `search_path` the PATH the program will see (nullptr: none is set). ERROR_SUCCESS;
// ERROR_FILE_NOT_FOUND when nothing bears the name (nor, for a link, its target; nor env's
// program anywhere on the search); ERROR_ACCESS_DENIED when it may not be read or is refused;
// ERROR_BAD_EXE_FORMAT for a "#!" line the system would not start; ERROR_CANT_RESOLVE_FILENAME
// where env's search would stop before it found its program (a link that loops). A refusal
// (another user may change the folder, the path to it, the file, or a link at the name; a pipe,
// device, socket or folder at the name; a script whose interpreter is refused or named by a
// relative path; env's search passing a folder another user may change, or env given a form the
// starter does not follow: env_arguments.h) is named in *refusal and in a debugger line; *refusal
// is empty for every other outcome.
ZR_VISIBLE uint32_t OpenProgramToRun(const std::filesystem::path& path, const char* search_path, ProgramToRun* out,
                                     std::string* refusal);

// The same judgement, with the search path of this process; the descriptor (read-only,
// close-on-exec) is the file at `path` itself (a script, not its interpreter), or -1 with the
// Windows error in *error.
ZR_VISIBLE int OpenProgramToRun(const std::filesystem::path& path, uint32_t* error, std::string* refusal);

}  // namespace zr
