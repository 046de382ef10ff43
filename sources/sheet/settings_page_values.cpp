// What the page shows: its lists, the visibility of its groups, and the values it loads from and
// saves to the session.
#include <array>
#include <initializer_list>
#include <span>

#include "platform/controls/control_messages.h"
#include "platform/dialog/common_dialogs.h"
#include "platform/text/text.h"
#include "sources/sheet/settings_page.h"
#include "sources/sheet/sheet_resources.h"
#include "sources/store/sessions.h"

namespace zr::sources {
namespace {

constexpr int32_t kSettingSavePath = 1;
constexpr int32_t kSettingFileFormat = 2;
constexpr int32_t kSettingOutputName = 3;
constexpr int32_t kSettingJpegQuality = 4;
constexpr int32_t kSettingClrMode = 8;
constexpr int32_t kSettingSeparate = 16;
constexpr int32_t kSettingQStage = 17;
constexpr int32_t kSettingPdfa1 = 19;

// In this colour mode the JPEG item is taken out of the format list and the quality controls are
// hidden.
constexpr int32_t kNoJpegColourMode = 1;
constexpr int32_t kDefaultColourMode = 3;
constexpr size_t kTextUnits = 260;  // texts go to and from the store in 520 bytes
constexpr uint32_t CB_SETDROPPEDWIDTH = 0x0160;

// One list entry: the resource string it shows and the number kept with it as item data, which is
// what the store holds for the setting.
struct ListItem {
  uint32_t string_id;
  int32_t data;
};
// Position and data agree only while the list is whole. Once the JPEG item is deleted, any items
// after it move up, so code must go by item data and not by index.
constexpr ListItem kFormatItems[] = {{6001, 0}, {6002, 1}, {6003, 2}, {6005, 3},
                                     {6004, 4}, {6006, 5}, {6007, 6}};
constexpr ListItem kStageItems[] = {{6008, 0}, {6009, 1}, {6010, 2}};
constexpr ListItem kPdfaItems[] = {{6011, 0}, {6012, 1}, {6013, 2}};
constexpr uint32_t kStringPdf = 6004;
constexpr uint32_t kStringTiff = 6005;
constexpr uint32_t kStringCompactG4 = 6006;
constexpr uint32_t kStringCompactJbig2 = 6007;

constexpr uint32_t kQualityControls[] = {kQualityEdit, kQualityLabel, kQualityUpDown};

struct ListSetting {
  uint32_t list;
  int32_t setting;
};
// Ties each list to its setting, so that loading and saving run over the same pairs.
constexpr ListSetting kListSettings[] = {
    {kFormatList, kSettingFileFormat}, {kStageList, kSettingQStage}, {kPdfaList, kSettingPdfa1}};

// Clears the list first, so it can be filled again later; that also drops the selection, which the
// caller has to restore.
void FillList(WindowHandle page, uint32_t list, std::span<const ListItem> items) {
  SendDlgItemMessage(page, list, CB_RESETCONTENT, 0, 0);
  for (const ListItem& item : items) {
    const std::u16string text = SheetString(item.string_id);
    const LResult index =
        SendDlgItemMessage(page, list, CB_ADDSTRING, 0, reinterpret_cast<LParam>(text.c_str()));
    // The data goes to the index the control returned, which need not be the loop position if the
    // list sorts itself. A negative index means the item was not added.
    if (index >= 0)
      SendDlgItemMessage(page, list, CB_SETITEMDATA, static_cast<WParam>(index), item.data);
  }
}

void FillFormats(WindowHandle page) {
  FillList(page, kFormatList, kFormatItems);
}

int64_t ItemCount(WindowHandle page, uint32_t list) {
  return SendDlgItemMessage(page, list, CB_GETCOUNT, 0, 0);
}

std::u16string ItemText(WindowHandle page, uint32_t list, int64_t index) {
  const LResult length = SendDlgItemMessage(page, list, CB_GETLBTEXTLEN, static_cast<WParam>(index), 0);
  if (length <= 0)
    return {};
  // The reported length leaves out the terminator that CB_GETLBTEXT writes, so the buffer is one
  // unit longer and is then cut at the terminator.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendDlgItemMessage(page, list, CB_GETLBTEXT, static_cast<WParam>(index),
                     reinterpret_cast<LParam>(text.data()));
  text.resize(BoundedLength(text.data(), text.size()));
  return text;
}

// Lists are selected by item data.
bool SelectByData(WindowHandle page, uint32_t list, int32_t data) {
  const int64_t count = ItemCount(page, list);
  for (int64_t i = 0; i < count; ++i) {
    if (SendDlgItemMessage(page, list, CB_GETITEMDATA, static_cast<WParam>(i), 0) == data) {
      SendDlgItemMessage(page, list, CB_SETCURSEL, static_cast<WParam>(i), 0);
      return true;
    }
  }
  return false;
}

// The first item whose text begins with `prefix`, letter case ignored; -1 when none does.
int64_t FindItemStartingWith(WindowHandle page, uint32_t list, std::u16string_view prefix) {
  // Both sides are put in upper case before comparing. An empty prefix matches the first item of a
  // list that has any.
  const std::u16string wanted = ToUpper(prefix);
  const int64_t count = ItemCount(page, list);
  for (int64_t i = 0; i < count; ++i) {
    if (ToUpper(ItemText(page, list, i)).starts_with(wanted))
      return i;
  }
  return -1;
}

// Does nothing when the item is already gone, so it may be called repeatedly.
void RemoveJpegItem(WindowHandle page) {
  const int64_t jpeg = FindItemStartingWith(page, kFormatList, u"JPEG");
  if (jpeg >= 0)
    SendDlgItemMessage(page, kFormatList, CB_DELETESTRING, static_cast<WParam>(jpeg), 0);
}

void ShowQualityControls(WindowHandle page, bool show) {
  for (uint32_t id : kQualityControls)
    ShowControl(page, id, show);
}

// Compares with fixed text, letter case included, so the list's strings must read exactly like
// this for the quality controls to appear. IsOneOfStrings compares with the resource strings
// instead.
bool TakesQuality(std::u16string_view format) {
  return format == u"JPEG" || format == u"TIFF" || format == u"PDF";
}

bool IsOneOfStrings(std::u16string_view text, std::initializer_list<uint32_t> ids) {
  for (uint32_t id : ids) {
    if (text == SheetString(id))
      return true;
  }
  return false;
}

// A refused read counts as mode 3, which keeps JPEG and the quality controls available.
int32_t ColourMode() {
  int32_t mode = kDefaultColourMode;
  return ReadPageInt(kSettingClrMode, &mode) ? mode : kDefaultColourMode;
}

// Which groups the selected file format shows.
void ApplyVisibilityRules(WindowHandle page, int32_t colour_mode) {
  const std::u16string format = SelectedText(page, kFormatList);
  ShowQualityControls(page, TakesQuality(format) && colour_mode != kNoJpegColourMode);
  ShowControl(page, kSeparateCheck,
              IsOneOfStrings(format, {kStringPdf, kStringTiff, kStringCompactG4, kStringCompactJbig2}));
  const bool stage = IsOneOfStrings(format, {kStringCompactG4, kStringCompactJbig2});
  ShowControl(page, kStageList, stage);
  ShowControl(page, kStageLabel, stage);
  ShowControl(page, kPdfaList, format == u"PDF");
  ShowControl(page, kPdfaLabel, format == u"PDF");
}

void ShowQualityValue(WindowHandle page) {
  int32_t quality = 0;
  // A refused read leaves the field as it is.
  if (ReadPageInt(kSettingJpegQuality, &quality))
    SetDlgItemInt(page, kQualityEdit, quality, true);
}

void ShowSeparateValue(WindowHandle page) {
  int32_t separate = 0;
  if (!ReadPageInt(kSettingSeparate, &separate))
    return;
  // Values other than 0 and 1 leave the box as it stands.
  if (separate == 1)
    CheckDlgButton(page, kSeparateCheck, BST_CHECKED);
  else if (separate == 0)
    CheckDlgButton(page, kSeparateCheck, BST_UNCHECKED);
}

void SaveText(WindowHandle page, uint32_t control, int32_t setting) {
  // A template without the control (the library's own has no destination folder) leaves the
  // stored value alone rather than blanking it.
  if (GetDlgItem(page, control) == 0)
    return;
  // The buffer starts zeroed and takes at most 259 units, so the last one remains a terminator
  // even for a longer text. All 520 bytes are handed over whatever the text's length.
  std::array<char16_t, kTextUnits> field{};
  const std::u16string text = GetDlgItemText(page, control);
  std::copy_n(text.begin(), std::min(text.size(), field.size() - 1), field.begin());
  SetSetting(Page().slot, setting, field.data(), static_cast<int32_t>(field.size() * sizeof(char16_t)));
}

void SaveInt(int32_t setting, int32_t value) {
  SetSetting(Page().slot, setting, &value, sizeof(value));
}

}  // namespace

bool ReadPageInt(int32_t setting, int32_t* value) {
  int32_t read = 0;
  // The caller's variable is written only on success, so a default set beforehand survives a
  // refusal.
  if (GetSetting(Page().slot, setting, &read, sizeof(read)) != 0)
    return false;
  *value = read;
  return true;
}

std::u16string ReadPageText(int32_t setting) {
  std::array<char16_t, kTextUnits> field{};
  if (GetSetting(Page().slot, setting, field.data(), static_cast<int32_t>(field.size() * sizeof(char16_t))) !=
      0)
    return {};
  // The search for the terminator stops at the buffer's end, so a value that fills all 260 units
  // is still read within bounds.
  return std::u16string(field.data(), BoundedLength(field.data(), field.size()));
}

std::u16string SelectedText(WindowHandle page, uint32_t list) {
  const LResult selected = SendDlgItemMessage(page, list, CB_GETCURSEL, 0, 0);
  // The control answers with a negative index when nothing is selected.
  return selected < 0 ? std::u16string() : ItemText(page, list, selected);
}

void InitSettingsPage(WindowHandle page) {
  // The lists must be filled before LoadPageValues, which selects by searching the items for the
  // stored data.
  FillFormats(page);
  SendDlgItemMessage(page, kFormatList, CB_SETDROPPEDWIDTH, 350, 0);
  FillList(page, kStageList, kStageItems);
  SendDlgItemMessage(page, kStageList, CB_SETDROPPEDWIDTH, 200, 0);
  FillList(page, kPdfaList, kPdfaItems);

  LoadPageValues(page);

  const std::pair<uint32_t, uint32_t> labels[] = {
      {kHeadingLabel, 7003},    {kBrowseButton, 7006},      {kFormatLabel, 7007},
      {kOutputNameLabel, 7015}, {kPreferencesButton, 7014}, {kQualityLabel, 7016},
      {kSeparateCheck, 7019},   {kStageLabel, 7020},        {kPdfaLabel, 7018}};
  for (const auto& [control, string_id] : labels)
    SetDlgItemText(page, control, SheetString(string_id));

  SendDlgItemMessage(page, kOutputNameEdit, EM_LIMITTEXT, 16, 0);
  // Three characters are just enough for the maximum, 100.
  SendDlgItemMessage(page, kQualityEdit, EM_LIMITTEXT, 3, 0);
  SendDlgItemMessage(page, kQualityUpDown, UDM_SETBUDDY, GetDlgItem(page, kQualityEdit), 0);
  // The low word carries the maximum and the high word the minimum, so the arguments are not
  // swapped: MakeLong(100, 1) is 0x00010064.
  SendDlgItemMessage(page, kQualityUpDown, UDM_SETRANGE, 0, MakeLong(kQualityMax, kQualityMin));

  // Each of these is decided again by ApplyVisibilityRules just below, so what finally shows
  // depends on the selected format and the colour mode.
  for (uint32_t id : {kQualityEdit, kQualityLabel, kQualityUpDown, kSeparateCheck, kStageLabel, kStageList,
                      kPdfaList, kPdfaLabel})
    ShowControl(page, id, false);
  ApplyVisibilityRules(page, ColourMode());
}

void LoadPageValues(WindowHandle page) {
  for (const ListSetting& item : kListSettings) {
    int32_t value = 0;
    // When the store refuses a read, the list keeps its selection and its dependent controls are
    // not updated.
    if (ReadPageInt(item.setting, &value)) {
      SelectByData(page, item.list, value);
      UpdatePageControls(page, item.list);
    }
  }
  // This comes after the selection loop because the stored format is looked up in the full list.
  if (ColourMode() == kNoJpegColourMode) {
    RemoveJpegItem(page);
    ShowQualityControls(page, false);
  }
  SetDlgItemText(page, kSavePathText, ReadPageText(kSettingSavePath));
  SetDlgItemText(page, kOutputNameEdit, ReadPageText(kSettingOutputName));
  ShowQualityValue(page);
  ShowSeparateValue(page);
}

void UpdatePageControls(WindowHandle page, uint32_t list) {
  // Only the format list decides which controls show; a change in the other two just marks the
  // page changed.
  if (list == kFormatList) {
    const std::u16string format = SelectedText(page, kFormatList);
    if (TakesQuality(format)) {
      // The value is read from the store again, so a change of format replaces a quality typed but
      // not yet saved. The separate check box below is treated the same way.
      ShowQualityValue(page);
      ShowQualityControls(page, ColourMode() != kNoJpegColourMode);
    } else {
      ShowQualityControls(page, false);
    }
    if (IsOneOfStrings(format, {kStringPdf, kStringTiff, kStringCompactG4, kStringCompactJbig2})) {
      ShowSeparateValue(page);
      ShowControl(page, kSeparateCheck, true);
      const bool stage = IsOneOfStrings(format, {kStringCompactG4, kStringCompactJbig2});
      ShowControl(page, kStageList, stage);
      ShowControl(page, kStageLabel, stage);
    } else {
      ShowControl(page, kSeparateCheck, false);
      ShowControl(page, kStageList, false);
      ShowControl(page, kStageLabel, false);
    }
    ShowControl(page, kPdfaList, format == u"PDF");
    ShowControl(page, kPdfaLabel, format == u"PDF");
  }
  MarkPageChanged(page);
}

// Writes each value whether or not its control is visible at the moment, so hidden controls save
// what they hold.
void SavePageValues(WindowHandle page) {
  for (const ListSetting& item : kListSettings) {
    const LResult selected = SendDlgItemMessage(page, item.list, CB_GETCURSEL, 0, 0);
    // A list without a selection leaves its stored setting untouched.
    if (selected >= 0)
      SaveInt(item.setting, static_cast<int32_t>(SendDlgItemMessage(page, item.list, CB_GETITEMDATA,
                                                                    static_cast<WParam>(selected), 0)));
  }
  SaveText(page, kSavePathText, kSettingSavePath);
  SaveText(page, kOutputNameEdit, kSettingOutputName);
  bool ok = false;
  const int64_t quality = GetDlgItemInt(page, kQualityEdit, &ok, false);
  // An empty or non-numeric field gives no number, and the stored quality is then kept.
  if (ok)
    SaveInt(kSettingJpegQuality, static_cast<int32_t>(quality));
  SaveInt(kSettingSeparate, IsDlgButtonChecked(page, kSeparateCheck) == BST_CHECKED ? 1 : 0);
}

// The driver's settings window may have changed the colour mode: JPEG comes and goes with it.
void RefreshForColourMode(WindowHandle page) {
  // Read before the list is altered, because both branches below need the old choice and removing
  // or refilling items loses it.
  const std::u16string format = SelectedText(page, kFormatList);
  int32_t mode = 0;
  if (ReadPageInt(kSettingClrMode, &mode)) {
    if (mode == kNoJpegColourMode) {
      RemoveJpegItem(page);
      if (format == u"JPEG") {
        // The selected JPEG item no longer exists, so the first remaining item takes its place.
        // Its data is stored at once, without waiting for SavePageValues, so that session and list
        // agree.
        SendDlgItemMessage(page, kFormatList, CB_SETCURSEL, 0, 0);
        SaveInt(kSettingFileFormat,
                static_cast<int32_t>(SendDlgItemMessage(page, kFormatList, CB_GETITEMDATA, 0, 0)));
        MarkPageChanged(page);
      }
      ShowQualityControls(page, false);
    } else {
      // Refilling brings JPEG back in its usual place but clears the selection, so the old format
      // is found again by its text. With no earlier selection the text is empty and matches item
      // 0.
      FillFormats(page);
      const int64_t match = FindItemStartingWith(page, kFormatList, format);
      if (match >= 0)
        SendDlgItemMessage(page, kFormatList, CB_SETCURSEL, static_cast<WParam>(match), 0);
      // This shows the controls whatever the format; the ApplyVisibilityRules call at the end
      // hides them again for formats without a quality.
      ShowQualityControls(page, true);
    }
  } else {
    // With the read refused, mode would still be 0 here. The list is left alone and the rules run
    // as for mode 3, the same fallback as in ColourMode.
    mode = kDefaultColourMode;
  }
  ApplyVisibilityRules(page, mode);
}

}  // namespace zr::sources
