#include "installer/sfx/private_folder.h"

namespace zr::sfx {
namespace {

constexpr char kPrefix[] = "sfx-";

// `temp`, once the folders of killed stubs are gone from it.
std::u16string_view Swept(std::u16string_view temp) {
  RemoveAbandonedPrivateFolders(temp);
  return temp;
}

}  // namespace

int RemoveAbandonedPrivateFolders(std::u16string_view temp) {
  return installer::RemoveUnheldFolders(temp, kPrefix);
}

PrivateFolder::PrivateFolder(std::u16string_view temp) : folder_(Swept(temp), kPrefix) {}

}  // namespace zr::sfx
