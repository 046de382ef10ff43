// Another user's race against a folder judged on the way to it, put at the judgement's own steps so
// that it happens every time: that user owns a folder on the way and swaps two entries of it in one
// step (renameat2 RENAME_EXCHANGE), a folder of its own and a link to a sound folder. The link goes in
// once the path was named, before the walk along it opens anything, so the folder it leads to is the
// sound one; the user's folder comes back once a folder is held, so whatever looks at the name again
// meets the user's. Which sound folder the path leads to is that user's choice, so neither is taken;
// only what is judged and held may be used.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file/guard_steps.h"

namespace zr::testing {

// One row: where the swaps fall, and whether the sound folder is then taken (else refused). The
// user's folder is never taken.
struct JudgementSwaps {
  const char* name;
  bool sound_path;         // the sound folder named by its own path, nothing swapped
  bool link_first;         // the link is at the name from the start
  bool when_named;         // the link goes in once the path was named, nothing on it opened yet
  bool when_held;          // the user's folder comes back once a folder opened is held
  bool sound_taken;
};

inline constexpr JudgementSwaps kJudgementSwaps[] = {
    {"the sound folder at its own path", true, false, false, false, true},
    {"the user's folder, left alone", false, false, false, false, false},
    {"the link, left alone", false, true, false, false, false},
    {"the link put in once the path was named", false, false, true, false, false},
    {"the link put in once the path was named, the user's folder back once held", false, false, true, true,
     false},
};

// While it lives, the swaps of `row` fall at the steps of the judgement of `judged`, a folder
// reached through `name`; `name` and `link` are the entries swapped. Ends with the user's folder
// at `name` again.
class SwapsAtJudgement {
 public:
  SwapsAtJudgement(const JudgementSwaps& row, std::filesystem::path name, std::filesystem::path link,
                   const std::filesystem::path& judged)
      : row_(row), name_(std::move(name)), link_(std::move(link)) {
    if (row.link_first)
      Swap();
    SetGuardStepHook([this, judged = judged.native()](std::string_view step, std::string_view path) {
      if (path != judged)
        return;
      if (step == kStepWalking && named_++ == 0 && row_.when_named)
        Swap();
      if (step == kStepHeld && held_++ == 0 && row_.when_held)
        Swap();
    });
  }
  ~SwapsAtJudgement() {
    SetGuardStepHook({});
    struct stat at_name {};
    if (lstat(name_.c_str(), &at_name) == 0 && S_ISLNK(at_name.st_mode))
      Swap();
  }
  SwapsAtJudgement(const SwapsAtJudgement&) = delete;
  SwapsAtJudgement& operator=(const SwapsAtJudgement&) = delete;

  // Empty when every swap the row asks for fell at its step and succeeded, else what went wrong.
  std::string Missed() const {
    std::string missed = failed_ ? "a swap failed; " : "";
    if (row_.when_named && named_ != 1)
      missed += "the walk began " + std::to_string(named_) + " times; ";
    // A folder refused is never held.
    if (row_.when_held && row_.sound_taken && held_ != 1)
      missed += "the folder was held " + std::to_string(held_) + " times; ";
    return missed;
  }

 private:
  void Swap() {
    if (renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) != 0)
      failed_ = true;
  }

  const JudgementSwaps& row_;
  const std::filesystem::path name_, link_;
  int named_ = 0, held_ = 0;
  bool failed_ = false;
};

}  // namespace zr::testing
