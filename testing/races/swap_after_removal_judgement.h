// A race against a removal, put between the judgement of the folder it deletes in and the deletion,
// so that it happens every time: once the judgement allowed the folder (kStepJudged), the folder is
// moved aside and something else takes its name until the road ends. A road that deletes (and
// reads) in the folder it judged still takes the file from the folder moved aside; one that walks
// the path again meets the stand-in: another user's folder holding a file of the same name, a link
// to that folder, or nothing.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file/guard_steps.h"

namespace zr::testing {

// What takes the judged folder's name once it is moved aside.
enum class StandIn { kTheirFolder, kLinkToTheirFolder, kNothing };

struct RemovalSwap {
  const char* name;
  StandIn stand_in;
};

inline constexpr RemovalSwap kRemovalSwaps[] = {
    {"the judged folder moved aside, another user's folder put at its name", StandIn::kTheirFolder},
    {"the judged folder moved aside, a link to another user's folder put at its name",
     StandIn::kLinkToTheirFolder},
    {"the judged folder moved aside, back once the road ended", StandIn::kNothing},
};

// While it lives, the first judgement of `judged` (a host folder) for a removal in it is followed by
// `row`'s swap; `theirs` is the other user's folder (outside `judged`) that stands in for it. The
// destructor puts everything back where it was: `judged` at its name, `theirs` at its own.
class SwapAfterRemovalJudgement {
 public:
  SwapAfterRemovalJudgement(const RemovalSwap& row, std::filesystem::path judged,
                            std::filesystem::path theirs)
      : row_(row),
        judged_(std::move(judged)),
        aside_(judged_.string() + ".judged"),
        theirs_(std::move(theirs)) {
    SetGuardStepHook([this](std::string_view step, std::string_view path) {
      if (step == kStepJudged && path == judged_.native() && judgements_++ == 0)
        Swap();
    });
  }
  ~SwapAfterRemovalJudgement() {
    SetGuardStepHook({});
    std::error_code ec;
    if (stood_in_ && row_.stand_in == StandIn::kTheirFolder)
      std::filesystem::rename(judged_, theirs_, ec);
    else if (stood_in_ && row_.stand_in == StandIn::kLinkToTheirFolder)
      std::filesystem::remove(judged_, ec);
    if (moved_aside_)
      std::filesystem::rename(aside_, judged_, ec);
  }
  SwapAfterRemovalJudgement(const SwapAfterRemovalJudgement&) = delete;
  SwapAfterRemovalJudgement& operator=(const SwapAfterRemovalJudgement&) = delete;

  // Empty when the folder was judged once and the swap done, else what went wrong.
  std::string Missed() const {
    if (judgements_ != 1)
      return "the folder was judged " + std::to_string(judgements_) + " times";
    return moved_aside_ && (stood_in_ || row_.stand_in == StandIn::kNothing) ? "" : "the swap failed";
  }

 private:
  void Swap() {
    std::error_code ec;
    std::filesystem::rename(judged_, aside_, ec);
    moved_aside_ = !ec;
    if (!moved_aside_)
      return;
    if (row_.stand_in == StandIn::kTheirFolder)
      std::filesystem::rename(theirs_, judged_, ec);
    else if (row_.stand_in == StandIn::kLinkToTheirFolder)
      std::filesystem::create_directory_symlink(theirs_, judged_, ec);
    stood_in_ = row_.stand_in != StandIn::kNothing && !ec;
  }

  const RemovalSwap& row_;
  const std::filesystem::path judged_, aside_, theirs_;
  int judgements_ = 0;
  bool moved_aside_ = false, stood_in_ = false;
};

}  // namespace zr::testing
