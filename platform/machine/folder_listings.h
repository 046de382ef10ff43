// Names looked up without regard to case, for a run that places many files in a few folders.
//
// A Windows path names a file in any spelling, so a name not found as spelled is looked for in a
// listing of its folder. A run that creates thousands of files would list a folder for each new
// one; with FolderListings it lists each folder once, the first time a name in it is missing,
// and adds every name it creates there itself. The listings are the run's own view: a name that
// another process creates meanwhile is seen only once the run lists that folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "platform/base/export.h"

namespace zr {

class ZR_VISIBLE FolderListings {
 public:
  // The entry of `folder` whose name equals `part` without regard to case (the first the folder
  // listed of several); empty when there is none, with `ec` set when the folder does not list.
  std::filesystem::path Find(const std::filesystem::path& folder, std::u16string_view part, std::error_code& ec);

  // The run made `path` (a file or a folder): its name joins its folder's listing, when that
  // folder was listed already, in place of another spelling of it.
  void Added(const std::filesystem::path& path);

  // The run made the folder `path` itself: it starts with nothing in it, so a name missing there
  // needs no listing.
  void Made(const std::filesystem::path& path);

  // How many folders were listed: each at most once.
  size_t listed() const { return listed_; }

 private:
  // Per folder: the names it holds, case-folded, and each as the folder spells it.
  using Names = std::unordered_map<std::u16string, std::string>;
  std::unordered_map<std::string, Names> folders_;
  size_t listed_ = 0;
};

}  // namespace zr
