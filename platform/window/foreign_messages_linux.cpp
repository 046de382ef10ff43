// What a window takes from another process. Only numbers cross between processes (and the data
// of WM_SETTEXT, WM_GETTEXT and WM_COPYDATA, which the transport copies): a parameter that is an
// address in the sender's process means nothing here, and a handler that followed it would read or
// write this process's memory wherever the sender chose.
#include <algorithm>
#include <iterator>
#include <span>

#include "platform/base/win_error.h"
#include "platform/controls/control_messages.h"
#include "platform/controls/header_control.h"
#include "platform/controls/list_view.h"
#include "platform/controls/progress_bar.h"
#include "platform/controls/tooltip.h"
#include "platform/controls/tree_view.h"
#include "platform/controls/user_actions.h"
#include "platform/text/text.h"
#include "platform/window/window_core_linux.h"

namespace zr::window_core {
namespace {

// Which parameters of a message may hold an address.
enum Pointers : uint8_t { kNone = 0, kW = 1, kL = 2, kWL = 3 };

struct Entry {
  uint32_t message;
  Pointers pointers;
};

// Messages of every window (below WM_USER) whose address parameter is wParam as well as, or
// instead of, lParam. The others that carry an address (CarriesPointer) carry it in lParam.
constexpr Entry kWParamPointers[] = {
    {0x00B0, kWL},  // EM_GETSEL
    {0x00E3, kWL},  // SBM_GETRANGE
    {0x0140, kWL},  // CB_GETEDITSEL
};

// The controls' own messages (WM_USER and up) that another process may send: they carry numbers
// (handles of items and image lists are numbers of this process's tables). A parameter marked as
// a pointer is taken only when it is 0. Any other message of these classes from WM_USER up is
// refused: it may carry an address.
constexpr Entry kProgressMessages[] = {
    {PBM_SETRANGE, kNone},  {PBM_SETPOS, kNone},      {PBM_DELTAPOS, kNone},   {PBM_SETSTEP, kNone},
    {PBM_STEPIT, kNone},    {PBM_SETRANGE32, kNone},  {PBM_GETRANGE, kL},      {PBM_GETPOS, kNone},
    {PBM_SETBARCOLOR, kNone}, {PBM_SETMARQUEE, kNone}, {PBM_SETBKCOLOR, kNone},
};
constexpr Entry kTrackbarMessages[] = {
    {TBM_GETPOS, kNone},      {TBM_GETRANGEMIN, kNone},  {TBM_GETRANGEMAX, kNone}, {TBM_SETPOS, kNone},
    {TBM_SETRANGE, kNone},    {TBM_SETRANGEMIN, kNone},  {TBM_SETRANGEMAX, kNone}, {TBM_SETPAGESIZE, kNone},
    {TBM_GETPAGESIZE, kNone}, {TBM_SETLINESIZE, kNone},  {TBM_GETLINESIZE, kNone}, {TBM_SETTICFREQ, kNone},
};
constexpr Entry kUpDownMessages[] = {
    {UDM_SETRANGE, kNone},   {UDM_GETRANGE, kNone},   {UDM_SETPOS, kNone},    {UDM_GETPOS, kNone},
    {UDM_SETBUDDY, kNone},   {UDM_GETBUDDY, kNone},   {UDM_SETRANGE32, kNone}, {UDM_GETRANGE32, kWL},
    {UDM_SETPOS32, kNone},   {UDM_GETPOS32, kL},
};
constexpr Entry kTooltipMessages[] = {
    {TTM_ACTIVATE, kNone},        {TTM_POP, kNone},           {TTM_POPUP, kNone},
    {TTM_TRACKACTIVATE, kL},      {TTM_TRACKPOSITION, kNone}, {TTM_SETMAXTIPWIDTH, kNone},
    {TTM_GETMAXTIPWIDTH, kNone},  {TTM_GETTOOLCOUNT, kNone},
};
constexpr Entry kListViewMessages[] = {
    {LVM_GETITEMCOUNT, kNone},    {LVM_DELETEITEM, kNone},        {LVM_DELETEALLITEMS, kNone},
    {LVM_GETNEXTITEM, kNone},     {LVM_ENSUREVISIBLE, kNone},     {LVM_REDRAWITEMS, kNone},
    {LVM_UPDATE, kNone},          {LVM_GETBKCOLOR, kNone},        {LVM_SETBKCOLOR, kNone},
    {LVM_GETTEXTCOLOR, kNone},    {LVM_SETTEXTCOLOR, kNone},      {LVM_GETTEXTBKCOLOR, kNone},
    {LVM_SETTEXTBKCOLOR, kNone},  {LVM_GETCOLUMNWIDTH, kNone},    {LVM_SETCOLUMNWIDTH, kNone},
    {LVM_DELETECOLUMN, kNone},    {LVM_GETSELECTEDCOUNT, kNone},  {LVM_GETITEMSTATE, kNone},
    {LVM_GETHEADER, kNone},       {LVM_GETIMAGELIST, kNone},      {LVM_SETIMAGELIST, kNone},
    {LVM_SETEXTENDEDLISTVIEWSTYLE, kNone}, {LVM_GETEXTENDEDLISTVIEWSTYLE, kNone},
};
constexpr Entry kTreeViewMessages[] = {
    {TVM_GETCOUNT, kNone},       {TVM_EXPAND, kNone},       {TVM_DELETEITEM, kNone},
    {TVM_GETNEXTITEM, kNone},    {TVM_SELECTITEM, kNone},   {TVM_ENSUREVISIBLE, kNone},
    {TVM_GETITEMSTATE, kNone},   {TVM_SETBKCOLOR, kNone},   {TVM_SETTEXTCOLOR, kNone},
    {TVM_GETIMAGELIST, kNone},   {TVM_SETIMAGELIST, kNone},
};
constexpr Entry kHeaderMessages[] = {
    {HDM_GETITEMCOUNT, kNone}, {HDM_DELETEITEM, kNone}, {HDM_GETIMAGELIST, kNone}, {HDM_SETIMAGELIST, kNone},
};

struct ControlClass {
  const char16_t* name;
  std::span<const Entry> messages;
};
const ControlClass kControlClasses[] = {
    {kButtonClass, {}},
    {kStaticClass, {}},
    {kEditClass, {}},
    {kComboBoxClass, {}},
    {kScrollBarClass, {}},
    {kProgressClass, kProgressMessages},
    {kTrackbarClass, kTrackbarMessages},
    {kUpDownClass, kUpDownMessages},
    {kTooltipsClass, kTooltipMessages},
    {kListViewClass, kListViewMessages},
    {kTreeViewClass, kTreeViewMessages},
    {kHeaderClass, kHeaderMessages},
};

// The layer's own messages (above 0xFFFF) another process may send: a user's actions on controls
// as a test driver sends them, the marquee's position, and the requests that ShowWindow,
// EnableWindow and SetForegroundWindow make of another process's window.
constexpr uint32_t kPrivatePlain[] = {
    kComboChooseItem,       kTrackbarDragTo,        kTreeClickStateImage,  kMenuChooseItem, kUpDownClick,
    kProgressMarqueeOffset, kInternalShowWindow,    kInternalEnableWindow, kInternalActivate,
};

const Entry* Find(std::span<const Entry> entries, uint32_t message) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.message == message; });
  return it == entries.end() ? nullptr : &*it;
}

bool Holds(Pointers pointers, const Message& m) {
  return ((pointers & kW) && m.wparam != 0) || ((pointers & kL) && m.lparam != 0);
}

}  // namespace

uint32_t AcceptFromAnotherProcess(std::u16string_view class_name, const Message& m) {
  if (m.message > 0xFFFF) {
    if (std::find(std::begin(kPrivatePlain), std::end(kPrivatePlain), m.message) != std::end(kPrivatePlain))
      return ERROR_SUCCESS;
    // Destroying a window, among others, is its own process's business.
    return m.message >= kInternalFirst && m.message <= kInternalLast ? ERROR_ACCESS_DENIED : ERROR_MESSAGE_SYNC_ONLY;
  }
  if (m.message == WM_SETTEXT || m.message == WM_GETTEXT || m.message == WM_COPYDATA)
    return ERROR_SUCCESS;  // the transport carries their data
  if (CarriesPointer(m.message)) {
    const Entry* entry = Find(kWParamPointers, m.message);
    return Holds(entry ? entry->pointers : kL, m) ? ERROR_MESSAGE_SYNC_ONLY : ERROR_SUCCESS;
  }
  if (m.message < WM_USER)
    return ERROR_SUCCESS;
  for (const ControlClass& control : kControlClasses) {
    if (!EqualsNoCase(class_name, control.name))
      continue;
    const Entry* entry = Find(control.messages, m.message);
    return entry && !Holds(entry->pointers, m) ? ERROR_SUCCESS : ERROR_MESSAGE_SYNC_ONLY;
  }
  return ERROR_SUCCESS;  // an application's own messages carry what it defines
}

}  // namespace zr::window_core
