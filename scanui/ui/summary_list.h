// The two-column summary of a profile's settings: the details pane's list 1094 and the profiles
// window's list 1089. Seventeen rows; rows 2, 8 and 14 head the three pages' groups.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/resource/resource_bundle.h"
#include "platform/window/window_types.h"
#include "scanui/ui/profile_entry.h"

namespace oramektwain {

inline constexpr int kSummaryRows = 17;
using SummaryFlags = std::array<int32_t, kSummaryRows>;

// The value texts of the seventeen rows for an entry (headings empty); `option` is the host's
// option value (0: not in use).
std::array<std::u16string, kSummaryRows> SummaryValues(zr::ResourceModule module, const ProfileEntry& entry,
                                                       int32_t option);
// The label texts of the rows, with their indents.
std::array<std::u16string, kSummaryRows> SummaryLabels(zr::ResourceModule module);
bool IsSummaryHeading(int row);

// Two columns of 48 % of the list's client width each; true when both were inserted.
bool InsertSummaryColumns(zr::ResourceModule module, zr::WindowHandle list);
// Deletes every row and inserts the seventeen labelled rows.
void InsertSummaryRows(zr::ResourceModule module, zr::WindowHandle list);
// Sets the value column of every row that has a value.
void FillSummaryValues(zr::ResourceModule module, zr::WindowHandle list, const ProfileEntry& entry, int32_t option);
// As FillSummaryValues, marking in `changed` the rows whose text differs from what they showed.
void UpdateSummaryValues(zr::ResourceModule module, zr::WindowHandle list, const ProfileEntry& entry, int32_t option,
                         SummaryFlags* changed);
// Sets one row's value; its flag becomes 1 when the text differs from the one shown before.
void SetSummaryValue(zr::WindowHandle list, int row, const std::u16string& text, int32_t* changed);
// The value a row shows (at most 255 characters).
std::u16string SummaryValue(zr::WindowHandle list, int row);

// The custom drawing of a summary list (WM_NOTIFY NM_CUSTOMDRAW): headings in a semibold font,
// and, with `changed`, the rows marked changed in blue. `font` keeps the font made for headings and
// the one it replaced while a row is drawn. Returns the answer to the notification.
struct SummaryFonts {
  uint64_t heading = 0;
  uint64_t previous = 0;
  ~SummaryFonts();
};
int64_t DrawSummaryItem(zr::LParam notify, const SummaryFlags* changed, SummaryFonts* fonts);

// The background and text background of a summary or profile list: RGB(239, 237, 237).
void SetListColors(zr::WindowHandle list);

// The profiles list (1088): two columns of 40 % and 60 % headed by strings 154 and 155.
void InsertProfileColumns(zr::ResourceModule module, zr::WindowHandle list);
// One row per shown entry (name, the default profile's as string 111; detail); the row `selected`
// selected and focused; full-row selection.
void FillProfileRows(zr::ResourceModule module, zr::WindowHandle list, const std::vector<ProfileEntry>& shown,
                     int32_t selected);
// The first selected row, -1 for none.
int32_t FirstSelectedRow(zr::WindowHandle list);
void DeleteRow(zr::WindowHandle list, int32_t row);
// The row and new state of a list notification (LVN_ITEMCHANGING / LVN_ITEMCHANGED), and whether
// the row is selected afterwards; false for other notifications.
struct RowChange {
  uint32_t code = 0;
  int32_t row = -1;
  bool selected = false;
};
bool ReadRowChange(zr::LParam notify, RowChange* change);
// Notification codes the profile windows handle.
uint32_t NotifyCode(zr::LParam notify);
uint64_t NotifyControl(zr::LParam notify);
inline constexpr uint32_t kDoubleClick = static_cast<uint32_t>(-3);
inline constexpr uint32_t kCustomDraw = static_cast<uint32_t>(-12);

}  // namespace oramektwain
