#include "installer/common/debug_log.h"
#include "installer/common/ini_file.h"
#include "installer/uninstall/startup.h"
#include "installer/uninstall/sweeper_data.h"
#include "installer/wizard/bmpapi.h"
#include "installer/wizard/wizard_ids.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/image_bitmap.h"
#include "platform/image/image.h"
#include "platform/machine/windows_path.h"
#include "platform/resource/resource_bundle.h"
#include "platform/text/text.h"

namespace zr::sweeper {
namespace {

using installer::DebugLogA;

struct ButtonSkin {
  ButtonPiece piece;
  const char16_t* key;
  uint32_t resource;
};

// In the order they are loaded.
constexpr ButtonSkin kButtonSkins[] = {
    {kLeft, u"ButtonLeftBitmap", 147},          {kLeftDisabled, u"ButtonLeftDisableBitmap", 177},
    {kMiddle, u"ButtonMiddleBitmap", 148},      {kMiddleDisabled, u"ButtonMiddleDisableBitmap", 178},
    {kRight, u"ButtonRightBitmap", 146},        {kRightDisabled, u"ButtonRightDisableBitmap", 179},
};

// A bitmap file (any BMP the image reader takes) as a DIB section; 0 when it does not load.
GdiObject LoadBitmapFile(const std::u16string& windows_path) {
  Image image;
  if (LoadImageFile(MapWindowsPathToOpen(windows_path).string(), &image) != ImageStatus::kOk)
    return 0;
  return CreateDibFromImage(image, false);
}

// A skin file is named relative to the program folder; a name that would leave it is not used.
bool StaysInFolder(const std::u16string& name) {
  if (name.empty() || name[0] == u'\\' || name[0] == u'/' || name.find(u':') != std::u16string::npos)
    return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string::npos)
      end = name.size();
    if (name.compare(start, end - start, u"..") == 0)
      return false;
    start = end + 1;
  }
  return true;
}

// Field 1 of a [Setup] value of OraRm.ini; empty when absent.
std::u16string SetupField(installer::INIFILE& ini, const char16_t* key) {
  std::u16string value;
  if (!ini.GetValueField(u"Setup", key, 1, &value))
    value.clear();
  return value;
}

}  // namespace

void GetBitmapResource() {
  DebugLogA("GetBitmapResource\n");
  // Every screen of the machine root is a true-colour one, which reports no palette size.
  DebugLogA("nColors = %d\n", -1);
  installer::INIFILE ini(g_dta.program_folder + u"\\OraRm.ini", g_dta.dwLanguageID, g_dta.dwUiLanguageID);
  const std::u16string logo = SetupField(ini, u"LogoBitmap");
  if (StaysInFolder(logo)) {
    const std::u16string path = g_dta.program_folder + u"\\" + logo;
    DebugLogA("   WizardLogo = [%s]\n", Utf16ToUtf8(path).c_str());
    g_dta.logo = wizard::BMPAPI::LoadPngFromFile(path);
  }
  for (const ButtonSkin& skin : kButtonSkins) {
    GdiObject bitmap = 0;
    const std::u16string file = SetupField(ini, skin.key);
    if (StaysInFolder(file)) {
      // The right end of the enabled button has never been logged.
      if (skin.piece != kRight)
        DebugLogA("   %s = [%s]\n", Utf16ToUtf8(skin.key).c_str(), Utf16ToUtf8(file).c_str());
      bitmap = LoadBitmapFile(g_dta.program_folder + u"\\" + file);
    }
    if (bitmap == 0)
      bitmap = LoadBitmapResource(0, skin.resource);
    g_dta.buttons[skin.piece] = bitmap;
  }
  if (g_dta.frame_brush == 0)
    g_dta.frame_brush = CreateSolidBrush(wizard::kFrameBackground);
}

}  // namespace zr::sweeper
