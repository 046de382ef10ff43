// EXTRACTMGR: the package of a self-extractor. It reads the project file and the payload from the
// program's own resources, checks each payload block against the stored digest, unpacks the zip
// into the target folder and starts the packaged program.
//
// Every file it writes goes into a private folder it makes under the temporary folder (owner
// only, made exclusively); the folder is removed whatever way the run ends, and one that a killed
// stub left is removed by the next. Entry names are joined to the target (and to the private
// folder) only when they stay below it, and written only into folders no other user could change; an
// entry that is refused or cannot be written fails the extraction, and then nothing is started.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer/common/ini_file.h"
#include "installer/common/qvapi.h"
#include "installer/sfx/private_folder.h"
#include "platform/process/process.h"
#include "platform/window/window_types.h"

namespace zr::sfx {

inline constexpr uint32_t kReportBytes = 1040;  // 520 UTF-16 units: a file reported by WM_COPYDATA
inline constexpr uint32_t kReportUnits = kReportBytes / 2;
inline constexpr uint32_t kMaxProjectBytes = 1 << 20;

class ExtractionProgress;

// Unpacks every entry of the payload zip open at `payload` below the folder `target` (a full Windows
// path). The zip is read through that descriptor alone: it is the payload copy the stub wrote into
// its private folder `work` and checked through the same descriptor, so whatever takes its name
// meanwhile is never what is extracted. An entry whose name would leave the
// folder is refused, the first entry of a name is the one taken, and an entry that cannot be
// written in place is staged in `work` and copied from there with `api`. Nothing in `work` is
// reached by its path, which another user who owns the temporary folder could lead elsewhere. The
// extraction folder, and each folder below it an entry enters or makes, is judged before anything is
// made or written in it (extraction_folders.h): where another user could change one, its entries are
// not extracted and *refused (when given) is set. Each file is noted to `progress` (may be null).
// True when every entry was placed.
bool ExtractPayloadEntries(const GuardedFolder& work, int payload, const std::u16string& target,
                           installer::QVAPI& api, ExtractionProgress* progress, bool* refused = nullptr);

class EXTRACTMGR {
 public:
  // `own_arguments`: the program's arguments after its name, passed on to the started program.
  explicit EXTRACTMGR(std::vector<std::u16string> own_arguments = {});
  ~EXTRACTMGR();
  EXTRACTMGR(const EXTRACTMGR&) = delete;
  EXTRACTMGR& operator=(const EXTRACTMGR&) = delete;

  // Reads the project file ("PRJ_FILE"); 1 when there is one.
  int LoadProjectFile();
  bool has_project() const { return ini_ != nullptr; }

  bool IsSilent();
  bool AllowChangeTarget();
  bool AppendTimestampFolder();
  bool CheckDriverExtractPathLength();
  // ExtractPath with its directives replaced; false (and `out` empty) when absent.
  bool GetExtractPath(std::u16string* out);
  uint32_t GetFileCount();
  void SetTargetPath(const std::u16string& path) { target_ = path; }
  // Opens the extraction folder `path` (a Windows path, relative to the current folder when not full)
  // as the extraction opens it (OpenExtractionFolder): made where missing and judged, nothing made or
  // written where another user could change it. ERROR_ACCESS_DENIED there, and a start the package
  // asks for then counts as refused (start_failed()).
  uint32_t OpenTarget(const std::u16string& path, GuardedFolder* folder);
  const std::u16string& target_path() const { return target_; }
  // Where each extracted file is noted for the page (none: nothing is shown).
  void SetProgress(ExtractionProgress* progress) { progress_ = progress; }
  // Replaces the six upper-case directives.
  std::u16string ReplaceDirective(const std::u16string& text);

  // Copies each payload block into the private folder while hashing it and checks it; the number
  // of blocks, 0 when there is none or one fails its check. The last block's copy stays open as it
  // was written and hashed: the extraction reads it through that descriptor.
  int WritePayloadZip();
  // Unpacks the payload and starts the program; true when a program to be waited for started.
  // Returns 0 as the frame expects; failed() tells whether anything went wrong, start_failed()
  // whether that was the start of the program (refused, or failed as the system's would).
  int ExtractAndLaunch(Process* wait_for);
  bool failed() const { return failed_; }
  bool start_failed() const { return start_failed_; }
  // The private folder as a Windows path, for messages only; empty when it could not be made.
  const std::u16string& display_path() const { return work_; }
  // Removes the private folder and what it holds.
  void Cleanup();

  // A project-file number: optional blanks and sign, then decimal digits; nothing without digits.
  static std::optional<int64_t> ParseNumber(const std::u16string& text);
  // A project-file boolean: a non-zero number, "on" or "yes" (without regard to case).
  static bool ParseBoolean(const std::u16string& text);

 private:
  bool Boolean(const char16_t* section, const char16_t* key, bool fallback, const char* name);
  std::optional<int64_t> Number(const char16_t* section, const char16_t* key);
  std::optional<std::u16string> Value(const char16_t* section, const char16_t* key);
  bool VerifyBlock(uint32_t id);
  // Holds `fd` as the payload copy to extract (-1: none), letting go of the one held before.
  void KeepPayload(int fd);
  bool ExtractEntries(const std::u16string& target, bool* refused);
  // A folder of the extraction was refused: a start the package asks for is refused with it.
  void Refused();
  void Launch(const std::u16string& target, Process* wait_for, bool* wait);

  std::vector<std::u16string> own_arguments_;
  installer::QVAPI api_;
  std::unique_ptr<installer::INIFILE> ini_;
  std::unique_ptr<PrivateFolder> private_;
  std::u16string work_;
  std::u16string target_;
  std::vector<std::string> blocks_;  // names of the payload copies in the private folder
  int payload_ = -1;                 // the last checked copy, open as it was written and hashed
  uint32_t file_count_ = 0;
  ExtractionProgress* progress_ = nullptr;
  bool failed_ = false;
  bool start_failed_ = false;
};

}  // namespace zr::sfx
