// The profiles window on its own thread, driven as a user, on real list files read back through
// the store: the eleven-profile limit, the first row, delete, apply, and the add dialog changing
// the main settings from its thread.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <memory>

#include "platform/controls/control_messages.h"
#include "platform/controls/list_view.h"
#include "platform/dialog/dialog_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/profile_paths.h"
#include "scanui/ui/profiles_window.h"
#include "scanui/ui/tests/main_stand_in.h"
#include "scanui/ui/tests/ui_test_support.h"
#include "scanui/ui/ui_messages.h"
#include "testing/ui/ui_driver.h"

namespace oramektwain::testing {
namespace {

namespace ui = zr::testing::ui;

class ProfilesWindow : public ::testing::Test {
 protected:
  // A list of the default profile and `more` others, "Profile 1" ...
  void WriteList(int more) {
    EnsureProfileListFolder(UserFolder());
    const ProfileListPaths paths = LocateProfileList(UserFolder());
    ProfileList list;
    ASSERT_TRUE(list.Open(paths.list, paths.schema));
    ASSERT_TRUE(list.AddEntry(NamedEntry(u"Default settings")));
    for (int i = 1; i <= more; ++i) {
      ProfileEntry entry = NamedEntry(zr::U16("Profile " + std::to_string(i)), u"détail");
      // ApplyWritesTheSelectedProfileAndLeavesTheOption looks for this 5 in the main settings, so
      // the two must change together.
      entry.resolution = 5;
      ASSERT_TRUE(list.AddEntry(entry));
    }
    ASSERT_TRUE(list.Save());
  }
  // Reads through a list object of its own, not the window's, so it shows what was saved rather
  // than what the window holds in memory.
  std::vector<ScanConfig> Stored() {
    const ProfileListPaths paths = LocateProfileList(UserFolder());
    ProfileList list;
    EXPECT_TRUE(list.Open(paths.list, paths.schema));
    list.Reload();
    std::vector<ScanConfig> records;
    for (const ProfileEntry& entry : list.entries()) {
      // Zeroed anew for each entry, because the conversion leaves some fields of its target alone,
      // config_id among them. The identities in the result are therefore empty.
      ScanConfig config{};
      ProfileEntryToScanConfig(entry, &config);
      records.push_back(config);
    }
    return records;
  }
  void Open() {
    // When a test opens a second window, this assignment destroys the first one, so that one must
    // have been closed and waited for.
    profiles_ = std::make_unique<DlgProfiles>(machine_.module(), main_.window(), &settings_, FullCapability(), &option_);
    profiles_->SetUserFolder(UserFolder());
    ASSERT_TRUE(profiles_->Start());
    ASSERT_TRUE(ui::WaitIdle(profiles_->window()));
  }
  zr::WindowHandle Control(uint32_t id) { return zr::GetDlgItem(profiles_->window(), id); }
  void SelectRow(int row) {
    zr::ListViewItem state;
    state.mask = zr::LVIF_STATE;
    state.state = zr::LVIS_SELECTED | zr::LVIS_FOCUSED;
    // The mask names the bits to change; without it the new state would have no effect.
    state.state_mask = zr::LVIS_SELECTED | zr::LVIS_FOCUSED;
    // Sent, not posted: the message carries the address of a local, which must stay valid until
    // the window has handled it.
    zr::SendMessage(Control(1088), zr::LVM_SETITEMSTATE, static_cast<zr::WParam>(row),
                    reinterpret_cast<zr::LParam>(&state));
    ASSERT_TRUE(ui::WaitIdle(profiles_->window()));
  }

  // Order matters here: the machine is made first and destroyed last, settings_ precedes main_,
  // which takes its address, and the window goes first of all.
  UiMachine machine_;
  ScanConfig settings_ = MiddleSettings();
  int32_t option_ = 2;
  MainStandIn main_{&settings_};
  std::unique_ptr<DlgProfiles> profiles_;
};

TEST_F(ProfilesWindow, TheFirstRowCanNeitherBeEditedNorDeletedAndAddStopsAt11) {
  WriteList(9);
  Open();
  EXPECT_EQ(main_.Messages().front(), WM_UI_ENABLE);
  // Nine others and the default profile make ten rows, one below the limit, so Add is still
  // enabled.
  EXPECT_EQ(zr::SendMessage(Control(1088), zr::LVM_GETITEMCOUNT, 0, 0), 10);
  EXPECT_EQ(ui::Text(Control(1088)), u"");
  EXPECT_EQ(profiles_->selected(), 0);
  EXPECT_FALSE(ui::Enabled(Control(1064)));
  EXPECT_FALSE(ui::Enabled(Control(1065)));
  EXPECT_TRUE(ui::Enabled(Control(1063)));
  ui::Key(Control(1088), 46);  // the Delete key on the first row does nothing
  EXPECT_EQ(Stored().size(), 10u);
  zr::PostMessage(profiles_->window(), zr::WM_COMMAND, 1092, 0);
  // Posting returns at once, so Wait is needed before looking at the messages the window sends
  // while closing.
  profiles_->Wait();
  EXPECT_EQ(main_.Messages().back(), WM_UI_ENABLE);
  EXPECT_EQ(main_.Received().back().lparam, 1);

  WriteList(10);
  Open();
  // A row other than the first is selected, so the disabled Add can only be due to the eleven
  // rows.
  SelectRow(3);
  EXPECT_FALSE(ui::Enabled(Control(1063)));
  EXPECT_TRUE(ui::Enabled(Control(1064)));
  zr::PostMessage(profiles_->window(), zr::WM_COMMAND, 1092, 0);
  profiles_->Wait();
}

TEST_F(ProfilesWindow, DeletingTheSelectedProfileRemovesItFromTheFile) {
  WriteList(3);
  Open();
  SelectRow(2);
  EXPECT_EQ(profiles_->selected(), 2);
  // Stands for a confirmed question, so no dialog has to be answered. Being sent, it returns after
  // the deletion is handled, and the file can be read at once.
  zr::SendMessage(profiles_->window(), WM_UI_DELETE_CONFIRMED, 0, 0);
  const std::vector<ScanConfig> stored = Stored();
  ASSERT_EQ(stored.size(), 3u);
  // Rows 0 to 3 held the default and Profiles 1 to 3. With row 2 gone, Profile 3 moves up from row
  // 3, and the selection falls back to row 0.
  EXPECT_EQ(FieldText(stored[2].config_name), u"Profile 3");
  EXPECT_EQ(profiles_->selected(), 0);
  zr::PostMessage(profiles_->window(), zr::WM_COMMAND, 1092, 0);
  profiles_->Wait();
}

TEST_F(ProfilesWindow, ApplyWritesTheSelectedProfileAndLeavesTheOption) {
  WriteList(2);
  Open();
  SelectRow(1);
  zr::PostMessage(profiles_->window(), zr::WM_COMMAND, 1091, 0);
  profiles_->Wait();
  const std::vector<ReceivedMessage> received = main_.Received();
  ASSERT_GE(received.size(), 3u);
  // The main window is enabled first and told of the replaced settings after that; the size check
  // above keeps this index in range.
  EXPECT_EQ(received[received.size() - 2].message, WM_UI_ENABLE);
  EXPECT_EQ(received.back().message, WM_UI_SETTINGS_REPLACED);
  EXPECT_EQ(FieldText(received.back().settings.config_name), u"Profile 1");
  EXPECT_EQ(settings_.resolution, 5);
  EXPECT_EQ(option_, 2);
}

TEST_F(ProfilesWindow, TheAddDialogChangesTheMainSettingsFromItsThreadAndStoresANewProfile) {
  WriteList(2);
  Open();
  zr::PostMessage(profiles_->window(), zr::WM_COMMAND, 1063, 0);
  // The posted command returns before the dialog exists, so the test has to wait for its window.
  const zr::WindowHandle dialog = ui::WaitForDialog(kTemplateProfileEdit);
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(ui::WaitIdle(dialog));
  EXPECT_FALSE(ui::Enabled(zr::GetDlgItem(dialog, 1097)));
  ASSERT_TRUE(ui::PickItem(zr::GetDlgItem(dialog, 1022), 2));  // resolution 5
  // The choice reaches the main settings while the dialog is still open, before its button is
  // clicked.
  EXPECT_EQ(settings_.resolution, 5);
  ASSERT_TRUE(ui::Type(zr::GetDlgItem(dialog, 1099), u"Scans Ω"));
  EXPECT_TRUE(ui::Enabled(zr::GetDlgItem(dialog, 1097)));
  ASSERT_TRUE(ui::Click(zr::GetDlgItem(dialog, 1097)));
  ASSERT_TRUE(ui::WaitForWindowGone(dialog));
  const std::vector<ScanConfig> stored = Stored();
  // The default, two others and the new one make four; the new profile is appended as row 3 and
  // becomes the selected row.
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(FieldText(stored[3].config_name), u"Scans Ω");
  EXPECT_EQ(stored[3].resolution, 5);
  EXPECT_EQ(profiles_->selected(), 3);

  // Add, change a setting, Cancel: the main settings keep the change, the file does not.
  zr::PostMessage(profiles_->window(), zr::WM_COMMAND, 1063, 0);
  const zr::WindowHandle again = ui::WaitForDialog(kTemplateProfileEdit);
  ASSERT_NE(again, 0u);
  ASSERT_TRUE(ui::WaitIdle(again));
  ASSERT_TRUE(ui::PickItem(zr::GetDlgItem(again, 1022), 0));  // resolution 2
  ASSERT_TRUE(ui::Click(zr::GetDlgItem(again, 1098)));
  ASSERT_TRUE(ui::WaitForWindowGone(again));
  EXPECT_EQ(settings_.resolution, 2);
  EXPECT_EQ(Stored().size(), 4u);
  zr::PostMessage(profiles_->window(), zr::WM_COMMAND, 1092, 0);
  profiles_->Wait();
}

// A control's pixels as it shows them, written as a PNG file.
std::vector<uint8_t> Capture(zr::WindowHandle control, int* width, int* height, const std::filesystem::path& png) {
  zr::Rect client;
  zr::GetClientRect(control, &client);
  *width = client.width();
  *height = client.height();
  zr::BitmapInfoHeader header;
  header.width = *width;
  // A negative height makes the bitmap top-down, so the first row in memory is the top one, as the
  // PNG writer and the pixel lookups expect.
  header.height = -*height;
  header.bit_count = 32;
  void* bits = nullptr;
  const zr::DcHandle memory = zr::CreateCompatibleDC(0);
  const zr::GdiObject bitmap = zr::CreateDIBSection(memory, header, &bits);
  const zr::GdiObject old = zr::SelectObject(memory, bitmap);
  const zr::DcHandle dc = zr::GetDC(control);
  zr::BitBlt(memory, 0, 0, *width, *height, dc, 0, 0, zr::kSrcCopy);
  zr::ReleaseDC(control, dc);
  const auto* bytes = static_cast<const uint8_t*>(bits);
  // Copied out before the bitmap is deleted, since its memory goes with it. At 32 bits a row has
  // no padding, so pixel (x, y) starts at byte (y * width + x) * 4.
  std::vector<uint8_t> pixels(bytes, bytes + static_cast<size_t>(*width) * *height * 4);
  // GDI drawing does not maintain the alpha byte; without this the picture could come out
  // transparent.
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
  // The bitmap has to be out of the device context before it can be deleted.
  zr::SelectObject(memory, old);
  zr::DeleteObject(bitmap);
  zr::DeleteDC(memory);
  std::filesystem::create_directories(png.parent_path());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(*width);
  image.height = static_cast<png_uint_32>(*height);
  image.format = PNG_FORMAT_BGRA;
  EXPECT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, pixels.data(), 0, nullptr));
  return pixels;
}

TEST_F(ProfilesWindow, PictureOfTheSummaryOfASelectedProfile) {
  WriteList(3);
  Open();
  SelectRow(2);
  const zr::WindowHandle summary = Control(1089);
  // Forces a fresh paint, background included, so the capture does not depend on what was drawn
  // earlier.
  zr::InvalidateRect(summary, nullptr, true);
  zr::UpdateWindow(summary);
  ASSERT_TRUE(ui::WaitIdle(profiles_->window()));
  int width = 0, height = 0;
  const std::vector<uint8_t> pixels =
      Capture(summary, &width, &height, std::filesystem::path(ZR_UI_PICTURES) / "profiles.png");
  ASSERT_GT(width, 20);
  // The list's own background, far right of the values.
  const uint8_t* corner = &pixels[(static_cast<size_t>(height - 3) * width + (width - 3)) * 4];
  // Bytes are in the order blue, green, red, alpha, so index 2 is red: the expected colour is red
  // 239, green 237, blue 237.
  EXPECT_EQ(corner[2], 239);
  EXPECT_EQ(corner[1], 237);
  EXPECT_EQ(corner[0], 237);
  // Some text is drawn: dark pixels in the upper rows.
  int dark = 0;
  // Green alone serves as the measure of brightness, and only the upper half is searched.
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[(static_cast<size_t>(y) * width + x) * 4 + 1] < 100) ++dark;
  EXPECT_GT(dark, 50);
  zr::PostMessage(profiles_->window(), zr::WM_COMMAND, 1092, 0);
  profiles_->Wait();
}

}  // namespace
}  // namespace oramektwain::testing
