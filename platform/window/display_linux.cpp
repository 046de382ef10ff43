/*
 * Derives screen metrics from one DPI value kept in the registry of the machine root. The first
 * query reads and caches it together with the root it came from; a different root or a call to
 * SetSystemDpi makes the next query read again. Metrics are stored as sizes at 96 DPI and scaled
 * on each call.
 */
#include <cstdlib>
#include <mutex>

#include "platform/machine/machine_root.h"
#include "platform/registry/registry.h"
#include "platform/window/display.h"

namespace zr {
namespace {

constexpr char16_t kDesktopKey[] = u"Control Panel\\Desktop";
constexpr uint32_t kDefaultDpi = 96;

struct DpiCache {
  std::mutex mutex;
  std::filesystem::path root;
  uint32_t dpi = 0;
};

DpiCache& cache() {
  static DpiCache* instance = new DpiCache;
  return *instance;
}

}  // namespace

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0)
    return -1;
  // The product of two 32-bit numbers needs 64 bits. Adding half the divisor to the magnitude does
  // the rounding: 17 * 144 / 96 is 25.5, worked out as (2448 + 48) / 96 = 26, and -17 gives -26.
  const int64_t product = static_cast<int64_t>(number) * numerator;
  // Round half away from zero, as Windows does.
  const int64_t magnitude = (std::llabs(product) + std::llabs(static_cast<int64_t>(denominator)) / 2) /
                            std::llabs(static_cast<int64_t>(denominator));
  const bool negative = (product < 0) != (denominator < 0);
  const int64_t result = negative ? -magnitude : magnitude;
  // -1 is also a valid quotient, so a caller cannot tell failure from the value alone.
  if (result > INT32_MAX || result < INT32_MIN)
    return -1;
  return static_cast<int32_t>(result);
}

uint32_t GetDpiForSystem() {
  DpiCache& c = cache();
  const std::filesystem::path root = MachineRoot();
  std::lock_guard lock(c.mutex);
  // 0 marks an empty cache; no accepted DPI is 0.
  if (c.dpi == 0 || c.root != root) {
    uint32_t dpi = 0;
    RegKey desktop;
    if (!root.empty() && RegKey(RegRoot::kCurrentUser).Open(kDesktopKey, kKeyRead, &desktop) == 0)
      desktop.GetDword(u"LogPixels", &dpi);
    // A missing value or one outside 48 to 960 counts as 96, and that result is cached too.
    c.dpi = dpi >= 48 && dpi <= 960 ? dpi : kDefaultDpi;
    c.root = root;
  }
  return c.dpi;
}

bool SetSystemDpi(uint32_t dpi) {
  RegKey desktop;
  if (RegKey(RegRoot::kCurrentUser).Create(kDesktopKey, kKeyAllAccess, &desktop) != 0 ||
      desktop.SetDword(u"LogPixels", dpi) != 0)
    return false;
  // The cache is emptied after the write. Emptied before it, another thread could read the old
  // value in between and keep it.
  std::lock_guard lock(cache().mutex);
  cache().dpi = 0;
  return true;
}

int GetSystemMetrics(int index) {
  const int dpi = static_cast<int>(GetDpiForSystem());
  // At 144 DPI the 1920 wide screen reports 2880 and the 17 wide scroll bar 26. Borders and edges
  // below stay at fixed widths.
  const auto scaled = [dpi](int at96) { return MulDiv(at96, dpi, 96); };
  switch (index) {
    case SM_CXSCREEN:
      return scaled(1920);
    case SM_CYSCREEN:
      return scaled(1080);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return scaled(17);
    case SM_CYCAPTION:
      return scaled(23);
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return scaled(3);
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
      return scaled(32);
    case SM_CXSMICON:
    case SM_CYSMICON:
      return scaled(16);
    case SM_CMONITORS:
      return 1;
    default:
      return 0;
  }
}

}  // namespace zr
