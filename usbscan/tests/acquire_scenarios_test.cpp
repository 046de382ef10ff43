// The library against the simulated scanner over the socket transport: what the caller's window
// receives, which page files appear and what the device was asked, per scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/clock/clock.h"
#include "platform/disk/disk_space.h"
#include "testing/rows/table_rows.h"
#include "testing/wait/wait.h"
#include "usbscan/acquire_exports.h"
#include "usbscan/scan_page_file.h"
#include "usbscan/status_codes.h"
#include "usbscan/tests/usb_session.h"

namespace oramektwain {
namespace {

using testing::Posted;
using testing::UsbSession;
using zr::usbsim::ScenarioPage;
using zr::usbsim::ScannerScenario;

ScenarioPage RawPage(size_t bytes, uint32_t seed = 3) {
  ScenarioPage page;
  page.raw.resize(bytes);
  // The i >> 10 term adds one to the pattern for each further 1024 bytes. Without it the bytes
  // would repeat every 256, and a lost or swapped kilobyte would leave neighbouring data looking
  // the same.
  for (size_t i = 0; i < bytes; ++i)
    page.raw[i] = static_cast<uint8_t>(i * 7 + (i >> 10));
  page.seed = seed;
  page.block_bytes = 10000;
  return page;
}

ScenarioPage BitmapPage(ScenarioPage::Kind kind, uint32_t width, uint32_t height) {
  ScenarioPage page;
  page.kind = kind;
  page.width = width;
  page.height = height;
  page.block_bytes = 20000;
  return page;
}

// A file that cannot be opened reads as an empty string, so callers see a wrong size or content,
// not an exception.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one job: asks for the next page whenever one arrives, until the end marker has come and the
// library is idle again (or the time runs out).
void RunJob(UsbSession& session, const UsbScanParams& params, int preview = 0) {
  UsbAcquireStart(params, preview);
  // Messages() is compared by its running count of pages, so this remembers how many were already
  // answered with an ask.
  size_t pages_seen = 0;
  const bool ended = zr::testing::WaitUntil(
      [&] {
        const std::vector<Posted> messages = session.Messages();
        size_t pages = 0;
        for (const Posted& posted : messages)
          if (posted.message == ZRSCN_SCANFILE_NUM && posted.wparam != 0)
            ++pages;
        // One ask is sent per growth of the count, after the page has arrived. Nothing is asked
        // before the first page, which comes from the start alone.
        if (pages > pages_seen) {
          pages_seen = pages;
          UsbAcquireNextPageReq();
        }
        // An idle status from before the job may already be in the list, so the end marker or the
        // busy status has to be seen first. A busy device ends the job without an end marker,
        // hence the second condition.
        if (!testing::HasEndMarker(messages) && !testing::HasStatus(messages, ZRUSBSCAN_STATUS_BUSY))
          return false;
        const std::vector<int> statuses = testing::Statuses(messages);
        // 15 is idle and ready, 21 is idle on a low disk; either one as the latest status means
        // the library is done with the job.
        return !statuses.empty() && (statuses.back() == 15 || statuses.back() == 21);
      },
      std::chrono::seconds(40));
  EXPECT_TRUE(ended) << "the job did not end";
}

// Page messages with repeated end markers folded: the scan thread and the watcher may both post
// one when a job ends by cancel.
std::vector<std::string> FoldedPageMessages(const std::vector<Posted>& messages) {
  std::vector<std::string> pages = testing::PageMessages(messages);
  // std::unique folds neighbours only, and the predicate also wants " 0/", so two real pages stay
  // two: "scan N/2", "scan N/2", "scan 0/3", "scan 0/3" becomes "scan N/2", "scan N/2", "scan
  // 0/3".
  pages.erase(std::unique(pages.begin(), pages.end(),
                          [](const std::string& a, const std::string& b) { return a == b && a.find(" 0/") != std::string::npos; }),
              pages.end());
  return pages;
}

// Every status from the job's start (7) on, idle runs folded.
std::vector<int> StatusesFromStart(const std::vector<Posted>& messages) {
  const std::vector<int> all = testing::Statuses(messages);
  const auto start = std::find(all.begin(), all.end(), 7);
  // Without a 7 in the list the result is empty, so callers check the size before they index into
  // it.
  return std::vector<int>(start, all.end());
}

// The statuses from the job's start (7) up to the idle status after it.
std::vector<int> JobStatuses(const std::vector<Posted>& messages) {
  // For 15, 7, 1, 1, 1, 8, 15 the result is 7, 1, 1, 1, 8: the idle before the job is skipped and
  // the one after it ends the list. If no idle follows, everything from the 7 on is returned.
  const std::vector<int> all = testing::Statuses(messages);
  std::vector<int> job;
  bool started = false;
  for (int status : all) {
    if (status == 7)
      started = true;
    if (!started)
      continue;
    if (status == 15 || status == 21)
      break;
    job.push_back(status);
  }
  return job;
}

TEST(UsbAcquireJobs, TheWindowGetsWhatTheDeviceReports) {
  struct Row {
    const char* name;
    // Edits a scenario that already holds one raw page of 20000 bytes, so a row that leaves the
    // pages alone runs a one-page job.
    std::function<void(ScannerScenario&)> scenario;
    // Compared exactly with JobStatuses, so a repeated or missing status fails the row.
    std::vector<int> statuses;
    std::vector<std::string> pages;
    // May be nullptr, which leaves the function empty; the loop tests it before the call.
    std::function<void(UsbSession&)> check;
    bool pages_vary = false;  // the row's check looks at the page messages itself
  };
  // An empty job reports 7, 1, 1, 8 and each delivered page adds one more 1. After a jam at the
  // job end the 2 is followed by the 1, 1, 8 of an empty job, because the second scan request
  // finds the page already delivered. In the page strings N stands for a nonzero page id and 0
  // marks the end.
  const Row rows[] = {
      {"one raw page", [](ScannerScenario& s) { s.pages = {RawPage(50000)}; }, {7, 1, 1, 1, 8},
       {"scan N/2", "scan 0/3"},
       [](UsbSession& session) {
         EXPECT_EQ(session.scanner().Count("page-ok"), 1u);
         EXPECT_EQ(session.scanner().Count("job-end"), 1u);
       }},
      {"two raw pages", [](ScannerScenario& s) { s.pages = {RawPage(5000, 1), RawPage(70000, 2)}; },
       {7, 1, 1, 1, 1, 8}, {"scan N/2", "scan N/2", "scan 0/3"}, nullptr},
      {"first read is the job end", [](ScannerScenario& s) { s.pages = {}; }, {7, 1, 1, 8}, {"scan 0/3"}, nullptr},
      {"device busy", [](ScannerScenario& s) { s.scan_status = 0x82; }, {7, 1, 11}, {}, nullptr},
      {"no document processor in the reply", [](ScannerScenario& s) { s.scan_status = 0x8A; }, {7, 1, 1, 1, 8},
       {"scan N/0", "scan 0/1"}, nullptr},
      // The abort after the cancel empties the queue: whether the page was handed out before
      // depends on the watcher's tick.
      {"job end cancelled", [](ScannerScenario& s) { s.cancel_at_job_end = true; }, {7, 1, 1, 1, 9}, {},
       [](UsbSession& session) {
         // Folding matters here, since a cancelled job may post its end marker twice and the size
         // limit below would then count it as a page.
         const std::vector<std::string> pages = FoldedPageMessages(session.Messages());
         ASSERT_FALSE(pages.empty());
         EXPECT_EQ(pages.back(), "scan 0/3");
         // One entry when the abort dropped the page from the queue, two when the page was handed
         // out first.
         EXPECT_LE(pages.size(), 2u);
       },
       true},
      {"jam at the job end resends the scan request",
       [](ScannerScenario& s) { s.jams_at_job_end = 1; }, {7, 1, 1, 1, 2, 1, 1, 8}, {"scan N/2", "scan 0/3"},
       [](UsbSession& session) { EXPECT_EQ(session.scanner().Count("scan"), 2u); }},
      {"page data refused 82/81", [](ScannerScenario& s) { s.refuse_page_data = true; }, {7, 1, 1, 13},
       {"scan 0/3"},
       [](UsbSession& session) { EXPECT_EQ(session.scanner().Count("page-data"), 32u); }},
      {"page request unanswered", [](ScannerScenario& s) { s.unanswered = "page"; }, {7, 1, 1, 13},
       {"scan 0/3"}, nullptr},
      {"scan reply unanswered", [](ScannerScenario& s) { s.unanswered = "scan"; }, {7, 1, 13}, {"scan 0/3"},
       nullptr},
      {"one bad block is read again", [](ScannerScenario& s) { s.bad_block_page = 1; }, {7, 1, 1, 1, 8},
       {"scan N/2", "scan 0/3"},
       [](UsbSession& session) { EXPECT_EQ(session.scanner().Count("page-retry"), 1u); }},
      {"panel cancel", [](ScannerScenario& s) { s.panel_cancel_page = 1; }, {7, 1, 1, 9, 9}, {"scan 0/3"},
       nullptr},
      {"device gone in a page", [](ScannerScenario& s) { s.gone_at_page = 1; }, {7, 1, 1, 13}, {"scan 0/3"},
       nullptr},
  };
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    ScannerScenario scenario;
    // Set before the row's callback runs, so that the callback can replace or empty the list.
    scenario.pages = {RawPage(20000)};
    row.scenario(scenario);
    UsbSession session(scenario);
    // A failed ASSERT leaves the whole test, so the rows after this one do not run.
    ASSERT_EQ(session.Connect(), 0);
    RunJob(session, testing::RawParams());
    // Taken once, so that statuses and page messages are judged on the same list.
    const std::vector<Posted> messages = session.Messages();
    EXPECT_EQ(JobStatuses(messages), row.statuses);
    if (!row.pages_vary) {
      EXPECT_EQ(FoldedPageMessages(messages), row.pages);
    }
    if (row.check)
      row.check(session);
  }
}

TEST(UsbAcquireJobs, PageFilesHoldThePagesByteForByte) {
  ScannerScenario scenario;
  // 123457 is twelve times the 10000 of block_bytes plus 3457, so the raw page does not end on a
  // full block. The widths 333 and 1001 are odd so that any row padding shows in the file size.
  scenario.pages = {RawPage(123457, 5), BitmapPage(ScenarioPage::Kind::kColor, 333, 41),
                    BitmapPage(ScenarioPage::Kind::kGray, 1001, 37)};
  UsbSession session(scenario);
  // The folder name ends in a two-byte UTF-8 letter, so the path has to survive outside ASCII as
  // well.
  ASSERT_EQ(session.Connect("Pages \xC3\xA4"), 0);
  RunJob(session, testing::RawParams());
  const std::vector<Posted> messages = session.Messages();
  std::vector<uint64_t> ids;
  for (const Posted& posted : messages)
    if (posted.message == ZRSCN_SCANFILE_NUM && posted.wparam != 0)
      ids.push_back(posted.wparam);
  // Stops the test here if a page is missing, because the ids are indexed below.
  ASSERT_EQ(ids.size(), 3u);
  const std::string folder = "Pages \xC3\xA4";
  EXPECT_EQ(ReadAll(session.PageFile(static_cast<int32_t>(ids[0]), folder)),
            std::string(scenario.pages[0].raw.begin(), scenario.pages[0].raw.end()));
  EXPECT_TRUE(ids[0] < ids[1] && ids[1] < ids[2]) << "ids rise";
  // A raw job stores bitmap pages as the device sends them: the size block and the padded rows.
  const std::string second = ReadAll(session.PageFile(static_cast<int32_t>(ids[1]), folder));
  // The colour rows are padded from 333 to 384 pixels of three bytes: 4 + 41 * 1152 = 47236. The
  // grey rows below keep their 1001 bytes, which gives 4 + 37037 = 37041.
  EXPECT_EQ(second.size(), 4u + 41 * 384 * 3);
  EXPECT_EQ(ReadAll(session.PageFile(static_cast<int32_t>(ids[2]), folder)).size(), 4u + 37 * 1001);
}

TEST(UsbAcquireJobs, BitmapWritersFollowTheColourMode) {
  struct Row {
    const char* name;
    ScenarioPage page;
    int32_t clr_mode;
    size_t file_size;
  };
  // A colour row is 333 * 3 = 999 bytes, rounded up to 1000 because BMP rows are multiples of
  // four, after 54 bytes of headers. Grey adds a palette of 256 * 4 bytes, 54 + 1024 = 1078, and
  // pads 1001 to 1004.
  const Row rows[] = {
      {"colour", BitmapPage(ScenarioPage::Kind::kColor, 333, 41), 3, 54 + 41 * 1000},
      {"grey", BitmapPage(ScenarioPage::Kind::kGray, 1001, 37), 2, 1078 + 37 * 1004},
  };
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    ScannerScenario scenario;
    scenario.pages = {row.page};
    UsbSession session(scenario);
    ASSERT_EQ(session.Connect(), 0);
    UsbScanParams params = testing::ColorParams();
    params.ClrMode = row.clr_mode;
    RunJob(session, params);
    const std::vector<Posted> messages = session.Messages();
    ASSERT_FALSE(messages.empty());
    // Stays 0 if no page message came; with several pages the last one would win, but each row
    // sends one.
    int32_t id = 0;
    for (const Posted& posted : messages)
      if (posted.message == ZRSCN_SCANFILE_NUM && posted.wparam != 0)
        id = static_cast<int32_t>(posted.wparam);
    const std::string file = ReadAll(session.PageFile(id));
    EXPECT_EQ(file.size(), row.file_size);
    // substr at position 0 is valid on an empty string too, so a missing file fails the check
    // instead of throwing.
    EXPECT_EQ(file.substr(0, 2), "BM");
  }
}

TEST(UsbAcquireJobs, PreviewPostsTheFirstPageAndRemovesTheRest) {
  ScannerScenario scenario;
  // Small pages follow each other within one tick of the watcher: every ask must still be served.
  scenario.pages = {RawPage(3000, 1), RawPage(4000, 2), RawPage(500, 3)};
  UsbSession session(scenario);
  ASSERT_EQ(session.Connect(), 0);
  UsbScanParams params = testing::RawParams();
  // Asks for 600 on purpose: the request checked below must carry 200, which shows that a preview
  // does not use the caller's resolution.
  params.Rez = 600;
  // Started directly and not through RunJob, because this caller sends no ask for a next page.
  UsbAcquireStart(params, 1);
  const bool ended = session.WaitFor([](const std::vector<Posted>& messages) {
    return testing::HasEndMarker(messages) && testing::Statuses(messages).back() == 15;
  });
  ASSERT_TRUE(ended) << "the preview's end never came";
  EXPECT_EQ(testing::PageMessages(session.Messages()), (std::vector<std::string>{"preview N/3", "preview 0/3"}));
  ASSERT_EQ(session.scanner().ScanRequests().size(), 1u);
  // The line breaks on both sides make the match a whole line, not part of a longer value.
  EXPECT_NE(session.scanner().ScanRequests()[0].find("\nX=200X200\n"), std::string::npos);
  size_t files = 0;
  // Counts everything in the folder, so a file left there by an unposted page would raise the
  // total.
  for (const auto& entry : std::filesystem::directory_iterator(PageFolderPath("ZR_TWAIN")))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u) << "the second preview page is removed";
}

TEST(UsbAcquireJobs, JamAndOpenCoverWaitForTheCaller) {
  struct Row {
    const char* name;
    std::function<void(ScannerScenario&)> scenario;
    int status;
  };
  const Row rows[] = {
      {"jam", [](ScannerScenario& s) { s.jam_page = 1; }, 2},
      {"top cover", [](ScannerScenario& s) { s.cover_page = 1; }, 26},
  };
  for (const Row& row : zr::testing::Rows(rows)) {
    SCOPED_TRACE(row.name);
    ScannerScenario scenario;
    scenario.pages = {RawPage(9000)};
    row.scenario(scenario);
    UsbSession session(scenario);
    ASSERT_EQ(session.Connect(), 0);
    // RunJob does not fit here: it waits for an end marker, while this job pauses at idle until
    // the caller resumes it.
    UsbAcquireStart(testing::RawParams(), 0);
    // The jam is reported, cleared by the device's own checks, then the library waits: ready.
    ASSERT_TRUE(session.WaitFor([&](const std::vector<Posted>& messages) {
      const std::vector<int> statuses = StatusesFromStart(messages);
      // The size is tested before the index size() - 2 is formed. A list such as 7, 1, 2, 15
      // passes for the jam row: the fault's status, then idle directly after it.
      return statuses.size() >= 2 && statuses[statuses.size() - 2] == row.status && statuses.back() == 15;
    }));
    UsbAcquireStartAfterJam();
    ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) {
      // Both are awaited, so the test does not depend on whether the 8 or the page arrives first.
      return testing::HasStatus(messages, 8) && !testing::PageMessages(messages).empty();
    }));
    EXPECT_GE(session.scanner().Count("jam-check"), 1u);
    // No next page is asked for after this one, so no end marker follows it in the list.
    EXPECT_EQ(testing::PageMessages(session.Messages()), std::vector<std::string>{"scan N/2"});
  }
}

TEST(UsbAcquireJobs, ThirdBadBlockCancelsTheJob) {
  ScannerScenario scenario;
  scenario.pages = {RawPage(30000)};
  scenario.bad_block_page = 1;
  // The device never gets the page right: only the cancel that the third bad block asks for can
  // end the job, however long that cancel takes to reach it.
  scenario.bad_block_times = 1000000;
  UsbSession session(scenario);
  ASSERT_EQ(session.Connect(), 0);
  UsbAcquireStart(testing::RawParams(), 0);
  const bool ended = session.WaitFor([](const std::vector<Posted>& messages) {
    return testing::HasEndMarker(messages);
  });
  const std::vector<int> statuses = testing::Statuses(session.Messages());
  // Collected before the assertion so that a job that never ends shows its statuses and the
  // device's requests in the failure text.
  std::string seen;
  for (int status : statuses)
    seen += std::to_string(status) + " ";
  for (const std::string& request : session.scanner().Requests())
    if (request.rfind("timeouts", 0) != 0)
      seen += "| " + request;
  ASSERT_TRUE(ended) << seen;
  const auto retry_out = std::find(statuses.begin(), statuses.end(), 100);
  ASSERT_NE(retry_out, statuses.end());
  // The 9 has to come directly after the 100, with no other status between giving up on the page
  // and the cancel.
  EXPECT_EQ(*(retry_out + 1), 9);
  // A lower bound, because further bad blocks may be read again before the cancel reaches the
  // device.
  EXPECT_GE(session.scanner().Count("page-retry"), 3u);
  EXPECT_GE(session.scanner().Count("cancel"), 1u) << "the watcher sent the cancel request";
}

TEST(UsbAcquireJobs, LowDiskSpaceShowsWhenIdleAndCancelsAJob) {
  ScannerScenario scenario;
  scenario.pages = {RawPage(8000, 1), RawPage(8000, 2), RawPage(8000, 3)};
  UsbSession session(scenario);
  ASSERT_EQ(session.Connect(), 0);
  // Waiting for 15 first proves that the 21 below is a change brought on by the new limit.
  ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) { return testing::HasStatus(messages, 15); }));
  ASSERT_EQ(zr::SetDiskFreeBytesLimit(100 * 1048576), 0u);
  ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) { return testing::HasStatus(messages, 21); }));
  RunJob(session, testing::RawParams());
  // JobStatuses would not do: it stops at the first 21, and here a 21 is expected in the middle of
  // the job.
  std::vector<int> job = StatusesFromStart(session.Messages());
  ASSERT_GE(job.size(), 3u);
  const auto cancel = std::find(job.begin(), job.end(), 9);
  ASSERT_NE(cancel, job.end()) << "the device ended the job as cancelled";
  // The search ends at the 9, so a 21 posted only after the cancel, when the library is idle
  // again, does not count.
  EXPECT_NE(std::find(job.begin(), cancel, 21), cancel) << "a page began on a low disk";
  // 8 is the status that completed jobs end with, so it must be absent from a cancelled one.
  EXPECT_EQ(std::find(job.begin(), job.end(), 8), job.end());
  EXPECT_GE(session.scanner().Count("cancel"), 1u);
}

}  // namespace
}  // namespace oramektwain
