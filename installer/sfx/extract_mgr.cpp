#include "installer/sfx/extract_mgr.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "installer/common/crypt_api.h"
#include "installer/common/dead_temporaries.h"
#include "installer/common/debug_log.h"
#include "installer/common/staged_file_writer.h"
#include "installer/common/zip_names.h"
#include "installer/common/zip_reader.h"
#include "installer/sfx/extraction_folders.h"
#include "installer/sfx/extraction_progress.h"
#include "installer/sfx/payload_digest.h"
#include "installer/sfx/resreader.h"
#include "platform/base/win_error.h"
#include "platform/clock/clock.h"
#include "platform/file/profile_folders.h"
#include "platform/machine/windows_path.h"
#include "platform/process/command_line.h"
#include "platform/text/text.h"

namespace zr::sfx {
namespace {

namespace fs = std::filesystem;
using installer::DebugLogA;
using installer::DebugLogW;

constexpr char16_t kRuntime[] = u"Runtime";
constexpr char16_t kOptions[] = u"Options";
constexpr char16_t kInformation[] = u"Information";
constexpr uint32_t kDigestType = 482;
constexpr uint32_t kLaunchPauseMs = 1000;

std::u16string WithoutTrailingSlash(std::u16string path) {
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/'))
    path.pop_back();
  return path;
}

}  // namespace

std::optional<int64_t> EXTRACTMGR::ParseNumber(const std::u16string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    negative = text[i++] == u'-';
  int64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 18; ++i, ++digits)
    value = value * 10 + (text[i] - u'0');
  if (digits == 0)
    return std::nullopt;
  return negative ? -value : value;
}

bool EXTRACTMGR::ParseBoolean(const std::u16string& text) {
  if (EqualsNoCase(text, u"on") || EqualsNoCase(text, u"yes"))
    return true;
  return ParseNumber(text).value_or(0) != 0;
}

namespace {

// The name of a payload copy in the private folder.
std::string BlockName(uint32_t id) {
  return "payload-" + std::to_string(id) + ".zip";
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0)
      return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

EXTRACTMGR::EXTRACTMGR(std::vector<std::u16string> own_arguments) : own_arguments_(std::move(own_arguments)) {
  const std::u16string temp = WithoutTrailingSlash(KnownFolderPath(KnownFolder::kTemp));
  // The temporary folder lies in the profile of the user the run is for: where a profile they have
  // not used yet lacks it, the folders on its way are made as theirs (a run elevated for them would
  // make them its own, and the user's programs, the key container's making among them, could then
  // make nothing there). Only the private folder below is the run's.
  MakeFoldersInProfile(temp);
  api_.CreateDirectory(temp);
  private_ = std::make_unique<PrivateFolder>(temp);
  if (private_->ok())
    work_ = ToWindowsPath(private_->display_path());
  if (work_.empty())
    DebugLogW(u"No private folder in the temporary folder [%s]\n", temp.c_str());
  // The project comes from the program itself: without a private folder the stub still knows
  // whether it is silent, and the extraction reports its failure as any other.
  LoadProjectFile();
}

EXTRACTMGR::~EXTRACTMGR() {
  Cleanup();
}

void EXTRACTMGR::Cleanup() {
  KeepPayload(-1);
  if (work_.empty())
    return;
  private_->Remove();
  work_.clear();
  blocks_.clear();
}

int EXTRACTMGR::LoadProjectFile() {
  RESREADER reader;
  const uint32_t size = reader.Read(kRtRcData, u"PRJ_FILE", nullptr, 0);
  DebugLogA("Size = %d\n", static_cast<int>(size));
  if (size == 0 || size > kMaxProjectBytes)
    return 0;
  std::string bytes(size, '\0');
  if (reader.Read(kRtRcData, u"PRJ_FILE", reinterpret_cast<uint8_t*>(bytes.data()), size) != size)
    return 0;
  ini_ = installer::INIFILE::FromMemory(bytes, 9);
  return ini_ != nullptr ? 1 : 0;
}

std::optional<std::u16string> EXTRACTMGR::Value(const char16_t* section, const char16_t* key) {
  std::u16string value;
  if (ini_ == nullptr || !ini_->GetValue(section, key, &value))
    return std::nullopt;
  return value;
}

std::optional<int64_t> EXTRACTMGR::Number(const char16_t* section, const char16_t* key) {
  const std::optional<std::u16string> value = Value(section, key);
  if (!value)
    return std::nullopt;
  return ParseNumber(*value).value_or(0);
}

bool EXTRACTMGR::Boolean(const char16_t* section, const char16_t* key, bool fallback, const char* name) {
  const std::optional<std::u16string> value = Value(section, key);
  if (!value) {
    DebugLogA(fallback ? "Default to true\n" : "Default to false\n");
    return fallback;
  }
  DebugLogA("%s = [%s]\n", name, Utf16ToUtf8(*value).c_str());
  return ParseBoolean(*value);
}

bool EXTRACTMGR::IsSilent() {
  return Boolean(kRuntime, u"Silent", true, "Silent");
}
bool EXTRACTMGR::AllowChangeTarget() {
  return Boolean(kRuntime, u"AllowChangeTarget", true, "AllowChangeTarget");
}
bool EXTRACTMGR::AppendTimestampFolder() {
  return Boolean(kOptions, u"AppendTimestampFolder", false, "AppendTimestampFolder");
}
bool EXTRACTMGR::CheckDriverExtractPathLength() {
  return Boolean(kOptions, u"CheckDriverExtractPathLength", false, "CheckDriverExtractPathLength");
}

bool EXTRACTMGR::GetExtractPath(std::u16string* out) {
  out->clear();
  const std::optional<std::u16string> value = Value(kRuntime, u"ExtractPath");
  if (!value)
    return false;
  DebugLogA("DefaultPath = [%s]\n", Utf16ToUtf8(*value).c_str());
  *out = ReplaceDirective(*value);
  DebugLogA("After ReplaceDirective = [%s]\n", Utf16ToUtf8(*out).c_str());
  return true;
}

uint32_t EXTRACTMGR::GetFileCount() {
  if (file_count_ == 0) {
    const int64_t count = Number(kInformation, u"FileCount").value_or(1);
    file_count_ = count > 0 && count < UINT32_MAX ? static_cast<uint32_t>(count) : 1;
  }
  return file_count_;
}

std::u16string EXTRACTMGR::ReplaceDirective(const std::u16string& text) {
  const std::u16string current = WindowsCurrentFolder();
  std::u16string program_files;
  installer::QVAPI::GetProgramFilesDir(&program_files, 260, false);
  const std::pair<const char16_t*, std::u16string> directives[] = {
      {u"%TEMP%", WithoutTrailingSlash(KnownFolderPath(KnownFolder::kTemp))},
      {u"%APPDATA%", KnownFolderPath(KnownFolder::kProgramData)},
      {u"%PROGRAMFILES%", program_files},
      {u"%WINDOWS%", KnownFolderPath(KnownFolder::kWindows)},
      {u"%SYSTEM%", KnownFolderPath(KnownFolder::kSystem)},
      {u"%CURRENT%", WithoutTrailingSlash(current)},
  };
  std::u16string result = text;
  for (const auto& [directive, value] : directives) {
    // Only the upper-case spelling is a directive.
    if (result.find(directive) != std::u16string::npos)
      installer::QVAPI::ReplaceAll(result, directive, value);
  }
  return result;
}

void EXTRACTMGR::KeepPayload(int fd) {
  if (payload_ >= 0)
    ::close(payload_);
  payload_ = fd;
}

bool EXTRACTMGR::VerifyBlock(uint32_t id) {
  // Made in the folder the stub holds, exclusively and never through a link, and kept open to be read
  // back: what is checked is what is extracted, whatever takes the copy's name meanwhile.
  int fd = -1;
  if (const uint32_t error = private_->folder().CreateFile(BlockName(id), 0600, &fd, O_RDWR); error != 0) {
    DebugLogA("Open error = %ld\n", static_cast<long>(error));
    return false;
  }
  Sha1Stream sha1;
  bool written = true;
  const bool read = RESREADER().Stream(kRtRcData, id, [&](const uint8_t* data, size_t size) {
    written = WriteAll(fd, data, size) && sha1.Add(data, size);
    return written;
  });
  Digest actual{}, stored{};
  const bool have_actual = read && written && sha1.Finish(&actual);
  const bool have_stored = RESREADER().Read(kDigestType, 1, stored.data(), 20) == 20 && CryptDigest(&stored);
  const bool match =
      have_actual && have_stored && installer::CryptAPI().CompareDigest(actual.data(), stored.data());
  DebugLogA(match ? "Zip has been verified. Correct data!\n" : "Zip has been verified. Incorrect data!\n");
  if (!match) {
    ::close(fd);
    return false;
  }
  // Every block is copied out under a name of its own, and the last one is what is extracted.
  KeepPayload(fd);
  return true;
}

int EXTRACTMGR::WritePayloadZip() {
  if (work_.empty())
    return 0;
  for (uint32_t id = 1;; ++id) {
    if (RESREADER().Read(kRtRcData, id, nullptr, 0) == 0)
      return static_cast<int>(id - 1);
    blocks_.push_back(BlockName(id));
    if (!VerifyBlock(id)) {
      for (uint32_t made = 1; made <= id; ++made)
        private_->folder().DeleteFile(BlockName(made));
      blocks_.clear();
      KeepPayload(-1);
      return 0;
    }
  }
}

bool EXTRACTMGR::ExtractEntries(const std::u16string& target, bool* refused) {
  return ExtractPayloadEntries(private_->folder(), payload_, target, api_, progress_, refused);
}

uint32_t EXTRACTMGR::OpenTarget(const std::u16string& target, GuardedFolder* folder) {
  bool refused = false;
  const uint32_t error =
      OpenExtractionFolder(WithoutTrailingSlash(FullWindowsPath(target)), nullptr, folder, &refused);
  if (refused)
    Refused();
  return error;
}

void EXTRACTMGR::Refused() {
  // The program would start from a folder another user could change: no start is made, and the run
  // fails as a refused start does.
  if (Number(kRuntime, u"LaunchEXE").value_or(0) != 0) {
    DebugLogA("The extraction folder is refused: the program is not started\n");
    start_failed_ = true;
  }
}

namespace {

// The file entry `i` of `zip`, put as `file` in its held folder below the extraction folder: written
// in place, else staged in the private folder `work`, read back through it and copied into place with
// `api`, never after a refusal. `path` is the entry's Windows path, for the copy and the log. kZipOk,
// or the reader's failure.
int32_t PlaceEntry(installer::ZIPHANDLE zip, int32_t i, const std::string& file, const std::u16string& path,
                   const GuardedFolder& folder, const GuardedFolder& work, installer::QVAPI& api,
                   installer::StagedFileWriter* writer) {
  const int32_t result = installer::ZipUnzipEntryInto(zip, i, folder, file, writer);
  DebugLogW(u"-- [%s] [%d]\n", path.c_str(), static_cast<int>(result));
  if (result == installer::kZipOk || !installer::ZipMayRetryByCopy(result, path))
    return result;
  const std::string staged = "entry-" + std::to_string(i) + ".part";
  bool copied = false;
  if (installer::ZipUnzipEntryInto(zip, i, work, staged) == installer::kZipOk) {
    installer::PlacedFile placed;
    if (work.OpenFile(staged, O_RDONLY, &placed.fd) == 0) {
      placed.shown = ToWindowsPath(work.host() / staged);
      copied = api.CopyFile(placed, path, false) != 0;
      ::close(placed.fd);
    }
    work.DeleteFile(staged);
  }
  return copied ? installer::kZipOk : result;
}

}  // namespace

bool ExtractPayloadEntries(const GuardedFolder& work, int payload, const std::u16string& target,
                           installer::QVAPI& api, ExtractionProgress* progress, bool* refused) {
  bool ignored = false;
  bool& refusal = refused != nullptr ? *refused : ignored;
  refusal = false;
  // The block checked is the block read: through the descriptor it was written and hashed through.
  int32_t result = 0;
  installer::ZIPHANDLE zip = installer::ZipOpenDescriptor(payload, &result);
  if (zip == nullptr)
    return false;
  // One for all entries: each folder is listed once, and no file is placed before its data is on
  // disk, without a wait per file.
  installer::StagedFileWriter writer(installer::StagedFileWriter::Durability::kDataFirst);
  // Nothing is made or written in a folder before it is judged, the extraction folder first.
  GuardedFolder top;
  if (const uint32_t error = OpenExtractionFolder(target, &writer.listings(), &top, &refusal);
      error != ERROR_SUCCESS) {
    DebugLogA("Failed to create [%s]\n", Utf16ToUtf8(target).c_str());
    DebugLogA("-- error %ld\n", static_cast<long>(error));
    installer::ZipClose(zip);
    if (progress != nullptr)
      progress->Finish();
    return false;
  }
  FoldersBelow folders(top, &writer.listings());
  installer::ZIPENTRY count{};
  installer::ZipGetEntry(zip, -1, &count);
  bool all = true;
  installer::ZipNameSet names;
  installer::TemporarySweeper sweeper;  // entries a killed stub left half written
  for (int32_t i = 0; i < count.index; ++i) {
    installer::ZIPENTRY entry{};
    std::u16string path;
    if (installer::ZipGetEntry(zip, i, &entry) != installer::kZipOk ||
        !installer::JoinUnderFolder(target, entry.name, &path)) {
      DebugLogA("-- entry %d refused\n", static_cast<int>(i));
      all = false;
      continue;
    }
    if (!names.IsFirst(entry.name)) {
      DebugLogW(u"-- [%s] skipped: the first entry of a name is the one\n", path.c_str());
      continue;
    }
    // A folder entry names its folder; a file entry its folder's parts, then the file.
    const bool is_folder = (entry.attributes & 0x10) != 0;
    const std::u16string_view name(entry.name);
    const size_t slash = name.rfind(u'\\');
    const size_t parts = is_folder ? name.size() : slash == std::u16string_view::npos ? 0 : slash;
    uint32_t error = ERROR_SUCCESS;
    bool judged_out = false;
    const GuardedFolder* folder = folders.Folder(name.substr(0, parts), &error, &judged_out);
    if (folder == nullptr) {
      DebugLogW(u"-- [%s] not extracted: its folder is refused (%d)\n", path.c_str(),
                static_cast<int>(error));
      refusal = refusal || judged_out;
      all = false;
      continue;
    }
    if (!is_folder) {
      sweeper.SweepHeldFolder(*folder, path);
      const std::string file = Utf16ToUtf8(name.substr(slash == std::u16string_view::npos ? 0 : slash + 1));
      all = PlaceEntry(zip, i, file, path, *folder, work, api, &writer) == installer::kZipOk && all;
      if (progress != nullptr)
        progress->Note(path);
    }
  }
  if (const int error = writer.Sync(); error != 0) {
    DebugLogA("-- entries not placed (%d)\n", error);
    all = false;
  }
  installer::ZipClose(zip);
  if (progress != nullptr)
    progress->Finish();
  return all;
}

void EXTRACTMGR::Launch(const std::u16string& target, Process* wait_for, bool* wait) {
  std::u16string execute = Value(kRuntime, u"Execute").value_or(u"");
  std::u16string folder;
  std::u16string program;  // the file started; empty: the command line's first word
  if (!execute.empty()) {
    DebugLogA("Execute [%s]\n", Utf16ToUtf8(execute).c_str());
    execute = ReplaceDirective(execute);
    const size_t slash = execute.rfind(u'\\');
    if (slash != std::u16string::npos && slash > 0) {
      const std::u16string part = execute.substr(0, slash);
      installer::QVAPI::ReplaceAll(execute, part, target);
      DebugLogA(" After replace[%s]\n", Utf16ToUtf8(execute).c_str());
      folder = target;
    } else if (slash == std::u16string::npos) {
      // A bare name is a file of the extraction folder: searched for, it would be found in the
      // package's own folder first, where anything may lie beside a download.
      program = target + u"\\" + execute;
    }
  }
  std::u16string arguments = Value(kRuntime, u"CmdLine").value_or(u"");
  if (!arguments.empty()) {
    DebugLogA("CmdLine - [%s]\n", Utf16ToUtf8(arguments).c_str());
    arguments = ReplaceDirective(arguments);
  }
  std::u16string command = u"\"" + execute + u"\" " + arguments;
  DebugLogA("wszCommand - [%s]\n", Utf16ToUtf8(command).c_str());
  DebugLogA("Own arguments passed on - %d\n", static_cast<int>(own_arguments_.size()));
  for (const std::u16string& argument : own_arguments_)
    command += u" " + QuotedCommandWord(argument);
  ProcessOptions options;
  options.application = program;
  options.command_line = command;
  options.current_folder = folder.empty() ? target : folder;  // no folder part: the extraction folder
  DebugLogA("wszPath - [%s]\n", Utf16ToUtf8(options.current_folder).c_str());
  // The program lies in the extraction folder, which may lie in a folder another user may change
  // (the temporary folder of the user who started the stub): that user could put a folder of its
  // own under its name, and the program of its own there would run with the stub's rights. The
  // starter judges the program's folder and refuses such a start. A folder that is not there fails
  // the start as the system's would.
  const std::filesystem::path host_folder = MapWindowsPath(options.current_folder);
  std::error_code unreachable;
  const bool there = !host_folder.empty() && std::filesystem::is_directory(host_folder, unreachable);
  Process process;
  std::string refusal;
  const uint32_t error = there ? Process::Start(options, &process, &refusal) : ERROR_DIRECTORY;
  // A start refused or failed is the run's failure, not a line in the log alone: the package did not
  // do what it is for, and whoever started it has to learn so.
  if (!refusal.empty()) {
    DebugLogA("%s\n", refusal.c_str());
    start_failed_ = true;
  } else if (error != 0) {
    DebugLogA("CreateProcess failure - %ld\n", static_cast<long>(error));
    start_failed_ = true;
  } else if (Number(kRuntime, u"WaitForEXE").value_or(0) != 0) {
    *wait_for = process;
    *wait = true;
  }
  Sleep(kLaunchPauseMs);
}

int EXTRACTMGR::ExtractAndLaunch(Process* wait_for) {
  if (ini_ == nullptr)
    return 0;
  if (work_.empty()) {
    DebugLogA("No private folder: nothing extracted\n");
    failed_ = true;
    return 0;
  }
  if (WritePayloadZip() == 0 || blocks_.empty()) {
    failed_ = true;
    Cleanup();
    return 0;
  }
  std::u16string target = target_;
  if (target.empty())
    GetExtractPath(&target);
  target = FullWindowsPath(target);  // a relative folder starts at the current folder
  DebugLogA("wszDirExtract [%s]\n", Utf16ToUtf8(target).c_str());
  GetFileCount();
  bool refused = false;
  if (!ExtractEntries(WithoutTrailingSlash(target), &refused)) {
    failed_ = true;
    if (refused)
      Refused();
  }
  bool wait = false;
  if (Number(kRuntime, u"LaunchEXE").value_or(0) != 0 && !failed_) {
    Launch(WithoutTrailingSlash(target), wait_for, &wait);
    failed_ = failed_ || start_failed_;
  }
  Cleanup();
  return 0;
}

}  // namespace zr::sfx
