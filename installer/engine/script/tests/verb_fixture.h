// A caller window and a package run for the tests of the verb families: the script is written to
// a fresh machine root, run by a PkgInst, and every message the run sends is kept.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "installer/engine/include/caller_messages.h"
#include "installer/engine/script/font_verbs.h"
#include "installer/engine/script/pkg_inst.h"
#include "platform/text/text.h"
#include "platform/window/window_constants.h"
#include "platform/window/window_manager.h"
#include "testing/machine_root/fresh_machine_root.h"

namespace zr::installer::engine::testing {

struct Status {
  uint16_t kind;
  uint16_t status;
  std::u16string text;
  bool operator==(const Status& o) const { return kind == o.kind && status == o.status && text == o.text; }
};

inline void PrintTo(const Status& s, std::ostream* os) {
  *os << "{" << s.kind << ", " << s.status << ", \"" << std::string(s.text.begin(), s.text.end()) << "\"}";
}

// Script text as UTF-16 with its byte-order mark and Windows line ends, long enough for the reader
// (30 bytes and more). `text` is UTF-8.
inline std::string ScriptText(const std::string& text) {
  std::u16string wide;
  for (char16_t c : Utf8ToUtf16(text + "[Padding]\nPadding = ................\n")) {
    if (c == u'\n') wide += u'\r';
    wide += c;
  }
  std::string out = "\xFF\xFE";
  for (char16_t c : wide) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

inline constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DejaVu Sans under the family name "Zrtest Sans" (same length, in the name table's ASCII and
// UTF-16BE records), a face the machine does not have yet.
inline void WriteRenamedFont(const std::filesystem::path& path) {
  // In one piece: a byte-wise read of the font's 750 KB costs a sanitized test a good part of a second.
  std::ifstream in(kDejaVuSans, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string bytes = std::move(whole).str();
  auto replace_all = [&bytes](const std::string& from, const std::string& to) {
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
      bytes.replace(at, from.size(), to);
    }
  };
  replace_all("DejaVu Sans", "Zrtest Sans");
  replace_all(std::string("\0D\0e\0j\0a\0V\0u\0 \0S\0a\0n\0s", 22), std::string("\0Z\0r\0t\0e\0s\0t\0 \0S\0a\0n\0s", 22));
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class VerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowClassInfo info;
    info.name = u"VerbCallerProbe";
    info.procedure = [this](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
      if (m == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const CopyDataStruct*>(lp);
        statuses.push_back({LowWord(static_cast<uint32_t>(wp)), HighWord(static_cast<uint32_t>(wp)),
                            std::u16string(static_cast<const char16_t*>(cds->bytes))});
        return 1;
      }
      if (m == WM_PKG_SIMSTEP) ++simsteps;
      if (m == WM_UNINST_INFO) restarts.push_back(lp);
      if (m == WM_PKG_SIMSTEP || m == WM_UNINST_INFO || m == WM_PKG_PROGRESS) return 1;
      return DefWindowProc(w, m, wp, lp);
    };
    RegisterClass(info);
    CreateWindowArgs args;
    args.class_name = info.name;
    args.parent = kHwndMessage;
    window = CreateWindowEx(args);
    ASSERT_NE(window, 0u);
  }
  void TearDown() override {
    inst.reset();
    // A font a test installed stays loaded in this process until it is removed; a later test
    // would find its face installed already.
    RemoveRecordedFonts();
    DestroyWindow(window);
    UnregisterClass(u"VerbCallerProbe");
  }

  // Runs the Install section of `script` (with "-mt C:\Target" and the given job); the result.
  int Install(const std::string& script, PKGJOB job = {}) {
    root.WriteFile(u"C:\\Pkg\\setup.pnf", ScriptText(script));
    job_ = job;
    job_.wszPnfPath = u"C:\\Pkg\\setup.pnf";
    if (job_.wszSourcePath.empty()) job_.wszSourcePath = u"C:\\Pkg";
    inst = std::make_unique<PkgInst>(&api, main_target.c_str(), u"C:\\Links", nullptr, nullptr, nullptr);
    statuses.clear();
    restarts.clear();
    simsteps = 0;
    return inst->InstallPackage(window, &job_);
  }

  bool Exists(std::u16string_view windows_path) const {
    std::error_code ec;
    return std::filesystem::exists(root.Map(windows_path), ec);
  }

  zr::testing::FreshMachineRoot root;
  QVAPI api;
  std::u16string main_target = u"C:\\Target";
  WindowHandle window = 0;
  PKGJOB job_;
  std::unique_ptr<PkgInst> inst;
  std::vector<Status> statuses;
  std::vector<int64_t> restarts;
  int simsteps = 0;
};

}  // namespace zr::installer::engine::testing
