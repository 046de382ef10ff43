// g_dta: what the uninstaller's start-up prepares and its pages share. The start-up fills it before
// the inventory thread and the wizard start; afterwards the pages read it on the wizard's thread and
// the removal worker on its own. The flags the threads hand over are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/gdi/gdi_types.h"

namespace zr::installer {
class QVAPI;
}
namespace zr::wizard {
class STRMGR;
class WizardDlg;
}

namespace zr::sweeper {

class PKGAPI;
class UNPKGMGR;
class InventoryView;

// The wizard's pages by dialog id.
inline constexpr uint32_t kSelectProductPage = 103;
inline constexpr uint32_t kCompletePage = 101;
inline constexpr uint32_t kRestartSystemPage = 127;

// Languages with a rule of their own.
inline constexpr uint32_t kLangArabic = 1;
inline constexpr uint32_t kLangHebrew = 13;
inline constexpr uint32_t kLangEnglish = 9;
inline constexpr uint32_t kLangPortugal = 2070;

// The skinned button pieces in the order the start-up loads them.
enum ButtonPiece { kLeft, kLeftDisabled, kMiddle, kMiddleDisabled, kRight, kRightDisabled, kButtonPieces };

struct SweeperData {
  uint64_t instance = 0;
  installer::QVAPI* api = nullptr;
  wizard::STRMGR* strings = nullptr;
  PKGAPI* remover = nullptr;            // the removal engine client (null when it could not be made)
  UNPKGMGR* inventory = nullptr;        // the inventory, which owns its own engine client
  InventoryView* inventory_view = nullptr;  // the selection page's view of the same inventory
  wizard::WizardDlg* frame = nullptr;   // while the wizard runs

  std::u16string program_folder;  // without a trailing backslash
  int nDPI = 96;
  uint32_t dwLanguageID = 0;    // install language
  uint32_t dwUiLanguageID = 0;  // user-interface language
  bool rtl = false;
  GdiObject ui_font = 0;
  GdiObject bold_font = 0;

  // From OraRm.ini.
  std::u16string main_target;
  std::u16string main_link;
  std::u16string registry_root;  // "SOFTWARE\<COMPANY>"
  std::u16string product_name;
  std::u16string product_title;  // empty: string 2053
  std::u16string retain_files;   // RetainRezovuDidozodFiles
  bool driver_in_use_warning = false;
  std::u16string model_key;     // not configured by this program: empty
  std::u16string volume_label;  // idem

  // Skin.
  GdiObject logo = 0;
  GdiObject buttons[kButtonPieces] = {};
  GdiObject frame_brush = 0;

  // The inventory thread and its hand-over flag.
  std::thread scan_thread;
  std::atomic<bool> inventory_loaded{false};

  std::atomic<bool> restart{false};  // the user chose to restart now
  // Set by the removal (an engine report, a scanner removed, a driver in use): Next leads to the
  // restart page.
  std::atomic<bool> restart_needed{false};
  std::atomic<bool> driver_in_use{false};  // the engine reported a driver still in use
  int nUninstallProductView = 0;     // 0 products, 1 devices
};

extern SweeperData g_dta;

}  // namespace zr::sweeper
