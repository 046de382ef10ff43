#include "installer/sfx/private_folder.h"

namespace zr::sfx {
namespace {

constexpr char kPrefix[] = "sfx-";

// `temp`, once the folders of killed stubs are gone from it.
const std::filesystem::path& Swept(const std::filesystem::path& temp) {
  RemoveAbandonedPrivateFolders(temp);
  return temp;
}

}  // namespace

int RemoveAbandonedPrivateFolders(const std::filesystem::path& temp) {
  return installer::RemoveUnheldFolders(temp, kPrefix);
}

PrivateFolder::PrivateFolder(const std::filesystem::path& temp) : folder_(Swept(temp), kPrefix) {}

}  // namespace zr::sfx
