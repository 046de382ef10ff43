// The folder browser: a modal dialog whose edit holds the folder (as the user types it or the
// caller's callback selects it with BFFM_SETSELECTION); OK accepts only an existing folder.
#include <filesystem>

#include "platform/dialog/common_dialogs.h"
#include "platform/machine/windows_path.h"

namespace zr {
namespace {

// The error_code overload makes a failed lookup count as "no folder" rather than throw out of the
// dialog procedure.
bool FolderExists(const std::u16string& windows_path) {
  if (windows_path.empty())
    return false;
  std::error_code error;
  return std::filesystem::is_directory(MapWindowsPath(windows_path), error);
}

}  // namespace

// Returns a path only when OK was pressed on an existing folder; otherwise chosen stays empty. The
// dialog procedure captures locals and info by reference, which relies on the dialog being modal:
// the call returns only after the box has ended.
std::optional<std::u16string> BrowseForFolder(const BrowseInfo& info) {
  DialogTemplate dialog;
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
  // The layout keeps a margin of 7 units: the edit ends at 7 + 213 = 220, as does Cancel at 170 +
  // 50, and the buttons end at 79 + 14 = 93 of 100.
  dialog.cx = 227;
  dialog.cy = 100;
  dialog.caption = u"Browse For Folder";
  dialog.controls = {
      {kBrowseTitleId, u"Static", info.title, 7, 7, 213, 24, WS_VISIBLE | 0x80 /* SS_NOPREFIX */, 0},
      {kBrowsePathId, u"Edit", u"", 7, 38, 213, 14, WS_VISIBLE | WS_TABSTOP | WS_BORDER | 0x80 /* ES_AUTOHSCROLL */, 0},
      {IDOK, u"Button", u"OK", 114, 79, 50, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0},
      {IDCANCEL, u"Button", u"Cancel", 170, 79, 50, 14, WS_VISIBLE | WS_TABSTOP, 0},
  };
  std::optional<std::u16string> chosen;
  DialogBoxIndirectParam(
      dialog, info.owner,
      [&](WindowHandle box, uint32_t message, WParam wparam, LParam lparam) -> int64_t {
        switch (message) {
          case WM_INITDIALOG:
            // The callback gets the box's handle while the controls already exist, so it can send
            // BFFM_SETSELECTION from here to preset the folder.
            if (info.callback)
              info.callback(box, BFFM_INITIALIZED, u"");
            return 1;
          case BFFM_SETSELECTION: {
            const auto* path = reinterpret_cast<const char16_t*>(lparam);
            // A zero wparam means that lparam is not text, so the edit is left alone.
            if (wparam && path) {  // a path given as text
              SetDlgItemText(box, kBrowsePathId, path);
              if (info.callback)
                info.callback(box, BFFM_SELCHANGED, path);
            }
            return 1;
          }
          case WM_COMMAND:
            if (LowWord(wparam) == kBrowsePathId && HighWord(wparam) == EN_CHANGE && info.callback)
              info.callback(box, BFFM_SELCHANGED, GetDlgItemText(box, kBrowsePathId));
            if (LowWord(wparam) == IDOK) {
              const std::u16string path = GetDlgItemText(box, kBrowsePathId);
              // For a folder that does not exist the message is still handled, but EndDialog is
              // not called, so the box stays open for a correction.
              if (FolderExists(path)) {
                chosen = path;
                EndDialog(box, IDOK);
              }
              return 1;
            }
            if (LowWord(wparam) == IDCANCEL) {
              EndDialog(box, IDCANCEL);
              return 1;
            }
            return 0;
          default:
            return 0;
        }
      },
      0);
  return chosen;
}

}  // namespace zr
