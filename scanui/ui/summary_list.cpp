/*
 * Turns a profile entry into display text in a two-column list view and colours the rows whose
 * value has just changed. Columns and labelled rows have to be inserted first, because values are
 * written only into existing rows. The list itself keeps the text last shown: an update compares
 * new text with it, records the result in the caller's flags and repaints, and the custom drawing
 * reads those flags. The profiles list shares the text helper, and the notification readers at the
 * end turn raw message parameters into plain values.
 */
#include "scanui/ui/summary_list.h"

#include "platform/controls/custom_draw.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/profile_base.h"
#include "scanui/ui/setting_labels.h"

namespace oramektwain {
namespace {

constexpr uint32_t kHeadingStrings[] = {174, 175};
// Label string per row; headings 2, 8, 14.
constexpr uint32_t kRowStrings[kSummaryRows] = {154, 155, 127, 130, 168, 131, 173, 102, 128,
                                                133, 134, 135, 139, 171, 129, 172, 219};
constexpr int kHeadingWeight = 600;
constexpr int kHeadingHeight = 16;
constexpr uint32_t kClearTypeQuality = 5;
constexpr zr::ColorRef kChangedColor = zr::Rgb(0, 153, 255);
constexpr size_t kMaxValue = 255;

// The copy gives the item a writable buffer that lives until SendMessage returns. The row must
// already exist, since this message changes an item and does not add one.
void SetText(zr::WindowHandle list, int row, int column, const std::u16string& text) {
  std::u16string copy = text;
  zr::ListViewItem item;
  item.mask = zr::LVIF_TEXT;
  item.item = row;
  item.sub_item = column;
  item.text = copy.data();
  zr::SendMessage(list, zr::LVM_SETITEMTEXTW, static_cast<zr::WParam>(row), reinterpret_cast<zr::LParam>(&item));
}

std::u16string OnOff(zr::ResourceModule module, int32_t code) { return CodeText(module, OnOffLabels(), code); }

}  // namespace

bool IsSummaryHeading(int row) { return row == 2 || row == 8 || row == 14; }

std::array<std::u16string, kSummaryRows> SummaryLabels(zr::ResourceModule module) {
  std::array<std::u16string, kSummaryRows> labels;
  for (int row = 0; row < kSummaryRows; ++row) {
    const std::u16string text = LoadUiString(module, kRowStrings[row]);
    // Rows 0 and 1 stand flush left, headings get a small indent and the settings under them a
    // wider one.
    labels[row] = row < 2 ? text : (IsSummaryHeading(row) ? u"   " : u"         ") + text;
  }
  return labels;
}

// Each index must agree with the label order in kRowStrings: row 9, for example, pairs string 133
// with the colour mode. Rows 2, 8 and 14 are never assigned and so stay empty.
std::array<std::u16string, kSummaryRows> SummaryValues(zr::ResourceModule module, const ProfileEntry& entry,
                                                       int32_t option) {
  std::array<std::u16string, kSummaryRows> values;
  const std::u16string_view name = FieldText(entry.name);
  values[0] = name == kDefaultProfileName ? LoadUiString(module, kDefaultProfileString) : std::u16string(name);
  values[1] = FieldText(entry.detail);
  values[3] = OriginalSizeLabel(module, entry.original_size);
  values[4] = DuplexLabel(module, entry.duplex);
  values[5] = OrientationLabel(module, entry.original_orientation);
  values[6] = SendingSizeLabel(module, entry.sending_size);
  values[7] = OptionLabel(module, option);
  values[9] = CodeText(module, ColorModeLabels(), entry.color_selection);
  values[10] = ResolutionLabel(module, entry.resolution);
  values[11] = ImageQualityLabel(module, entry.original_image);
  values[12] = ExposureLabel(module, entry.exposure_level);
  values[13] = ContrastLabel(module, entry.contrast);
  values[15] = OnOff(module, entry.reverse_image);
  values[16] = OnOff(module, entry.prevent_bleed_through);
  return values;
}

bool InsertSummaryColumns(zr::ResourceModule module, zr::WindowHandle list) {
  zr::Rect client;
  zr::GetClientRect(list, &client);
  bool inserted = true;
  for (int column = 0; column < 2; ++column) {
    std::u16string text = LoadUiString(module, kHeadingStrings[column]);
    zr::ListViewColumn column_info;
    column_info.mask = zr::LVCF_FMT | zr::LVCF_WIDTH | zr::LVCF_TEXT | zr::LVCF_SUBITEM;
    column_info.format = zr::LVCFMT_LEFT;
    // Multiplying before dividing keeps the integer result: a client width of 500 gives 240 per
    // column, where 48 / 100 on its own would be 0.
    column_info.cx = client.width() * 48 / 100;
    column_info.text = text.data();
    column_info.sub_item = column;
    // The message comes before `inserted` in the condition, so the second column is still tried
    // after a failure, and a later success cannot hide it.
    inserted = zr::SendMessage(list, zr::LVM_INSERTCOLUMNW, static_cast<zr::WParam>(column),
                               reinterpret_cast<zr::LParam>(&column_info)) >= 0 &&
               inserted;
  }
  return inserted;
}

void InsertSummaryRows(zr::ResourceModule module, zr::WindowHandle list) {
  // Clearing first lets this be called again without doubling the rows; ascending insertion then
  // puts each label at its own index.
  zr::SendMessage(list, zr::LVM_DELETEALLITEMS, 0, 0);
  const std::array<std::u16string, kSummaryRows> labels = SummaryLabels(module);
  for (int row = 0; row < kSummaryRows; ++row) {
    std::u16string text = labels[row];
    zr::ListViewItem item;
    item.mask = zr::LVIF_TEXT;
    item.item = row;
    item.text = text.data();
    zr::SendMessage(list, zr::LVM_INSERTITEMW, 0, reinterpret_cast<zr::LParam>(&item));
  }
}

void FillSummaryValues(zr::ResourceModule module, zr::WindowHandle list, const ProfileEntry& entry, int32_t option) {
  const std::array<std::u16string, kSummaryRows> values = SummaryValues(module, entry, option);
  for (int row = 0; row < kSummaryRows; ++row) {
    if (!IsSummaryHeading(row)) {
      SetText(list, row, 1, values[row]);
    }
  }
}

std::u16string SummaryValue(zr::WindowHandle list, int row) {
  char16_t buffer[kMaxValue + 1] = {};
  zr::ListViewItem item;
  item.sub_item = 1;
  item.text = buffer;
  // The size counts the terminator: 256 elements for at most 255 characters.
  item.text_max = static_cast<int32_t>(kMaxValue + 1);
  zr::SendMessage(list, zr::LVM_GETITEMTEXTW, static_cast<zr::WParam>(row), reinterpret_cast<zr::LParam>(&item));
  return std::u16string(FieldText(buffer, kMaxValue));
}

// The old text has to be read before SetText replaces it, as the list is the only record of it.
// The flag is written either way, so setting the same text again turns a 1 back to 0.
void SetSummaryValue(zr::WindowHandle list, int row, const std::u16string& text, int32_t* changed) {
  *changed = SummaryValue(list, row) != text ? 1 : 0;
  SetText(list, row, 1, text);
  zr::SendMessage(list, zr::LVM_REDRAWITEMS, static_cast<zr::WParam>(row), row);
}

void UpdateSummaryValues(zr::ResourceModule module, zr::WindowHandle list, const ProfileEntry& entry, int32_t option,
                         SummaryFlags* changed) {
  // The heading rows are skipped below, so this is what sets their flags to 0.
  changed->fill(0);
  const std::array<std::u16string, kSummaryRows> values = SummaryValues(module, entry, option);
  for (int row = 0; row < kSummaryRows; ++row) {
    if (!IsSummaryHeading(row)) {
      SetSummaryValue(list, row, values[row], &(*changed)[row]);
    }
  }
}

// Only the heading font is owned here; `previous` belongs to the device context it came from.
SummaryFonts::~SummaryFonts() {
  if (heading != 0) {
    zr::DeleteObject(heading);
  }
}

// Each answer decides which stages follow: the list stage asks for item calls, the item stage for
// subitem calls, and headings also for a call after painting. A null `changed` leaves the colours
// alone; `fonts` must persist from one call to the next.
int64_t DrawSummaryItem(zr::LParam notify, const SummaryFlags* changed, SummaryFonts* fonts) {
  auto* draw = reinterpret_cast<zr::NmListViewCustomDraw*>(notify);
  if (draw == nullptr) {
    return zr::CDRF_DODEFAULT;
  }
  const uint32_t stage = draw->base.draw_stage;
  const int row = static_cast<int>(draw->base.item_spec);
  if (stage == zr::CDDS_PREPAINT) {
    return zr::CDRF_NOTIFYITEMDRAW;
  }
  if (stage == zr::CDDS_ITEMPREPAINT) {
    if (IsSummaryHeading(row)) {
      // Made on the first heading and kept for later paints, so repainting does not create a font
      // each time.
      if (fonts->heading == 0) {
        fonts->heading = zr::CreateFontW(kHeadingHeight, 0, 0, 0, kHeadingWeight, 0, 0, 0, 1, 0, 0, kClearTypeQuality, 0,
                                         u"DejaVu Sans");
      }
      fonts->previous = zr::SelectObject(draw->base.dc, fonts->heading);
      // The post-paint request is essential: that stage puts the old font back, so that later rows
      // are not drawn in the heading font.
      return zr::CDRF_NEWFONT | zr::CDRF_NOTIFYSUBITEMDRAW | zr::CDRF_NOTIFYPOSTPAINT;
    }
    return zr::CDRF_NOTIFYSUBITEMDRAW;
  }
  if (stage == zr::CDDS_ITEMPOSTPAINT) {
    if (fonts->previous != 0) {
      zr::SelectObject(draw->base.dc, fonts->previous);
      fonts->previous = 0;
    }
    return zr::CDRF_DODEFAULT;
  }
  // The subitem stage is the item stage with an extra bit, so it needs its own exact comparison.
  // The row check guards the array index, and unchanged rows are set to black explicitly so that
  // blue cannot carry over.
  if (stage == (zr::CDDS_ITEMPREPAINT | zr::CDDS_SUBITEM)) {
    if (changed != nullptr && row >= 0 && row < kSummaryRows) {
      draw->text_color = (*changed)[row] == 1 ? kChangedColor : zr::Rgb(0, 0, 0);
    }
    return zr::CDRF_NEWFONT;
  }
  return zr::CDRF_DODEFAULT;
}

void SetListColors(zr::WindowHandle list) {
  // The area behind text has its own colour setting; with just one of the two set, text cells
  // could differ from the rest of the list.
  zr::SendMessage(list, zr::LVM_SETBKCOLOR, 0, zr::Rgb(239, 237, 237));
  zr::SendMessage(list, zr::LVM_SETTEXTBKCOLOR, 0, zr::Rgb(239, 237, 237));
}

void InsertProfileColumns(zr::ResourceModule module, zr::WindowHandle list) {
  zr::Rect client;
  zr::GetClientRect(list, &client);
  const struct {
    uint32_t string_id;
    int percent;
  } columns[] = {{154, 40}, {155, 60}};
  for (int column = 0; column < 2; ++column) {
    std::u16string text = LoadUiString(module, columns[column].string_id);
    zr::ListViewColumn column_info;
    column_info.mask = zr::LVCF_FMT | zr::LVCF_WIDTH | zr::LVCF_TEXT | zr::LVCF_SUBITEM;
    column_info.cx = client.width() * columns[column].percent / 100;
    column_info.text = text.data();
    column_info.sub_item = column;
    zr::SendMessage(list, zr::LVM_INSERTCOLUMNW, static_cast<zr::WParam>(column), reinterpret_cast<zr::LParam>(&column_info));
  }
}

// Row n shows shown[n], so a row number read from the list indexes the same vector while both stay
// in step. `selected` gets no range check and has to be a row of `shown`.
void FillProfileRows(zr::ResourceModule module, zr::WindowHandle list, const std::vector<ProfileEntry>& shown,
                     int32_t selected) {
  zr::SendMessage(list, zr::LVM_DELETEALLITEMS, 0, 0);
  for (size_t row = 0; row < shown.size(); ++row) {
    const std::u16string_view name = FieldText(shown[row].name);
    std::u16string text = name == kDefaultProfileName ? LoadUiString(module, kDefaultProfileString) : std::u16string(name);
    zr::ListViewItem item;
    item.mask = zr::LVIF_TEXT;
    item.item = static_cast<int32_t>(row);
    item.text = text.data();
    zr::SendMessage(list, zr::LVM_INSERTITEMW, 0, reinterpret_cast<zr::LParam>(&item));
    SetText(list, static_cast<int>(row), 1, std::u16string(FieldText(shown[row].detail)));
  }
  zr::ListViewItem state;
  state.mask = zr::LVIF_STATE;
  state.state = zr::LVIS_SELECTED | zr::LVIS_FOCUSED;
  state.state_mask = zr::LVIS_SELECTED | zr::LVIS_FOCUSED;
  zr::SendMessage(list, zr::LVM_SETITEMSTATE, static_cast<zr::WParam>(selected), reinterpret_cast<zr::LParam>(&state));
  // The first argument is the mask, so the other extended styles stay as they are.
  zr::SendMessage(list, zr::LVM_SETEXTENDEDLISTVIEWSTYLE, zr::LVS_EX_FULLROWSELECT, zr::LVS_EX_FULLROWSELECT);
}

int32_t FirstSelectedRow(zr::WindowHandle list) {
  // Starting from -1 means before the first row, so row 0 is considered too.
  return static_cast<int32_t>(
      zr::SendMessage(list, zr::LVM_GETNEXTITEM, static_cast<zr::WParam>(-1), zr::LVNI_SELECTED));
}

// Rows below move up by one: after deleting row 2, the former row 3 answers to 2, so row numbers
// kept elsewhere go stale.
void DeleteRow(zr::WindowHandle list, int32_t row) {
  zr::SendMessage(list, zr::LVM_DELETEITEM, static_cast<zr::WParam>(row), 0);
}

bool ReadRowChange(zr::LParam notify, RowChange* change) {
  const auto* header = reinterpret_cast<const zr::NmListView*>(notify);
  // The code is checked before the item fields are read, because other notifications can carry a
  // different structure behind the same header. On false, `change` is left untouched.
  if (header == nullptr ||
      (header->header.code != zr::LVN_ITEMCHANGING && header->header.code != zr::LVN_ITEMCHANGED)) {
    return false;
  }
  change->code = header->header.code;
  change->row = header->item;
  change->selected = (header->new_state & zr::LVIS_SELECTED) != 0;
  return true;
}

uint32_t NotifyCode(zr::LParam notify) {
  const auto* header = reinterpret_cast<const zr::NotifyHeader*>(notify);
  return header == nullptr ? 0 : header->code;
}

uint64_t NotifyControl(zr::LParam notify) {
  const auto* header = reinterpret_cast<const zr::NotifyHeader*>(notify);
  return header == nullptr ? 0 : header->id;
}

}  // namespace oramektwain
