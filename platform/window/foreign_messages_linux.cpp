// What a window takes from another process. Only numbers cross between processes (and the data
// of WM_SETTEXT, WM_GETTEXT and WM_COPYDATA, which the transport copies): a parameter that is an
// address in the sender's process means nothing here, and a handler that followed it would read or
// write this process's memory wherever the sender chose. So a window of a class this layer
// registers takes only the messages listed below as carrying numbers: the messages of every window
// below WM_USER, and from WM_USER up its class's own table. A class without a table (a control
// added later, say) takes nothing from WM_USER up, so a new class is safe before anyone thinks of
// it. Only a class an application registers, or one of ours that merely carries an application's
// procedure (a message window), passes its messages from WM_USER up as the application defines.
#include <algorithm>
#include <iterator>
#include <span>

#include "platform/base/win_error.h"
#include "platform/controls/control_messages.h"
#include "platform/controls/header_control.h"
#include "platform/controls/list_view.h"
#include "platform/controls/progress_bar.h"
#include "platform/controls/tab_control.h"
#include "platform/controls/tooltip.h"
#include "platform/controls/tree_view.h"
#include "platform/controls/user_actions.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/text/text.h"
#include "platform/window/menu.h"
#include "platform/window/window_core_linux.h"

namespace zr::window_core {
namespace {

// Which parameters of a message may hold an address.
enum Pointers : uint8_t { kNone = 0, kW = 1, kL = 2, kWL = 3 };

struct Entry {
  uint32_t message;
  Pointers pointers;
};

// Messages of every window (below WM_USER), and of the standard controls there, whose parameters
// are numbers or handles. A parameter marked as a pointer is taken only when it is 0 (a broadcast
// of WM_WININICHANGE without a section name, EM_GETSEL answering in its result). Whatever is not
// listed may carry an address (WM_INITDIALOG's record, WM_GETMINMAXINFO's, a control's text) and
// is refused.
constexpr Entry kSystemMessages[] = {
    {WM_NULL, kNone},           {WM_MOVE, kNone},           {WM_SIZE, kNone},
    {WM_ACTIVATE, kNone},       {WM_SETFOCUS, kNone},       {WM_KILLFOCUS, kNone},
    {WM_ENABLE, kNone},         {WM_SETREDRAW, kNone},      {WM_GETTEXTLENGTH, kNone},
    {WM_CLOSE, kNone},          {WM_QUERYENDSESSION, kNone}, {WM_QUIT, kNone},
    {WM_SYSCOLORCHANGE, kNone}, {WM_ENDSESSION, kNone},     {WM_SHOWWINDOW, kNone},
    {WM_WININICHANGE, kL},      {WM_DEVMODECHANGE, kL},     {WM_ACTIVATEAPP, kNone},
    {WM_FONTCHANGE, kNone},     {WM_SETCURSOR, kNone},      {WM_MOUSEACTIVATE, kNone},
    {WM_SETFONT, kNone},        {WM_GETFONT, kNone},        {WM_NEXTDLGCTL, kNone},
    {WM_NOTIFYFORMAT, kNone},   {WM_CONTEXTMENU, kNone},    {WM_DISPLAYCHANGE, kNone},
    {WM_GETICON, kNone},        {WM_SETICON, kNone},        {WM_NCHITTEST, kNone},
    {WM_NCACTIVATE, kNone},     {WM_KEYDOWN, kNone},        {WM_KEYUP, kNone},
    {WM_CHAR, kNone},           {WM_SYSKEYDOWN, kNone},     {WM_SYSKEYUP, kNone},
    {WM_SYSCHAR, kNone},        {WM_COMMAND, kNone},        {WM_SYSCOMMAND, kNone},
    {WM_HSCROLL, kNone},        {WM_VSCROLL, kNone},        {WM_INITMENU, kNone},
    {WM_INITMENUPOPUP, kNone},  {WM_MENUSELECT, kNone},     {WM_ENTERIDLE, kNone},
    {WM_CHANGEUISTATE, kNone},  {WM_UPDATEUISTATE, kNone},  {WM_QUERYUISTATE, kNone},
    {WM_MOUSEMOVE, kNone},      {WM_LBUTTONDOWN, kNone},    {WM_LBUTTONUP, kNone},
    {WM_LBUTTONDBLCLK, kNone},  {WM_RBUTTONDOWN, kNone},    {WM_RBUTTONUP, kNone},
    {WM_MOUSEWHEEL, kNone},     {WM_MOUSELEAVE, kNone},     {WM_PARENTNOTIFY, kNone},
    {WM_ENTERMENULOOP, kNone},  {WM_EXITMENULOOP, kNone},   {WM_CAPTURECHANGED, kNone},
    {WM_CUT, kNone},            {WM_COPY, kNone},           {WM_PASTE, kNone},
    {WM_CLEAR, kNone},
    // Buttons and statics: states and image handles.
    {BM_GETCHECK, kNone},  {BM_SETCHECK, kNone},  {BM_GETSTATE, kNone},  {BM_SETSTATE, kNone},
    {BM_SETSTYLE, kNone},  {BM_CLICK, kNone},     {BM_GETIMAGE, kNone},  {BM_SETIMAGE, kNone},
    {STM_SETICON, kNone},  {STM_GETICON, kNone},  {STM_SETIMAGE, kNone}, {STM_GETIMAGE, kNone},
    // Edits, scroll bars and combo boxes: positions, limits and item numbers.
    {EM_GETSEL, kWL},           {EM_SETSEL, kNone},          {EM_GETMODIFY, kNone},
    {EM_SETMODIFY, kNone},      {EM_LIMITTEXT, kNone},       {EM_SETPASSWORDCHAR, kNone},
    {EM_SETREADONLY, kNone},    {EM_GETPASSWORDCHAR, kNone}, {EM_GETLIMITTEXT, kNone},
    {SBM_SETPOS, kNone},        {SBM_GETPOS, kNone},         {SBM_SETRANGE, kNone},
    {SBM_GETRANGE, kWL},        {CB_GETEDITSEL, kWL},        {CB_DELETESTRING, kNone},
    {CB_GETCOUNT, kNone},       {CB_GETCURSEL, kNone},       {CB_GETLBTEXTLEN, kNone},
    {CB_RESETCONTENT, kNone},   {CB_SETCURSEL, kNone},       {CB_SHOWDROPDOWN, kNone},
    {CB_GETITEMDATA, kNone},    {CB_SETITEMDATA, kNone},     {CB_GETDROPPEDSTATE, kNone},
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
constexpr Entry kTabMessages[] = {
    {TCM_GETITEMCOUNT, kNone},
    {TCM_DELETEALLITEMS, kNone},
    {TCM_GETCURSEL, kNone},
    {TCM_SETCURSEL, kNone},
};
constexpr Entry kHeaderMessages[] = {
    {HDM_GETITEMCOUNT, kNone}, {HDM_DELETEITEM, kNone}, {HDM_GETIMAGELIST, kNone}, {HDM_SETIMAGELIST, kNone},
};

// The dialog class's own messages (WM_USER up to WM_APP): the default button and the property
// sheet's requests. The folder browser's BFFM_SETSELECTION (a path at lParam), among others, stays
// out.
constexpr Entry kDialogMessages[] = {
    {DM_GETDEFID, kNone}, {DM_SETDEFID, kNone}, {PSM_CHANGED, kNone}, {PSM_UNCHANGED, kNone},
    {PSM_GETCURRENTPAGEHWND, kNone},
};
constexpr char16_t kDialogClass[] = u"#32770";

struct LayerClass {
  const char16_t* name;
  std::span<const Entry> messages;
  // Up to where the class's own messages reach: a dialog's procedure may define its own from
  // WM_APP up, a control defines them all.
  uint32_t last_own;
};
// Classes with a table. Every other class of this layer takes nothing from WM_USER up.
const LayerClass kLayerClasses[] = {
    {kButtonClass, {}, 0xFFFF},
    {kStaticClass, {}, 0xFFFF},
    {kEditClass, {}, 0xFFFF},
    {kComboBoxClass, {}, 0xFFFF},
    {kScrollBarClass, {}, 0xFFFF},
    {kProgressClass, kProgressMessages, 0xFFFF},
    {kTrackbarClass, kTrackbarMessages, 0xFFFF},
    {kUpDownClass, kUpDownMessages, 0xFFFF},
    {kTooltipsClass, kTooltipMessages, 0xFFFF},
    {kListViewClass, kListViewMessages, 0xFFFF},
    {kTreeViewClass, kTreeViewMessages, 0xFFFF},
    {kHeaderClass, kHeaderMessages, 0xFFFF},
    {kTabControlClass, kTabMessages, 0xFFFF},
    {kDialogClass, kDialogMessages, WM_APP - 1},
};

// The layer's own messages (above 0xFFFF) another process may send: a user's actions on controls
// as a test driver sends them, the marquee's position, and the requests that ShowWindow,
// EnableWindow and SetForegroundWindow make of another process's window.
constexpr uint32_t kPrivatePlain[] = {
    kComboChooseItem,       kTrackbarDragTo,     kTreeClickStateImage,  kMenuChooseItem,   kUpDownClick,
    kScrollBarDragTo,       kProgressMarqueeOffset, kInternalShowWindow, kInternalEnableWindow, kInternalActivate,
};

const Entry* Find(std::span<const Entry> entries, uint32_t message) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.message == message; });
  return it == entries.end() ? nullptr : &*it;
}

bool Holds(Pointers pointers, const Message& m) {
  return ((pointers & kW) && m.wparam != 0) || ((pointers & kL) && m.lparam != 0);
}

}  // namespace

uint32_t AcceptFromAnotherProcess(std::u16string_view class_name, bool application_class, const Message& m,
                                  Crossing crossing) {
  if (m.message > 0xFFFF) {
    if (std::find(std::begin(kPrivatePlain), std::end(kPrivatePlain), m.message) != std::end(kPrivatePlain))
      return ERROR_SUCCESS;
    // Destroying a window, among others, is its own process's business.
    return m.message >= kInternalFirst && m.message <= kInternalLast ? ERROR_ACCESS_DENIED : ERROR_MESSAGE_SYNC_ONLY;
  }
  if (m.message == WM_SETTEXT || m.message == WM_GETTEXT || m.message == WM_COPYDATA)
    return crossing == Crossing::kSend ? ERROR_SUCCESS : ERROR_MESSAGE_SYNC_ONLY;  // a send carries their data
  std::span<const Entry> listed = kSystemMessages;
  if (m.message >= WM_USER) {
    if (application_class)
      return ERROR_SUCCESS;  // an application's own message carries what the application defines
    const auto layer = std::find_if(std::begin(kLayerClasses), std::end(kLayerClasses),
                                    [&](const LayerClass& c) { return EqualsNoCase(class_name, c.name); });
    if (layer == std::end(kLayerClasses))
      return ERROR_MESSAGE_SYNC_ONLY;
    if (m.message > layer->last_own)
      return ERROR_SUCCESS;  // the dialog procedure's own, from WM_APP up
    listed = layer->messages;
  }
  const Entry* entry = Find(listed, m.message);
  return entry && !Holds(entry->pointers, m) ? ERROR_SUCCESS : ERROR_MESSAGE_SYNC_ONLY;
}

namespace {

std::vector<ForeignMessage> Describe(std::span<const Entry> entries) {
  std::vector<ForeignMessage> described;
  for (const Entry& e : entries)
    described.push_back({e.message, (e.pointers & kW) != 0, (e.pointers & kL) != 0});
  return described;
}

}  // namespace

std::vector<ForeignMessage> ForeignMessagesOfEveryWindow() {
  return Describe(kSystemMessages);
}

std::vector<ForeignMessage> ForeignMessagesOfClass(std::u16string_view class_name) {
  const auto layer = std::find_if(std::begin(kLayerClasses), std::end(kLayerClasses),
                                  [&](const LayerClass& c) { return EqualsNoCase(class_name, c.name); });
  return layer == std::end(kLayerClasses) ? std::vector<ForeignMessage>{} : Describe(layer->messages);
}

}  // namespace zr::window_core
