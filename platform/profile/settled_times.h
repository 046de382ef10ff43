// When the read cache may trust a file's times alone. A change moves a file's modification and
// change times only to the file system's clock of that moment, so a change within one step of that
// clock of the last one can leave the times as they were: the cache answers from a read only once
// the file's times lie at least one step behind the moment the read started.
#pragma once

#include <time.h>

#include <cstdint>

namespace zr {

// Whether any change of a file after `started` must move its times away from `modified` and
// `changed`: they lie at least one step of the file system's clock before `started`, taken from
// the clock the file system stamps with. The step is judged from the times themselves: a file
// system that keeps whole milliseconds or seconds leaves their last digits zero (whole seconds
// count as two, as some keep only every other one). A file whose times are later (or in the
// future) is compared byte for byte on each read instead.
inline bool TimesSettled(const timespec& modified, const timespec& changed, const timespec& started) {
  const auto nanoseconds = [](const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  int64_t step = 1;
  while (step < 1000000000 && modified.tv_nsec % (step * 10) == 0 && changed.tv_nsec % (step * 10) == 0)
    step *= 10;
  if (step == 1000000000)
    step *= 2;
  const int64_t now = nanoseconds(started);
  return nanoseconds(modified) + step <= now && nanoseconds(changed) + step <= now;
}

}  // namespace zr
