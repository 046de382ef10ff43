/*
 * Builds real dialog windows for tests from short lists of control ids, classes and styles. A
 * single helper turns each list into an in-memory template, with the controls stacked in one
 * column, and creates the dialog from it. The owner window is created first because the four page
 * windows take its handle, and the destructor destroys it last.
 */
#include "scanui/ui/tests/binder_pages.h"

#include <string>

#include "platform/controls/control_messages.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/window/window_manager.h"

namespace oramektwain::testing {
namespace {

constexpr uint32_t kCombo = 0x3;  // a drop-down list
constexpr uint32_t kOff = zr::WS_DISABLED;

// `style` holds just what is special to the control; Make adds the child and visible bits.
struct Item {
  uint32_t id;
  const char16_t* class_name;
  uint32_t style;
};

zr::WindowHandle Make(zr::WindowHandle owner, const std::vector<Item>& items, PageProcedure procedure = {}) {
  zr::DialogTemplate dialog;
  dialog.style = zr::WS_POPUP;
  dialog.cx = 300;
  dialog.cy = 200;
  int16_t y = 0;
  for (const Item& item : items) {
    zr::DialogItemTemplate control;
    control.id = item.id;
    control.class_name = item.class_name;
    control.style = zr::WS_CHILD | zr::WS_VISIBLE | item.style;
    control.x = 2;
    control.y = y;
    control.cx = 80;
    control.cy = 10;
    // Controls are 10 high and 11 apart, so they sit at 0, 11, 22 and so on without overlapping.
    y = static_cast<int16_t>(y + 11);
    dialog.controls.push_back(control);
  }
  // An empty std::function would throw when called, so it is replaced by one that answers 0.
  if (!procedure) {
    procedure = [](zr::WindowHandle, uint32_t, zr::WParam, zr::LParam) -> int64_t { return 0; };
  }
  return zr::CreateDialogIndirectParam(dialog, owner, procedure, 0);
}

std::vector<Item> Markers(std::initializer_list<uint32_t> ids) {
  std::vector<Item> items;
  for (uint32_t id : ids) items.push_back({id, zr::kStaticClass, 0});
  return items;
}

std::vector<Item> Join(std::vector<Item> a, const std::vector<Item>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TestPages::~TestPages() {
  // Destroying an owner also destroys the windows it owns, so the pages go first while their
  // handles are still valid. A zero handle means that the window was not made.
  for (zr::WindowHandle window : {profile, advanced, imaging, basic, owner}) {
    if (window != 0) zr::DestroyWindow(window);
  }
}

void MakeTestPages(TestPages* pages, const PageProcedures& procedures) {
  pages->owner = Make(0, {{1058, zr::kButtonClass, zr::BS_PUSHBUTTON}}, procedures.owner);
  const uint32_t radio = zr::BS_AUTORADIOBUTTON | kOff;
  const uint32_t picture = zr::SS_BITMAP | zr::SS_NOTIFY | kOff;
  pages->basic = Make(pages->owner, Join({
      {1031, zr::kComboBoxClass, kCombo | kOff}, {1032, zr::kComboBoxClass, kCombo | kOff},
      {1046, zr::kComboBoxClass, kCombo | kOff}, {1044, zr::kComboBoxClass, kCombo | kOff},
      {1024, zr::kButtonClass, radio}, {1037, zr::kButtonClass, radio}, {1038, zr::kButtonClass, radio},
      {1029, zr::kButtonClass, radio}, {1033, zr::kStaticClass, picture}, {1034, zr::kStaticClass, picture},
      {1035, zr::kStaticClass, picture}, {1036, zr::kStaticClass, picture},
  }, Markers({1009, 1008, 1007, 1002})), procedures.basic);
  pages->imaging = Make(pages->owner, Join({
      {1022, zr::kComboBoxClass, kCombo | kOff}, {1023, zr::kComboBoxClass, kCombo | kOff},
      {1039, zr::kButtonClass, zr::BS_AUTOCHECKBOX | kOff}, {1030, zr::kTrackbarClass, kOff},
      {1047, zr::kEditClass, kOff}, {1045, zr::kTrackbarClass, kOff}, {1048, zr::kEditClass, kOff},
      {1041, zr::kButtonClass, radio}, {1027, zr::kButtonClass, radio}, {1028, zr::kButtonClass, radio},
      {1040, zr::kStaticClass, picture}, {1042, zr::kStaticClass, picture}, {1043, zr::kStaticClass, picture},
  }, Markers({1017, 1018, 1008, 1004, 1003})), procedures.imaging);
  pages->advanced = Make(pages->owner, Join({
      {1025, zr::kButtonClass, zr::BS_AUTOCHECKBOX | kOff}, {1026, zr::kButtonClass, zr::BS_AUTO3STATE | kOff},
  }, Markers({1004, 1005})), procedures.advanced);
  // The one profile window carries markers that are split over several windows above, so 1008,
  // present on both the basic and the imaging page, appears once here.
  std::vector<Item> profile = Markers({1009, 1008, 1007, 1002, 1017, 1018, 1004, 1003});
  for (uint32_t id : {1031u, 1032u, 1046u, 1044u, 1109u, 1022u, 1023u, 1112u, 1113u, 1114u, 1128u, 1130u}) {
    profile.push_back({id, zr::kComboBoxClass, kCombo | kOff});
  }
  // The edits start enabled, unlike the lists before them.
  profile.push_back({1099, zr::kEditClass, 0});
  profile.push_back({1102, zr::kEditClass, 0});
  pages->profile = Make(pages->owner, profile);
}

}  // namespace oramektwain::testing
