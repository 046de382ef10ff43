#include "installer/common/folder_tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "installer/common/folder_walk.h"
#include "installer/common/qvapi.h"
#include "installer/common/staged_file_writer.h"
#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/whole_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr::installer {
namespace {

uint32_t FromErrno(int error) {
  return WinErrorFromHost(std::error_code(error, std::generic_category()));
}

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\')
    path += u'\\';
  return path + std::u16string(name);
}

struct Listed {
  std::string name;  // the host name, as the listing gives it
  bool folder;
};

// The plain files and folders of a held folder, by name; links and anything else are left out,
// so the copy never follows a link, and so are names that are no single Windows name.
std::vector<Listed> ListHeld(const GuardedFolder& folder, const std::u16string& windows, size_t* skipped) {
  std::vector<Listed> entries;
  for (const GuardedFolder::Entry& entry : WalkEntries(folder, windows, skipped)) {
    if (entry.is_folder() || entry.is_file())
      entries.push_back({entry.name, entry.is_folder()});
  }
  return entries;
}

class Walk {
 public:
  Walk(const FolderTreeCopy& how, StagedFileWriter& writer) : how_(how), writer_(writer) {}

  // One level: `target` is null in a simulation; a target that was refused is passed with its
  // error, and each file below it fails with that error.
  void Level(const GuardedFolder& source, const std::u16string& source_text, const GuardedFolder* target,
             uint32_t target_error, const std::u16string& target_text, size_t depth) {
    if (depth > kMaxWalkDepth || !visited_.Enter(source.fd()))
      return;  // a folder mounted inside itself is walked once
    size_t skipped = 0;
    const std::vector<Listed> entries = ListHeld(source, source_text, &skipped);
    // What the copy did not take fails the copy; only the folder is named, never the name itself.
    for (size_t i = 0; i < skipped; ++i)
      Finished(target_text, ERROR_INVALID_NAME, false);
    for (const Listed& entry : entries) {
      const std::u16string name = Utf8ToUtf16(entry.name);
      if (entry.folder || !MatchesPattern(name, how_.pattern))
        continue;
      const std::u16string from = Join(source_text, name), to = Join(target_text, name);
      if (how_.simulate) {
        Finished(to, ERROR_SUCCESS, false);
        continue;
      }
      if (how_.starting)
        how_.starting(from, to);
      Finished(to, target != nullptr ? CopyOne(source, entry.name, *target) : target_error, false);
    }
    if (!how_.recursive)
      return;
    for (const Listed& entry : entries) {
      const std::u16string name = Utf8ToUtf16(entry.name);
      if (!entry.folder || !MatchesPattern(name, how_.pattern))
        continue;
      const std::u16string from = Join(source_text, name), to = Join(target_text, name);
      if (depth >= kMaxWalkDepth) {
        // Deeper than the walk goes: neither entered nor made, and the copy says it is not whole.
        Finished(to, ERROR_FILENAME_EXCED_RANGE, true);
        continue;
      }
      const GuardedFolder source_child = source.Child(entry.name, GuardedFolder::kLiteral);
      if (!source_child.ok()) {
        Finished(to, source_child.error(), true);
        continue;
      }
      if (how_.simulate) {
        Level(source_child, from, nullptr, ERROR_SUCCESS, to, depth + 1);
        continue;
      }
      GuardedFolder target_child;
      uint32_t error = target_error;
      if (target != nullptr) {
        target_child = target->Child(entry.name, GuardedFolder::kCreate | GuardedFolder::kLiteral, &writer_.listings());
        error = target_child.error();
      }
      if (!target_child.ok()) {
        Finished(to, error, true);
        continue;
      }
      Level(source_child, from, &target_child, ERROR_SUCCESS, to, depth + 1);
    }
  }

 private:
  uint32_t CopyOne(const GuardedFolder& source, const std::string& name, const GuardedFolder& target) {
    // The name the listing gave, never followed and never waited on: a link or a pipe put there
    // meanwhile is no file of the tree.
    int in = -1;
    if (const uint32_t error = source.OpenFile(name, O_RDONLY, &in); error != ERROR_SUCCESS)
      return error;
    const uint32_t error = PlaceFileStaged(writer_, in, target, name, how_.fail_if_exists);
    close(in);
    return error;
  }

  void Finished(const std::u16string& target, uint32_t error, bool is_folder) const {
    if (how_.finished)
      how_.finished(target, error, is_folder);
  }

  const FolderTreeCopy& how_;
  StagedFileWriter& writer_;
  VisitedFolders visited_;
};

}  // namespace

uint32_t PlaceFileStaged(StagedFileWriter& writer, int source, const GuardedFolder& target_folder,
                         std::string_view name, bool fail_if_exists) {
  if (!target_folder.ok())
    return ERROR_PATH_NOT_FOUND;
  GuardedFolder::Entry existing;
  if (const uint32_t error = target_folder.Find(name, &existing, &writer.listings()); error != ERROR_SUCCESS)
    return error;
  if (!existing.missing()) {
    if (fail_if_exists)
      return ERROR_FILE_EXISTS;
    if (existing.is_folder())
      return ERROR_ACCESS_DENIED;
    if (target_folder.InUse(existing.name))
      return ERROR_SHARING_VIOLATION;
  }
  struct stat info {};
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode))
    return ERROR_ACCESS_DENIED;
  StagedFileWriter::File file = writer.Open(target_folder, existing.name, BitsFromSource(info.st_mode).bits);
  file.CopyFrom(source);
  const int error = file.Commit();
  return error == 0 ? ERROR_SUCCESS : FromErrno(error);
}

uint32_t CopyFolderTree(std::u16string_view source, std::u16string_view target, const FolderTreeCopy& how) {
  // The source is read as every road reads one (a link inside the machine root is passed); only the
  // target, which is written, is reached without passing any.
  const GuardedFolder source_folder = GuardedFolder::OpenToRead(source);
  if (!source_folder.ok())
    return source_folder.error();
  StagedFileWriter writer(true);
  GuardedFolder target_folder;
  uint32_t target_error = ERROR_SUCCESS;
  if (!how.simulate) {
    target_folder = GuardedFolder::Open(target, 0, &writer.listings());
    // What the tree installs a trusted run may start later: never into a folder another user
    // could change, nor on a way they could.
    target_error = target_folder.ok() ? target_folder.JudgedAsTrusted() : target_folder.error();
  }
  Walk(how, writer).Level(source_folder, std::u16string(source),
                          how.simulate || target_error != ERROR_SUCCESS ? nullptr : &target_folder,
                          target_error, std::u16string(target), 1);
  if (target_error != ERROR_SUCCESS)
    return target_error;
  // A file whose data or folder did not reach the disk is no file placed.
  const int synced = writer.Sync();
  return synced == 0 ? ERROR_SUCCESS : FromErrno(synced);
}

}  // namespace zr::installer
