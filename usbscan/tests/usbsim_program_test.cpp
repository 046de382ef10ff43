// The library against the usbsim program in a process of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/usbsim/usbsim_process.h"
#include "usbscan/acquire_exports.h"
#include "usbscan/status_codes.h"
#include "usbscan/tests/usb_session.h"

namespace oramektwain {
namespace {

using testing::Posted;

TEST(UsbsimProgram, ServesAJobAndRecordsEveryRequest) {
  zr::usbsim::ScannerScenario unused;
  testing::UsbSession session(unused, false);
  const std::string scenario = (session.root().path() / "scenario.json").string();
  const std::string record = (session.root().path() / "requests.txt").string();
  std::ofstream(scenario) << R"({"product": "032b", "pages": [{"kind": "gray", "width": 100, "height": 20}]})";
  zr::usbsim::UsbsimProcess usbsim(ZR_USBSIM, scenario, record);
  ASSERT_EQ(usbsim.ready_line().rfind("interface \\\\?\\usb#vid_f5a1&pid_032b&mi_02#", 0), 0u) << usbsim.ready_line();
  ASSERT_EQ(session.Connect(), 0);
  UsbScanParams params = testing::ColorParams();
  params.ClrMode = 2;
  UsbAcquireStart(params, 0);
  // A caller asks for the next page once a page has arrived, as the bridge does; a request made before
  // then belongs to no page.
  ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) {
    return testing::HasStatus(messages, 8) && !testing::PageMessages(messages).empty();
  }));
  UsbAcquireNextPageReq();
  ASSERT_TRUE(session.WaitFor([](const std::vector<Posted>& messages) { return testing::HasEndMarker(messages); }));
  EXPECT_EQ(UsbAcquireDisConnect(), 0);
  EXPECT_EQ(usbsim.Stop(), 0);
  std::ifstream in(record);
  std::vector<std::string> requests;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("timeouts", 0) != 0 && line != "jam-check")
      requests.push_back(line);
  EXPECT_EQ(requests, (std::vector<std::string>{"connect", "logon", "machine-info", "scan", "page-data", "page-ok",
                                                "page-data", "job-end", "disconnect"}));
}

}  // namespace
}  // namespace oramektwain
