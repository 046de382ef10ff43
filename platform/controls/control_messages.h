// Messages, notifications and states of the common controls, with Windows' values.
#pragma once

#include <cstdint>

#include "platform/window/window_constants.h"
#include "platform/window/window_types.h"

namespace zr {

// Class names.
inline constexpr char16_t kButtonClass[] = u"Button";
inline constexpr char16_t kStaticClass[] = u"Static";
inline constexpr char16_t kEditClass[] = u"Edit";
inline constexpr char16_t kComboBoxClass[] = u"ComboBox";
inline constexpr char16_t kScrollBarClass[] = u"ScrollBar";
// From here on the names are those Windows registers for its common controls library. Programs and
// dialog templates refer to them as text, so the spelling must stay exactly as it is.
inline constexpr char16_t kTrackbarClass[] = u"msctls_trackbar32";
inline constexpr char16_t kProgressClass[] = u"msctls_progress32";
inline constexpr char16_t kUpDownClass[] = u"msctls_updown32";
inline constexpr char16_t kTooltipsClass[] = u"tooltips_class32";
inline constexpr char16_t kListViewClass[] = u"SysListView32";
inline constexpr char16_t kTreeViewClass[] = u"SysTreeView32";
inline constexpr char16_t kHeaderClass[] = u"SysHeader32";

// WM_GETDLGCODE answers.
inline constexpr int64_t DLGC_WANTARROWS = 0x0001;
// The answers are 64-bit because they are returned as a window procedure's result. They are bits
// to be combined: a default push button can answer DLGC_BUTTON | DLGC_DEFPUSHBUTTON, which is
// 0x2010.
inline constexpr int64_t DLGC_WANTTAB = 0x0002;
inline constexpr int64_t DLGC_WANTALLKEYS = 0x0004;
// Deliberately the same bit as DLGC_WANTALLKEYS, as on Windows, so a dialog cannot tell the two
// answers apart.
inline constexpr int64_t DLGC_WANTMESSAGE = 0x0004;
// Tells the dialog that the control understands EM_SETSEL, so its text can be selected when the
// focus arrives by keyboard.
inline constexpr int64_t DLGC_HASSETSEL = 0x0008;
inline constexpr int64_t DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr int64_t DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr int64_t DLGC_RADIOBUTTON = 0x0040;
inline constexpr int64_t DLGC_WANTCHARS = 0x0080;
inline constexpr int64_t DLGC_STATIC = 0x0100;
inline constexpr int64_t DLGC_BUTTON = 0x2000;

// Buttons.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
// The button types up to BS_OWNERDRAW are numbers, not flags: BS_AUTOCHECKBOX (3) contains the
// bits of types 1 and 2. Mask with BS_TYPEMASK and compare for equality.
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_CHECKBOX = 0x2;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr uint32_t BS_3STATE = 0x5;
inline constexpr uint32_t BS_AUTO3STATE = 0x6;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
// For example, a style of 0x1003 masks to 3, an auto check box, while the remaining 0x1000 is
// BS_PUSHLIKE.
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t BS_ICON = 0x40;
inline constexpr uint32_t BS_BITMAP = 0x80;
inline constexpr uint32_t BS_LEFTTEXT = 0x20;
inline constexpr uint32_t BS_LEFT = 0x100;
inline constexpr uint32_t BS_RIGHT = 0x200;
// Equals BS_LEFT and BS_RIGHT together, so alignment has to be masked with 0x300 and compared;
// testing the BS_LEFT bit alone would also match centred buttons.
inline constexpr uint32_t BS_CENTER = 0x300;
inline constexpr uint32_t BS_PUSHLIKE = 0x1000;
inline constexpr uint32_t BS_MULTILINE = 0x2000;
inline constexpr uint32_t BS_NOTIFY = 0x4000;
inline constexpr uint32_t BS_FLAT = 0x8000;
inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;
inline constexpr uint32_t BM_GETSTATE = 0x00F2;
inline constexpr uint32_t BM_SETSTATE = 0x00F3;
inline constexpr uint32_t BM_SETSTYLE = 0x00F4;
inline constexpr uint32_t BM_CLICK = 0x00F5;
inline constexpr uint32_t BM_GETIMAGE = 0x00F6;
inline constexpr uint32_t BM_SETIMAGE = 0x00F7;
// The check state is a number from 0 to 2 in the low two bits. BM_GETSTATE adds the pushed and
// focus bits on top, so 0x5 means checked and pushed.
inline constexpr uint32_t BST_UNCHECKED = 0x0;
inline constexpr uint32_t BST_CHECKED = 0x1;
inline constexpr uint32_t BST_INDETERMINATE = 0x2;
inline constexpr uint32_t BST_PUSHED = 0x4;
inline constexpr uint32_t BST_FOCUS = 0x8;
// Notification codes travel in the high word of WM_COMMAND's wParam, with the control's id in the
// low word.
inline constexpr uint32_t BN_CLICKED = 0;
inline constexpr uint32_t BN_DBLCLK = 5;
// Windows sends the focus codes just for buttons that have BS_NOTIFY.
inline constexpr uint32_t BN_SETFOCUS = 6;
inline constexpr uint32_t BN_KILLFOCUS = 7;
// The image type is the wParam of the set-image and get-image messages and tells how the handle is
// to be read.
inline constexpr uint32_t IMAGE_BITMAP = 0;
inline constexpr uint32_t IMAGE_ICON = 1;

// Owner drawing (WM_DRAWITEM's record).
inline constexpr uint32_t ODT_BUTTON = 4;
inline constexpr uint32_t ODT_STATIC = 5;
// The action bits say what made the redraw necessary; the ODS_ bits say how the item should look
// now.
inline constexpr uint32_t ODA_DRAWENTIRE = 1;
inline constexpr uint32_t ODA_SELECT = 2;
inline constexpr uint32_t ODA_FOCUS = 4;
inline constexpr uint32_t ODS_SELECTED = 0x1;
inline constexpr uint32_t ODS_DISABLED = 0x4;
inline constexpr uint32_t ODS_FOCUS = 0x10;
inline constexpr uint32_t ODS_NOACCEL = 0x100;
inline constexpr uint32_t ODS_NOFOCUSRECT = 0x200;
// Follows the 64-bit Windows layout: five 32-bit fields take 20 bytes, 4 bytes of padding align
// `item_window` to offset 24, and the record ends at 64. Changing the order or width of a field
// would break code that reads it as the Windows record.
struct DrawItemStruct {
  uint32_t control_type = 0;
  uint32_t control_id = 0;
  uint32_t item_id = 0;
  uint32_t item_action = 0;
  uint32_t item_state = 0;
  uint64_t item_window = 0;
  uint64_t dc = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint64_t item_data = 0;
};

// Statics.
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_RIGHT = 0x2;
inline constexpr uint32_t SS_ICON = 0x3;
inline constexpr uint32_t SS_BLACKRECT = 0x4;
inline constexpr uint32_t SS_GRAYRECT = 0x5;
inline constexpr uint32_t SS_WHITERECT = 0x6;
inline constexpr uint32_t SS_BLACKFRAME = 0x7;
inline constexpr uint32_t SS_GRAYFRAME = 0x8;
inline constexpr uint32_t SS_WHITEFRAME = 0x9;
inline constexpr uint32_t SS_SIMPLE = 0xB;
inline constexpr uint32_t SS_LEFTNOWORDWRAP = 0xC;
inline constexpr uint32_t SS_OWNERDRAW = 0xD;
inline constexpr uint32_t SS_BITMAP = 0xE;
inline constexpr uint32_t SS_ETCHEDHORZ = 0x10;
inline constexpr uint32_t SS_ETCHEDVERT = 0x11;
inline constexpr uint32_t SS_ETCHEDFRAME = 0x12;
// Static types are numbers in the low five bits, so they are masked and compared too. SS_BITMAP |
// SS_CENTERIMAGE is 0x20E and masks back to 0xE.
inline constexpr uint32_t SS_TYPEMASK = 0x1F;
// Without this bit an ampersand in the text marks the next character as a mnemonic instead of
// being shown.
inline constexpr uint32_t SS_NOPREFIX = 0x80;
inline constexpr uint32_t SS_NOTIFY = 0x100;
inline constexpr uint32_t SS_CENTERIMAGE = 0x200;
inline constexpr uint32_t SS_SUNKEN = 0x1000;
// A two-bit field rather than two flags: its three nonzero values select different ways to shorten
// text.
inline constexpr uint32_t SS_ELLIPSISMASK = 0xC000;
inline constexpr uint32_t STM_SETICON = 0x0170;
inline constexpr uint32_t STM_GETICON = 0x0171;
inline constexpr uint32_t STM_SETIMAGE = 0x0172;
inline constexpr uint32_t STM_GETIMAGE = 0x0173;
// The system's icons (LoadIcon(0, IDI_*)): STM_SETICON and BM_SETIMAGE take these numbers as icons.
inline constexpr uint64_t IDI_APPLICATION = 32512;
inline constexpr uint64_t IDI_HAND = 32513;
inline constexpr uint64_t IDI_QUESTION = 32514;
inline constexpr uint64_t IDI_EXCLAMATION = 32515;
// IsSystemIcon tests the range from IDI_APPLICATION to this value, so the five numbers must stay
// consecutive with this one last.
inline constexpr uint64_t IDI_ASTERISK = 32516;
// As on Windows, a static reports clicks just when it has SS_NOTIFY.
inline constexpr uint32_t STN_CLICKED = 0;
inline constexpr uint32_t STN_DBLCLK = 1;

// Edits.
inline constexpr uint32_t ES_CENTER = 0x1;
// Left alignment is the absence of this bit and ES_CENTER.
inline constexpr uint32_t ES_RIGHT = 0x2;
inline constexpr uint32_t ES_MULTILINE = 0x4;
inline constexpr uint32_t ES_UPPERCASE = 0x8;
inline constexpr uint32_t ES_LOWERCASE = 0x10;
inline constexpr uint32_t ES_PASSWORD = 0x20;
inline constexpr uint32_t ES_READONLY = 0x800;
// Matters for multiline edits in a dialog, where Enter would otherwise go to the default button.
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t ES_NUMBER = 0x2000;
inline constexpr uint32_t EM_GETSEL = 0x00B0;
inline constexpr uint32_t EM_SETSEL = 0x00B1;
inline constexpr uint32_t EM_GETMODIFY = 0x00B8;
inline constexpr uint32_t EM_SETMODIFY = 0x00B9;
inline constexpr uint32_t EM_REPLACESEL = 0x00C2;
// The limit restricts what the user can type or paste; on Windows, text set by the program may be
// longer.
inline constexpr uint32_t EM_LIMITTEXT = 0x00C5;
inline constexpr uint32_t EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr uint32_t EM_SETREADONLY = 0x00CF;
inline constexpr uint32_t EM_GETPASSWORDCHAR = 0x00D2;
inline constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;
inline constexpr uint32_t EN_SETFOCUS = 0x0100;
inline constexpr uint32_t EN_KILLFOCUS = 0x0200;
inline constexpr uint32_t EN_CHANGE = 0x0300;
// Windows sends this before the changed text is drawn and EN_CHANGE after it.
inline constexpr uint32_t EN_UPDATE = 0x0400;
inline constexpr uint32_t EN_MAXTEXT = 0x0501;

// Combo boxes (drop-down lists).
inline constexpr uint32_t CB_GETEDITSEL = 0x0140;
inline constexpr uint32_t CB_ADDSTRING = 0x0143;
inline constexpr uint32_t CB_DELETESTRING = 0x0144;
inline constexpr uint32_t CB_GETCOUNT = 0x0146;
// Answers CB_ERR when nothing is selected, the same -1 that ComboLook uses for no selection.
inline constexpr uint32_t CB_GETCURSEL = 0x0147;
inline constexpr uint32_t CB_GETLBTEXT = 0x0148;
inline constexpr uint32_t CB_GETLBTEXTLEN = 0x0149;
inline constexpr uint32_t CB_INSERTSTRING = 0x014A;
inline constexpr uint32_t CB_RESETCONTENT = 0x014B;
inline constexpr uint32_t CB_FINDSTRING = 0x014C;
inline constexpr uint32_t CB_SELECTSTRING = 0x014D;
inline constexpr uint32_t CB_SETCURSEL = 0x014E;
inline constexpr uint32_t CB_SHOWDROPDOWN = 0x014F;
inline constexpr uint32_t CB_GETITEMDATA = 0x0150;
inline constexpr uint32_t CB_SETITEMDATA = 0x0151;
inline constexpr uint32_t CB_GETDROPPEDSTATE = 0x0157;
// Matches the whole string, while CB_FINDSTRING accepts an item that begins with the text; both
// ignore case.
inline constexpr uint32_t CB_FINDSTRINGEXACT = 0x0158;
// Signed, because it is compared with a message result; an unsigned 32-bit -1 would not equal the
// 64-bit one.
inline constexpr int64_t CB_ERR = -1;
inline constexpr uint32_t CBS_SIMPLE = 0x1;
inline constexpr uint32_t CBS_DROPDOWN = 0x2;
// The value is CBS_SIMPLE | CBS_DROPDOWN, so a bit test for either would also match a drop-down
// list. PaintCombo masks with CBS_TYPEMASK and compares.
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr uint32_t CBS_TYPEMASK = 0x3;
inline constexpr int64_t CB_ERRSPACE = -2;
inline constexpr uint32_t CBN_SELCHANGE = 1;
inline constexpr uint32_t CBN_DBLCLK = 2;
inline constexpr uint32_t CBN_SETFOCUS = 3;
inline constexpr uint32_t CBN_KILLFOCUS = 4;
inline constexpr uint32_t CBN_DROPDOWN = 7;
inline constexpr uint32_t CBN_CLOSEUP = 8;
inline constexpr uint32_t CBN_SELENDOK = 9;

// Scroll bars (WM_HSCROLL / WM_VSCROLL codes too).
inline constexpr uint32_t SB_LINEUP = 0;
inline constexpr uint32_t SB_LINEDOWN = 1;
inline constexpr uint32_t SB_PAGEUP = 2;
inline constexpr uint32_t SB_PAGEDOWN = 3;
inline constexpr uint32_t SB_THUMBPOSITION = 4;
// Sent repeatedly while the thumb is dragged, whereas SB_THUMBPOSITION comes once on release. Both
// carry a 16-bit position; longer ranges need SBM_GETSCROLLINFO with SIF_TRACKPOS.
inline constexpr uint32_t SB_THUMBTRACK = 5;
inline constexpr uint32_t SB_TOP = 6;
inline constexpr uint32_t SB_BOTTOM = 7;
inline constexpr uint32_t SB_ENDSCROLL = 8;
// Zero, so a horizontal bar is recognised by the absence of SBS_VERT.
inline constexpr uint32_t SBS_HORZ = 0x0;
inline constexpr uint32_t SBS_VERT = 0x1;
inline constexpr uint32_t SBM_SETPOS = 0x00E0;
inline constexpr uint32_t SBM_GETPOS = 0x00E1;
inline constexpr uint32_t SBM_SETRANGE = 0x00E2;
inline constexpr uint32_t SBM_GETRANGE = 0x00E3;
inline constexpr uint32_t SBM_SETSCROLLINFO = 0x00E9;
inline constexpr uint32_t SBM_GETSCROLLINFO = 0x00EA;
// `size` is the record's byte count, seven fields of 4 bytes, and has to change with the fields.
// `mask` selects which of the others a call sets or fetches.
struct ScrollInfo {
  uint32_t size = 28;
  uint32_t mask = 0;  // SIF_*
  int32_t min = 0;
  int32_t max = 0;
  // The page also limits the position: on Windows the highest one is max - page + 1, so a range of
  // 0 to 99 with a page of 10 ends at 90.
  uint32_t page = 0;
  int32_t pos = 0;
  int32_t track_pos = 0;
};
inline constexpr uint32_t SIF_RANGE = 0x1;
inline constexpr uint32_t SIF_PAGE = 0x2;
inline constexpr uint32_t SIF_POS = 0x4;
inline constexpr uint32_t SIF_TRACKPOS = 0x10;
// Combines the four bits above: 0x1 + 0x2 + 0x4 + 0x10. Bit 0x8 is not part of it.
inline constexpr uint32_t SIF_ALL = 0x17;

// Trackbars.
inline constexpr uint32_t TBM_GETPOS = WM_USER;
// Messages from WM_USER up have meaning only within one window class: this number is also
// PBM_SETRANGE for a progress bar, so a message sent to the wrong kind of window is misread rather
// than ignored.
inline constexpr uint32_t TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr uint32_t TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr uint32_t TBM_SETPOS = WM_USER + 5;
// Packs the minimum into the low word and the maximum into the high word of lParam, so it is
// limited to 16 bits; the separate minimum and maximum messages take full values.
inline constexpr uint32_t TBM_SETRANGE = WM_USER + 6;
inline constexpr uint32_t TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr uint32_t TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr uint32_t TBM_SETPAGESIZE = WM_USER + 21;
inline constexpr uint32_t TBM_GETPAGESIZE = WM_USER + 22;
inline constexpr uint32_t TBM_SETLINESIZE = WM_USER + 23;
inline constexpr uint32_t TBM_GETLINESIZE = WM_USER + 24;
inline constexpr uint32_t TBM_SETTICFREQ = WM_USER + 20;
// These codes have the same numbers as the SB_ ones, because a trackbar reports through WM_HSCROLL
// and WM_VSCROLL too.
inline constexpr uint32_t TB_LINEUP = 0;
inline constexpr uint32_t TB_LINEDOWN = 1;
inline constexpr uint32_t TB_PAGEUP = 2;
inline constexpr uint32_t TB_PAGEDOWN = 3;
inline constexpr uint32_t TB_THUMBPOSITION = 4;
inline constexpr uint32_t TB_THUMBTRACK = 5;
inline constexpr uint32_t TB_TOP = 6;
inline constexpr uint32_t TB_BOTTOM = 7;
inline constexpr uint32_t TB_ENDTRACK = 8;
inline constexpr uint32_t TBS_VERT = 0x2;
inline constexpr uint32_t TBS_TOP = 0x4;
inline constexpr uint32_t TBS_BOTH = 0x8;
inline constexpr uint32_t TBS_NOTICKS = 0x10;

// Progress bars.
inline constexpr uint32_t PBS_SMOOTH = 0x1;
inline constexpr uint32_t PBS_VERTICAL = 0x4;
inline constexpr uint32_t PBS_MARQUEE = 0x8;
inline constexpr uint32_t PBM_SETRANGE = WM_USER + 1;
inline constexpr uint32_t PBM_SETPOS = WM_USER + 2;
inline constexpr uint32_t PBM_DELTAPOS = WM_USER + 3;
inline constexpr uint32_t PBM_SETSTEP = WM_USER + 4;
// Moves the bar by the amount given to PBM_SETSTEP.
inline constexpr uint32_t PBM_STEPIT = WM_USER + 5;
// Passes the limits in wParam and lParam, where PBM_SETRANGE packs two 16-bit values into lParam.
inline constexpr uint32_t PBM_SETRANGE32 = WM_USER + 6;
inline constexpr uint32_t PBM_GETRANGE = WM_USER + 7;
inline constexpr uint32_t PBM_GETPOS = WM_USER + 8;
inline constexpr uint32_t PBM_SETBARCOLOR = WM_USER + 9;
inline constexpr uint32_t PBM_SETMARQUEE = WM_USER + 10;
// Not based on WM_USER: Windows shares this number among the common controls.
inline constexpr uint32_t PBM_SETBKCOLOR = 0x2001;

// Up-down controls.
inline constexpr uint32_t UDS_WRAP = 0x1;
inline constexpr uint32_t UDS_SETBUDDYINT = 0x2;
inline constexpr uint32_t UDS_ALIGNRIGHT = 0x4;
// Takes the window just before the up-down control in the z-order as its buddy, so the order of
// creation matters.
inline constexpr uint32_t UDS_AUTOBUDDY = 0x10;
inline constexpr uint32_t UDS_ARROWKEYS = 0x20;
inline constexpr uint32_t UDS_HORZ = 0x40;
inline constexpr uint32_t UDS_NOTHOUSANDS = 0x80;
// The packing is the reverse of TBM_SETRANGE: the maximum is in the low word and the minimum in
// the high word.
inline constexpr uint32_t UDM_SETRANGE = WM_USER + 101;
inline constexpr uint32_t UDM_GETRANGE = WM_USER + 102;
inline constexpr uint32_t UDM_SETPOS = WM_USER + 103;
inline constexpr uint32_t UDM_GETPOS = WM_USER + 104;
inline constexpr uint32_t UDM_SETBUDDY = WM_USER + 105;
inline constexpr uint32_t UDM_GETBUDDY = WM_USER + 106;
inline constexpr uint32_t UDM_SETRANGE32 = WM_USER + 111;
inline constexpr uint32_t UDM_GETRANGE32 = WM_USER + 112;
inline constexpr uint32_t UDM_SETPOS32 = WM_USER + 113;
inline constexpr uint32_t UDM_GETPOS32 = WM_USER + 114;
// Control notifications are negative numbers kept as unsigned, so -722 is stored as 0xFFFFFD2E; a
// signed code needs the same cast before it is compared.
inline constexpr uint32_t UDN_DELTAPOS = static_cast<uint32_t>(-722);
// The header must stay first, because WM_NOTIFY passes a pointer to it and the receiver casts that
// to this record once it knows the code. `delta` is the proposed change to `pos`, sent before it
// takes effect.
struct NmUpDown {
  NotifyHeader header;
  int32_t pos = 0;
  int32_t delta = 0;
};

// Common notifications.
inline constexpr uint32_t NM_CLICK = static_cast<uint32_t>(-2);
inline constexpr uint32_t NM_DBLCLK = static_cast<uint32_t>(-3);
inline constexpr uint32_t NM_RCLICK = static_cast<uint32_t>(-5);
inline constexpr uint32_t NM_CUSTOMDRAW = static_cast<uint32_t>(-12);

}  // namespace zr
