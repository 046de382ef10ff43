/*
 * Runs one scan job through the bridge's functions and prints the result of each call. RunUsbJob
 * does the calls around the job, and UsbJob::Run loops over the pages: it requests one, lets
 * AwaitPage poll until something other than pending comes back, and has Keep move the page file.
 * The object carries the last image record, the page count, the cancel flag and the statuses seen
 * from one poll to the next.
 */
#include "testing/host/usb_job.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/include/zrplatform.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::host {
namespace {

constexpr int kMaxPollsPerPage = 600;  // five minutes at two polls a second

bool EndsJob(int status) { return status == 9 || status == 11 || status == 13; }
bool NeedsResume(int status) { return status == 2 || status == 26; }

// Moves the page file of `id` into the output folder; the new path, or empty when it is missing.
std::filesystem::path TakePage(int32_t id, int number, const std::filesystem::path& folder) {
  const std::u16string page = KnownFolderPath(KnownFolder::kTemp) + u"\\ZDQ_TWAIN\\" + U16(std::to_string(id));
  const std::filesystem::path from = MapWindowsPath(page);
  const std::filesystem::path to = folder / ("page-" + std::to_string(number));
  std::error_code error;
  // A rename cannot cross file systems, so when it fails the page is copied, replacing an older
  // file as a rename would.
  std::filesystem::rename(from, to, error);
  if (error) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      return {};
    }
    // The copy is already complete here, so a failure to remove the source is ignored and the page
    // still counts as taken.
    std::filesystem::remove(from, error);
  }
  return to;
}

// Holds references to the bridge and the options, which must outlive it, and a copy of the handle,
// so it has to be made after Init has filled that in.
class UsbJob {
 public:
  UsbJob(const Bridge& bridge, const HostOptions& options, ScanCommHandle* handle)
      : bridge_(bridge), options_(options), handle_(handle) {}

  // Pages until 3003 or 3004: true when the job ended well.
  bool Run() {
    for (;;) {
      std::printf("ScanCommNextPageReq: %d\n", bridge_.NextPageReq(handle_));
      const int result = AwaitPage();
      if (result == SCANCOMM_PAGE_READY || result == SCANCOMM_LAST_PAGE) {
        // Keeping comes before the last-page test, because the last page brings a file as well.
        if (!Keep()) {
          return false;
        }
        if (result == SCANCOMM_LAST_PAGE) {
          return true;
        }
        // A negative setting never cancels. The count already includes this page: with 2, page 1
        // passes and page 2 cancels, while 0 acts like 1. The loop then goes on, since the bridge
        // still has to report how the job ends.
        if (options_.cancel_after_pages >= 0 && pages_ >= options_.cancel_after_pages) {
          std::printf("ScanCommCancelScan: %d\n", bridge_.CancelScan(handle_));
          cancelled_ = true;
        }
        continue;
      }
      // AwaitPage returns a job-ending status negated, to keep it apart from the page results:
      // status 9 arrives as -9 and is printed as 9.
      if (result < 0) {
        std::printf("job ended with status %d\n", -result);
        return false;
      }
      std::printf("ScanCommRetrieveImage: %d\n", result);
      // The end without a last page is a success only if this job did not cancel. A page still
      // pending after the last poll also lands here and fails.
      return result == SCANCOMM_SCAN_END && !cancelled_;
    }
  }

  void PrintStatuses() const {
    std::printf("statuses:");
    for (int status : statuses_) {
      std::printf(" %d", status);
    }
    std::printf("\n");
  }

 private:
  // Polls the status and the page, dispatching between the calls, until the page is not pending.
  int AwaitPage() {
    for (int poll = 0; poll < kMaxPollsPerPage; ++poll) {
      // Messages are dispatched before the status is read and again before the page is asked for,
      // so both calls see what has arrived by then.
      zr_window_dispatch_pending();
      const int status = bridge_.GetScanStatus(handle_);
      Saw(status);
      if (EndsJob(status)) {
        return -status;
      }
      // The resume is repeated at each poll for as long as the status stays at one of these
      // values, and the page is still asked for afterwards.
      if (NeedsResume(status) && options_.resume_after_jam) {
        std::printf("ScanCommResumeScan: %d\n", bridge_.ResumeScan(handle_));
      }
      zr_window_dispatch_pending();
      const int result = bridge_.RetrieveImage(handle_, &image_);
      if (result != SCANCOMM_PAGE_PENDING) {
        return result;
      }
    }
    return SCANCOMM_PAGE_PENDING;
  }

  bool Keep() {
    const std::filesystem::path page = TakePage(image_.PageFileId, pages_ + 1, options_.output_folder);
    if (page.empty()) {
      std::fprintf(stderr, "twainhost: page file %d is missing\n", image_.PageFileId);
      return false;
    }
    // Counted only after the move has succeeded; the file was named with pages_ + 1, so the first
    // one is page-1.
    ++pages_;
    std::printf("page %s %llu bytes\n", page.c_str(),
                static_cast<unsigned long long>(std::filesystem::file_size(page)));
    return true;
  }

  // Records changes, not polls: 1, 1, 2, 2, 1 is kept as 1, 2, 1.
  void Saw(int status) {
    if (statuses_.empty() || statuses_.back() != status) {
      statuses_.push_back(status);
    }
  }

  const Bridge& bridge_;
  const HostOptions& options_;
  ScanCommHandle* handle_;
  ScanCommImage image_{};
  std::vector<int> statuses_;
  int pages_ = 0;
  bool cancelled_ = false;
};

}  // namespace

int RunUsbJob(const Bridge& bridge, const HostOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  ScanCommHandle* handle = nullptr;
  const int init = bridge.Init(&handle, &options.init);
  std::printf("ScanCommInit: %d\n", init);
  bool ok = false;
  UsbJob job(bridge, options, handle);
  if (init == 0) {
    ScanCommDeviceInfo info{-1, 0};
    std::printf("ScanCommGetDeviceInfo: %d\n", bridge.GetDeviceInfo(handle, &info));
    const int start = bridge.StartScan(handle, &options.settings);
    std::printf("ScanCommStartScan: %d\n", start);
    // Run is skipped when the start failed; the status line is still printed, then with no
    // numbers.
    ok = start == 0 && job.Run();
    job.PrintStatuses();
  }
  // Exit is called on each path, also after a failed Init, with the handle as Init left it.
  std::printf("ScanCommExit: %d\n", bridge.Exit(handle));
  const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
  std::printf("%s after %lld ms\n", ok ? "scan done" : "scan failed", elapsed);
  return ok ? 0 : 1;
}

}  // namespace zr::host
