// A preview and a scan of a frame, the whole way: the user presses Preview, the host scans a JPEG
// through twainhost -> libacqbridge.so -> libnetacquire.so -> the simulated device (a process of its
// own) and shows it; the user draws a frame, turns the page a quarter and presses the preview's Scan.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/text/text.h"
#include "platform/window/window_manager.h"
#include "scanui/ui/tests/ui_fixture.h"
#include "testing/rows/table_rows.h"
#include "testing/run_program/run_program.h"
#include "testing/ui/ui_driver.h"
#include "testing/wait/wait.h"

extern char** environ;

namespace zr::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPreviewButton = 1058;
constexpr uint32_t kPreviewTemplate = 129;
constexpr uint32_t kView = 1073;
constexpr uint32_t kSelectTool = 1059;
constexpr uint32_t kRotateTool = 1021;
constexpr uint32_t kRotate90 = 110001;
constexpr uint32_t kPreviewScan = 1062;
constexpr uint8_t kPaper = 200;  // the page's grey level, far from the empty view's 64
constexpr char16_t kScanFolder[] = u"C:\\Users\\Public\\Documents\\Aperçu 山";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A plain 600 x 800 greyscale page as a JPEG, made with cjpeg.
bool WritePage(const fs::path& folder, const fs::path& jpeg) {
  const fs::path pgm = folder / "page.pgm";
  {
    std::ofstream out(pgm, std::ios::binary);
    out << "P5 600 800 255\n" << std::string(600 * 800, static_cast<char>(kPaper));
  }
  const ProgramRun run = RunProgram(ZR_CJPEG, {"-quality", "90", "-grayscale", "-outfile", jpeg.string(), pgm.string()});
  return run.exit_code == 0 && fs::file_size(jpeg) > 0;
}

// The simulated device as its own process, serving `jpeg` on a loopback address.
class DeviceProcess {
 public:
  bool Start(const fs::path& folder, const fs::path& jpeg) {
    const fs::path scenario = folder / "scenario.json";
    std::ofstream(scenario) << R"({"image": {"file": ")" << jpeg.string()
                            << R"(", "chunk_size": 16384, "file_type": "JPEG", "creating_answers": 2}})";
    address_ = "127.0.0." + std::to_string(20 + getpid() % 200);
    output_ = folder / "device.out";
    const std::vector<std::string> args = {ZR_DEVICESIM, "--scenario", scenario.string(), "--address", address_};
    std::vector<char*> argv;
    for (const std::string& arg : zr::testing::Steps(args))
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = posix_spawn(&pid_, ZR_DEVICESIM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = 0;
      return false;
    }
    // Serving once it has printed its address; an end before that is a failed start.
    bool ended = false;
    const bool serving = WaitUntil([&] {
      ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
      return ended || ReadFile(output_).find("http ") != std::string::npos;
    });
    if (ended)
      pid_ = 0;
    return serving && !ended;
  }
  ~DeviceProcess() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = 0;
  std::string address_;
  fs::path output_;
};

class PreviewFromTheDevice : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    const fs::path twain = root_->Map(u"C:\\Windows\\TWAIN_64\\ZDQTWAIN");
    for (const fs::path& file : zr::testing::Steps(
             {fs::path(ZR_ACQBRIDGE_LIBRARY), fs::path(ZR_ACQBRIDGE_LIBRARY).parent_path() / "acqbridge.ini",
              fs::path(ZR_NETACQUIRE_LIBRARY), fs::path(ZR_SOAP_GLUE_LIBRARY),
              fs::path(ZR_NETACQUIRE_LIBRARY).parent_path() / "netacquire.ini"})) {
      fs::copy_file(file, twain / file.filename(), fs::copy_options::overwrite_existing);
    }
    served_ = root_->path() / "page.jpg";
    ASSERT_TRUE(WritePage(root_->path(), served_));
    ASSERT_TRUE(device_.Start(root_->path(), served_));
  }

  // What the data source does with a preview request once the request has returned: scans through
  // the bridge into the folder and hands the file to the interface.
  void ScanPreview() {
    const fs::path folder = root_->Map(kScanFolder);
    fs::create_directories(folder);
    scan_ = RunProgram("/usr/bin/env", {"ZR_TIME_SCALE=0.01", ZR_TWAIN_HOST, "--machine-root", root_->path().string(),
                                        "--address", device_.address(), "--output", folder.string()});
    scanned_ = folder / "scan.jpg";
    scanned_bytes_ = ReadFile(scanned_);
    host_->Run([this] { host_->ui().ShowPreviewImage((std::u16string(kScanFolder) + u"\\scan.jpg").c_str()); },
               false);
  }

  DeviceProcess device_;
  fs::path served_;
  fs::path scanned_;
  std::string scanned_bytes_;
  ProgramRun scan_{-1, {}};
};

// Posts mouse input to the preview at its client coordinates and waits until it was handled.
void Mouse(WindowHandle preview, uint32_t message, WParam buttons, Point at) {
  PostInputMessage(preview, message, buttons, MakeLong(at.x, at.y));
  ASSERT_TRUE(ui::WaitIdle(preview));
}

TEST_F(PreviewFromTheDevice, APreviewedFrameTurnedAQuarterGoesToTheHostWithTheScan) {
  // The scan is queued on the host's thread, as the data source runs it once the request has
  // returned.
  host_->OnMessage(ACQPANEL_WM_UI_SCAN_REQUEST, [&](const host::HostMessage& request) {
    if (request.wparam == 1) host_->Run([this] { ScanPreview(); }, false);
  });
  ASSERT_NE(OpenMain(), 0u);
  // The press is posted, not settled: on a busy machine the interface's thread was seen busy past
  // a click's bound while the scan the press starts ran, and what the test waits for is the request
  // reaching the host, then the preview.
  const WindowHandle preview_button = ui::FindControl(main_, kPreviewButton);
  ASSERT_TRUE(PostInputMessage(preview_button, WM_LBUTTONDOWN, 1, 0));
  ASSERT_TRUE(PostInputMessage(preview_button, WM_LBUTTONUP, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return host_->Count(ACQPANEL_WM_UI_SCAN_REQUEST) >= 1; }));

  const WindowHandle preview = Dialog(kPreviewTemplate, 60000);
  ASSERT_NE(preview, 0u) << scan_.output;
  ASSERT_EQ(scan_.exit_code, 0) << scan_.output;
  EXPECT_EQ(scanned_bytes_, ReadFile(served_)) << "the device's JPEG arrived whole";
  ASSERT_TRUE(ui::WaitIdle(preview));

  // The page shows at the view's corner: its paper, not the empty view's grey.
  const WindowHandle view = ui::FindControl(preview, kView);
  const DcHandle dc = GetDC(view);
  const ColorRef paper = GetPixel(dc, 20, 20);
  ReleaseDC(view, dc);
  EXPECT_EQ(paper, Rgb(kPaper, kPaper, kPaper));

  Rect rect;
  GetWindowRect(view, &rect);
  Point from{rect.left + 20, rect.top + 20};
  Point to{rect.left + 90, rect.top + 120};
  ScreenToClient(preview, &from);
  ScreenToClient(preview, &to);
  ASSERT_TRUE(ui::Click(ui::FindControl(preview, kSelectTool)));
  Mouse(preview, WM_MOUSEMOVE, 0, from);
  Mouse(preview, WM_LBUTTONDOWN, 1, from);
  Mouse(preview, WM_MOUSEMOVE, 1, to);
  Mouse(preview, WM_LBUTTONUP, 0, to);
  ASSERT_TRUE(ui::Click(ui::FindControl(preview, kRotateTool)));
  ASSERT_TRUE(ui::ChooseMenuItem(kRotate90));
  ASSERT_TRUE(ui::Click(ui::FindControl(preview, kPreviewScan)));

  ASSERT_TRUE(host_->WaitForMessages(ACQPANEL_WM_UI_SCAN_REQUEST, 2));
  const host::HostMessage scan = host_->Messages().back();
  EXPECT_EQ(scan.message, static_cast<uint32_t>(ACQPANEL_WM_UI_SCAN_REQUEST));
  EXPECT_EQ(scan.wparam, 0u);
  EXPECT_EQ(scan.settings.has_frame, 1);
  EXPECT_EQ(scan.settings.rotation, 2);
  EXPECT_LT(scan.settings.left, scan.settings.right);
  EXPECT_LT(scan.settings.top, scan.settings.bottom);
  EXPECT_TRUE(ui::WaitForWindowGone(preview));
  // The preview removes its file once it has handed the scan over.
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(scanned_); })) << "the preview's file goes with it";
}

}  // namespace
}  // namespace zr::testing
