/*
 * Runs the dialog behaviour of the three settings pages and reports changes to the owner window
 * with msg::kSettingChanged. Create makes the window with a procedure bound to the object;
 * messages then enter Handle, which initialises, paints, or passes commands to OnCommand, where
 * the page kind decides what happens. On the imaging page a value box and its trackbar drive each
 * other: SyncText copies the position to the box, SyncFromText copies the number back. Each skips
 * its update when the two already agree, which ends the round trip.
 */
#include "scanui/ui/settings_pages.h"

#include <string>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "platform/window/window_paint.h"
#include "scanui/ui/control_ids.h"
#include "scanui/ui/setting_labels.h"
#include "scanui/ui/ui_controls.h"

namespace oramektwain {
namespace {

constexpr size_t kMaxBoxText = 255;
constexpr uint32_t kNotOfferedTooltip = 105;

struct PictureRadio {
  uint32_t picture;
  uint32_t radio;
};
// Radio ids follow no fixed offset from the picture ids, so each pair is listed; picture 1034
// belongs to radio 1037.
constexpr PictureRadio kOrientationPictures[] = {{1033, 1024}, {1034, 1037}, {1035, 1038}, {1036, 1029}};
constexpr PictureRadio kColorPictures[] = {{1040, 1041}, {1042, 1027}, {1043, 1028}};

// Checks the radio of `picture_id` when it is enabled and unchecks the others of the group.
template <size_t N>
void Pick(zr::WindowHandle page, uint32_t picture_id, const PictureRadio (&group)[N]) {
  // An id outside the group ends the loop without a change, so callers can pass any command id.
  for (const PictureRadio& chosen : group) {
    if (chosen.picture != picture_id) {
      continue;
    }
    // A disabled radio leaves the whole group as it was, so the earlier choice stays checked.
    if (!ControlEnabled(page, chosen.radio)) {
      return;
    }
    // The loop covers the chosen radio too, so one pass leaves it as the only checked one.
    for (const PictureRadio& other : group) {
      zr::CheckDlgButton(page, other.radio, other.radio == chosen.radio ? zr::BST_CHECKED : zr::BST_UNCHECKED);
    }
    return;
  }
}

void SyncText(zr::WindowHandle page, zr::WindowHandle owner, uint32_t trackbar, uint32_t box) {
  const int position = static_cast<int>(zr::SendDlgItemMessage(page, trackbar, zr::TBM_GETPOS, 0, 0));
  // Two characters hold every level from -3 to 3, sign included.
  const std::u16string text = zr::U16(std::to_string(position)).substr(0, 2);
  // Writing an edit box raises its change notification, which leads back into SyncFromText;
  // comparing first keeps an equal text from starting that again or telling the owner.
  if (text != zr::GetDlgItemText(page, box)) {
    zr::SetDlgItemText(page, box, text);
    zr::SendMessage(owner, msg::kSettingChanged, trackbar, 0);
  }
}

// The leading decimal number of a text (a sign allowed), 0 when it has none.
int LeadingNumber(std::u16string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Stopping here keeps the value at 10,000,009 or less, so it cannot overflow however many
    // digits follow.
    if (value > 1000000) {
      break;  // far outside -3..3 already
    }
  }
  return static_cast<int>(negative ? -value : value);
}

// A character other than a digit or "-", or two "-" in a row.
bool NotALevel(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!(c == u'-' || (c >= u'0' && c <= u'9'))) {
      return true;
    }
    // A single "-" passes, so a sign typed before its digit is accepted and reads as 0 meanwhile.
    if (c == u'-' && i + 1 < text.size() && text[i + 1] == u'-') {
      return true;
    }
  }
  return false;
}

void SyncFromText(zr::WindowHandle page, zr::WindowHandle owner, uint32_t box, uint32_t trackbar) {
  std::u16string text = zr::GetDlgItemText(page, box);
  if (text.size() > kMaxBoxText) {
    text.resize(kMaxBoxText);
  }
  // The number is taken before the box may be rewritten, so the range check works on the text that
  // was read.
  const int value = LeadingNumber(text);
  if (NotALevel(text)) {
    zr::SetDlgItemText(page, box, u"0");
  }
  // With the trackbar at 2, a typed 7 is replaced by "2" and the trackbar stays put.
  if (value < -3 || value > 3) {
    SyncText(page, owner, trackbar, box);
    return;
  }
  const zr::WindowHandle bar = zr::GetDlgItem(page, trackbar);
  // After SyncText has written the box, the values agree here and the exchange stops.
  if (value != static_cast<int>(zr::SendMessage(bar, zr::TBM_GETPOS, 0, 0))) {
    // TBM_SETPOS moves the thumb without notifying the parent, so the command below has to be made
    // by hand.
    zr::SendMessage(bar, zr::TBM_SETPOS, 1, value);
    // Notification 1 makes OnCommand tell the owner, and the handle in lParam makes it sync the
    // box. Posting delays this until the current notification has been handled.
    zr::PostMessage(page, zr::WM_COMMAND, zr::MakeLong(trackbar, 1), static_cast<zr::LParam>(bar));
  }
}

struct PageTexts {
  std::span<const ControlLabel> labels;
  std::span<const ControlLabel> tooltips;
};

// An id counts only together with its page: 1008 occurs in both the basic and the imaging
// tooltips.
constexpr ControlLabel kBasicLabels[] = {{1048, 130}, {1049, 168}, {1149, 102}, {1050, 173}, {1051, 131}};
constexpr ControlLabel kBasicTips[] = {{1009, kNotOfferedTooltip}, {1008, kNotOfferedTooltip},
                                       {1007, kNotOfferedTooltip}, {1002, kNotOfferedTooltip}};
constexpr ControlLabel kImagingLabels[] = {{1052, 134}, {1053, 135}, {1054, 139}, {1055, 171}, {1056, 133}, {1039, 182}};
constexpr ControlLabel kImagingTips[] = {{1030, 282}, {1045, 283}, {1017, kNotOfferedTooltip},
                                         {1018, kNotOfferedTooltip}, {1008, kNotOfferedTooltip},
                                         {1004, kNotOfferedTooltip}, {1003, kNotOfferedTooltip}};
constexpr ControlLabel kAdvancedLabels[] = {{1025, 172}, {1026, 219}};
constexpr ControlLabel kAdvancedTips[] = {{1025, 286}, {1026, 288}, {1004, kNotOfferedTooltip},
                                          {1005, kNotOfferedTooltip}};

PageTexts TextsOf(SettingsPage::Kind kind) {
  switch (kind) {
    case SettingsPage::Kind::kBasic: return {kBasicLabels, kBasicTips};
    case SettingsPage::Kind::kImaging: return {kImagingLabels, kImagingTips};
    // kAdvanced lands here, and so would a kind added later.
    default: return {kAdvancedLabels, kAdvancedTips};
  }
}

}  // namespace

void PickOrientation(zr::WindowHandle page, uint32_t picture_id) { Pick(page, picture_id, kOrientationPictures); }

void PickColorMode(zr::WindowHandle page, uint32_t picture_id) { Pick(page, picture_id, kColorPictures); }

void OnAutoExposureClicked(zr::WindowHandle page, zr::WindowHandle owner) {
  if (zr::IsDlgButtonChecked(page, ids::kAutoExposureCheck) == zr::BST_CHECKED) {
    zr::SetDlgItemText(page, ids::kExposureBox, u"");
    EnableControl(page, ids::kExposureBox, false);
    EnableControl(page, ids::kExposureTrackbar, false);
    return;
  }
  // With the marker showing, the box and trackbar keep their present state and the owner gets no
  // level.
  if (ControlVisible(page, ids::kExposureMarker)) {
    return;
  }
  EnableControl(page, ids::kExposureBox, true);
  EnableControl(page, ids::kExposureTrackbar, true);
  // Refills the box from the trackbar, for example "-1"; if that differs from what the box held,
  // the owner is told.
  SyncExposureText(page, owner);
}

void SyncExposureText(zr::WindowHandle page, zr::WindowHandle owner) {
  SyncText(page, owner, ids::kExposureTrackbar, ids::kExposureBox);
}

void SyncContrastText(zr::WindowHandle page, zr::WindowHandle owner) {
  SyncText(page, owner, ids::kContrastTrackbar, ids::kContrastBox);
}

void SyncExposureFromText(zr::WindowHandle page, zr::WindowHandle owner) {
  SyncFromText(page, owner, ids::kExposureBox, ids::kExposureTrackbar);
}

void SyncContrastFromText(zr::WindowHandle page, zr::WindowHandle owner) {
  SyncFromText(page, owner, ids::kContrastBox, ids::kContrastTrackbar);
}

void PaintPageFrame(zr::WindowHandle page) {
  zr::PaintStruct paint;
  // BeginPaint also clears the pending update region; without it WM_PAINT would keep coming.
  const zr::DcHandle dc = zr::BeginPaint(page, &paint);
  if (dc != 0) {
    zr::Rect client;
    zr::GetClientRect(page, &client);
    const zr::GdiObject outer = zr::CreateSolidBrush(zr::Rgb(190, 190, 190));
    const zr::GdiObject inner = zr::CreateSolidBrush(zr::Rgb(153, 153, 153));
    zr::FrameRect(dc, client, outer);
    // One pixel further in on each side: a client area of 200 by 100 gets this line between 1,1
    // and 199,99.
    zr::FrameRect(dc, zr::Rect{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1}, inner);
    // These brushes were created here and would leak with each repaint; the stock brush in Handle
    // needs no such call.
    zr::DeleteObject(outer);
    zr::DeleteObject(inner);
  }
  zr::EndPaint(page, &paint);
}

std::function<int64_t(zr::WindowHandle, uint32_t, zr::WParam, zr::LParam)> SettingsPage::Procedure() {
  // The lambda holds a bare `this`, so the page object must outlive its window.
  return [this](zr::WindowHandle page, uint32_t message, zr::WParam wparam, zr::LParam lparam) {
    return Handle(page, message, wparam, lparam);
  };
}

zr::WindowHandle SettingsPage::Create(zr::WindowHandle owner, uint32_t template_id) {
  // Set before creation, because WM_INITDIALOG arrives while CreateDialogParam is still running.
  set_owner(owner);
  return zr::CreateDialogParam(module_, template_id, owner, Procedure(), 0);
}

// The qualified name reaches the free function; a plain LoadTexts would find this member instead.
void SettingsPage::LoadTexts() { oramektwain::LoadTexts(module_, window(), TextsOf(kind_).labels); }

int64_t SettingsPage::OnInitDialog(uint32_t, zr::WParam, zr::LParam) {
  zr::ShowWindow(window(), kind_ == Kind::kBasic ? zr::SW_SHOW : zr::SW_HIDE);
  LoadTexts();
  for (const ControlLabel& tip : TextsOf(kind_).tooltips) {
    AddToolTip(module_, window(), tip.control_id, LoadUiString(module_, tip.string_id));
  }
  // 1 lets the dialog manager set the initial keyboard focus.
  return 1;
}

int64_t SettingsPage::OnCommand(zr::WParam wparam, zr::LParam lparam) {
  const zr::WindowHandle page = window();
  const zr::WindowHandle owner_window = owner();
  const uint32_t id = zr::LowWord(wparam);
  const uint32_t notification = zr::HighWord(wparam);
  switch (kind_) {
    case Kind::kBasic:
      // Notifications 0 and 1 are both reported, but only 0, a click, can pick a picture. The
      // radio is checked before the owner is told, so the owner finds the new state.
      if (notification == 0) {
        PickOrientation(page, id);
      } else if (notification != 1) {
        return 0;
      }
      zr::SendMessage(owner_window, msg::kSettingChanged, wparam, 0);
      return 1;
    case Kind::kImaging: {
      // A value box syncs on each of its notifications but EN_UPDATE: that one always comes just
      // before EN_CHANGE for the same text, and a second sync would read the box's own correction.
      if (notification != zr::EN_UPDATE) {
        if (id == ids::kExposureBox) {
          SyncExposureFromText(page, owner_window);
        } else if (id == ids::kContrastBox) {
          SyncContrastFromText(page, owner_window);
        }
      }
      if (notification == 0) {
        if (id == ids::kAutoExposureCheck) {
          OnAutoExposureClicked(page, owner_window);
        } else {
          PickColorMode(page, id);
        }
        zr::SendMessage(owner_window, msg::kSettingChanged, wparam, 0);
      } else if (notification == 1) {
        zr::SendMessage(owner_window, msg::kSettingChanged, wparam, 0);
      }
      // For a control's command lParam is its window handle, otherwise 0; the test against 0 keeps
      // a missing trackbar from matching. The command posted by SyncFromText comes through here.
      const zr::WindowHandle from = static_cast<zr::WindowHandle>(lparam);
      if (from != 0 && from == zr::GetDlgItem(page, ids::kExposureTrackbar)) {
        SyncExposureText(page, owner_window);
      } else if (from != 0 && from == zr::GetDlgItem(page, ids::kContrastTrackbar)) {
        SyncContrastText(page, owner_window);
      }
      return 0;
    }
    case Kind::kAdvanced:
      if (notification != 0) {
        return 0;
      }
      zr::SendMessage(owner_window, msg::kSettingChanged, wparam, 0);
      return 1;
  }
  return 0;
}

int64_t SettingsPage::Handle(zr::WindowHandle page, uint32_t message, zr::WParam wparam, zr::LParam lparam) {
  // An exception must not travel out through the window system's callback, so it ends as 0, the
  // answer for an unhandled message.
  try {
    switch (message) {
      case zr::WM_INITDIALOG:
        // Stored first, because OnInitDialog and LoadTexts work on window().
        set_window(page);
        if (owner() == 0) {
          set_owner(zr::GetParent(page));
        }
        return OnInitDialog(0, wparam, lparam);
      case zr::WM_PAINT:
        PaintPageFrame(page);
        return 0;
      case zr::WM_ERASEBKGND: {
        zr::Rect client;
        zr::GetClientRect(page, &client);
        zr::FillRect(static_cast<zr::DcHandle>(wparam), client, zr::GetStockObject(zr::kWhiteBrush));
        // 1 says the background is done, so the default erase does not paint over the white.
        return 1;
      }
      case zr::WM_CTLCOLORSTATIC:
        zr::SetBkMode(static_cast<zr::DcHandle>(wparam), zr::kTransparent);
        return static_cast<int64_t>(zr::GetStockObject(zr::kWhiteBrush));
      case zr::WM_COMMAND:
        return OnCommand(wparam, lparam);
      case zr::WM_HSCROLL:
        // The position is read from the trackbar and not from wParam, so dragging and key steps
        // take the same path.
        if (kind_ == Kind::kImaging) {
          const zr::WindowHandle from = static_cast<zr::WindowHandle>(lparam);
          if (from == zr::GetDlgItem(page, ids::kExposureTrackbar)) {
            SyncExposureText(page, owner());
          } else if (from == zr::GetDlgItem(page, ids::kContrastTrackbar)) {
            SyncContrastText(page, owner());
          }
        }
        return 0;
      default:
        return 0;
    }
  } catch (...) {
    return 0;
  }
}

}  // namespace oramektwain
