// What the simulated scanner does, read from a scenario file (JSON):
//
//   {
//     "product": "032a",                    model (product id of the vendor's scanners)
//     "instance": "6&1a2b3c&0&2",           instance part of the device id
//     "machine_info": "\nT=ON\nE=600X600\nG=300X300\nM=64\nC=210,297\nF=0,0,4960,7016",
//     "connect": "accept" | "refuse",      connect request answered 0x41/0x81
//     "logon": "accept" | "refuse",        logon answered 0x84
//     "scan_reply": "ok" | "busy" | "no_dp" | "other",   0x80, 0x82, 0x8A, 0x8B
//     "page_data_reply": "ok" | "82/81",   every page-data request refused with status 0x81
//     "unanswered": "",                    "machine_info" | "logon" | "scan" | "page" | "job_end"
//     "pages": [                           the pages of every job
//       {"kind": "raw", "file": "page.jpg"} | {"kind": "raw", "bytes": 100000, "seed": 7}
//       (raw pages: "pieces": "full" sends 4,096-byte transfers instead of cuts drawn from the seed;
//       every page: "block_bytes" caps the data of one block)
//       {"kind": "color", "width": 2479, "height": 3508} | {"kind": "gray", ...}
//     ],
//     "jam": {"page": 2, "polls": 2},      jam reported at the page-data request of page 2,
//                                          cleared after that many jam checks
//     "cover_open": {"page": 1, "polls": 2},
//     "jam_at_job_end": 1,                 job-end requests answered "jammed" first
//     "job_end": "ok" | "cancel",          job-end reply
//     "panel_cancel": {"page": 1},         the panel's cancel, reported at that page
//     "bad_blocks": {"page": 1, "times": 1, "block": 2},   that page sent with a bad block
//     "gone_at_page": 2                    the device vanishes while sending that page
//   }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/usbsim/page_stream.h"

namespace zr::usbsim {

struct ScannerScenario {
  std::string product = "032a";
  std::string instance = "6&1a2b3c&0&2";
  std::string machine_info = "\nT=ON\nE=600X600\nG=300X300\nM=64\nC=210,297\nF=0,0,4960,7016";
  bool refuse_connect = false;
  bool refuse_logon = false;
  uint8_t scan_status = 0x80;
  bool refuse_page_data = false;
  std::string unanswered;
  std::vector<ScenarioPage> pages;
  int jam_page = 0, jam_polls = 0;
  int cover_page = 0, cover_polls = 0;
  int jams_at_job_end = 0;
  bool cancel_at_job_end = false;
  int panel_cancel_page = 0;
  int bad_block_page = 0, bad_block_times = 1, bad_block_index = 1;
  int gone_at_page = 0;
};

// Parses a scenario; false with a reason when the text is not one. Relative "file" names are taken
// from `folder`.
bool ParseScenario(const std::string& json, const std::string& folder, ScannerScenario* out,
                   std::string* error);

}  // namespace zr::usbsim
