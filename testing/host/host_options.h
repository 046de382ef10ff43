// The host stand-in's command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/include/acqbridge.h"

namespace zr::host {

struct HostOptions {
  std::filesystem::path machine_root;  // empty: ZR_MACHINE_ROOT
  std::filesystem::path output_folder;
  ScanCommInitParam init{};
  ScanCommSettings settings{};
  // USB jobs.
  bool resume_after_jam = false;
  int cancel_after_pages = -1;  // -1: never cancel
};

// Reads the arguments after the program name; nothing, with `error` set, for a wrong command line.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& args, std::string& error);

extern const char kHostUsage[];

}  // namespace zr::host
