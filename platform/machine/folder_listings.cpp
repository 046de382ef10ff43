/*
 * Answers lookups of names from a listing kept in memory per folder. Find fills a listing the
 * first time it needs one and does not read that folder again, so the run has to report what it
 * creates through Added and Made.
 */
#include "platform/machine/folder_listings.h"

#include "platform/text/text.h"

namespace zr {
namespace {

// One key per folder however its path was put together ("a/b", "a/b/", "a/./b").
std::string FolderKey(const std::filesystem::path& folder) {
  std::string key = folder.lexically_normal().native();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

std::filesystem::path FolderListings::Find(const std::filesystem::path& folder, std::u16string_view part,
                                           std::error_code& ec) {
  ec.clear();
  const std::string key = FolderKey(folder);
  auto listing = folders_.find(key);
  if (listing == folders_.end()) {
    Names names;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      names.emplace(ToUpper(Utf8ToUtf16(name)), std::move(name));  // the first of a spelling stays
    }
    // A listing that failed is not stored, so the next lookup tries the folder again.
    if (ec) return {};
    ++listed_;
    listing = folders_.emplace(key, std::move(names)).first;
  }
  const auto found = listing->second.find(ToUpper(part));
  if (found == listing->second.end()) return {};
  return folder / found->second;
}

void FolderListings::Added(const std::filesystem::path& path) {
  const auto listing = folders_.find(FolderKey(path.parent_path()));
  // Nothing is lost for an unlisted folder: its later listing reads the new name from the disk.
  if (listing == folders_.end()) return;
  std::string name = path.filename().string();
  listing->second.insert_or_assign(ToUpper(Utf8ToUtf16(name)), std::move(name));
}

void FolderListings::Made(const std::filesystem::path& path) {
  Added(path);
  // An existing listing is left as it is; only an unknown folder gets an empty one.
  folders_.try_emplace(FolderKey(path));
}

}  // namespace zr
