/*
 * Keeps the decoded pixels of one image file and hands them out as long as the file's size and
 * time stay the same. Load checks the file on each call; Bitmap, SaveAsBmp and Rotate start from
 * it. Forget drops what came from the file and takes a new stamp, by which PreviewCanvas sees the
 * change. A pointer from Load is good until the next Forget.
 */
#include "scanui/ui/preview_image.h"

#include <atomic>
#include <system_error>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/whole_file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/image_bitmap.h"
#include "platform/machine/windows_path.h"

namespace oramektwain {

PreviewImage::~PreviewImage() { Forget(); }

uint64_t PreviewImage::NextStamp() {
  // Shared by all objects, so two images don't get the same stamp; the first is 1, which leaves 0
  // for no image.
  static std::atomic<uint64_t> last{0};
  return ++last;
}

void PreviewImage::Forget() {
  stamp_ = NextStamp();
  if (bitmap_ != 0) {
    zr::DeleteObject(bitmap_);
    bitmap_ = 0;
  }
  image_.reset();
  size_ = 0;
  time_ = {};
}

void PreviewImage::SetPath(std::u16string_view windows_path) {
  Forget();
  path_ = std::u16string(windows_path);
  host_path_ = path_.empty() ? std::filesystem::path() : zr::MapWindowsPath(path_);
}

const zr::Image* PreviewImage::Load() {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(host_path_, ec);
  // Skipped after an error, since a successful call would clear ec.
  const auto time = ec ? std::filesystem::file_time_type{} : std::filesystem::last_write_time(host_path_, ec);
  if (ec) {
    Forget();
    return nullptr;
  }
  if (image_ && size == size_ && time == time_) {
    return &*image_;
  }
  Forget();
  ++decode_count_;
  zr::Image decoded;
  try {
    if (zr::LoadImageFile(host_path_.string(), &decoded, kMaxPreviewPixels) != zr::ImageStatus::kOk ||
        decoded.width <= 0 || decoded.height <= 0) {
      // A failed decode leaves image_ empty, so the next Load tries again.
      return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
  image_ = std::move(decoded);
  size_ = size;
  time_ = time;
  return &*image_;
}

zr::GdiObject PreviewImage::Bitmap() {
  if (Load() == nullptr) {
    return 0;
  }
  if (bitmap_ == 0) {
    // Made on first demand and owned here: Forget deletes it, not the caller.
    bitmap_ = zr::CreateDibFromImage(*image_, false);
  }
  return bitmap_;
}

// Writes `image` as the file and keeps it as the decoded image of the new file.
bool PreviewImage::WriteImage(zr::Image image) {
  // The image comes by value because SaveAsBmp passes the kept one, which Forget destroys further
  // down.
  const std::vector<uint8_t> bytes = zr::EncodeBmp(image, 24);
  if (bytes.empty()) {
    return false;
  }
  // The caller names the file: its folder is reached through the guard, so a folder swapped for a
  // link on the way leads the new file nowhere else.
  zr::GuardedFolder folder;
  zr::GuardedFolder::Entry entry;
  if (zr::GuardedFolder::OpenParent(path_, &folder, &entry) != zr::ERROR_SUCCESS) {
    return false;
  }
  zr::ReplacementFile file(folder, entry.name, 0600);
  if (file.error() != 0 || !file.Write(bytes.data(), bytes.size()) || file.Commit() != 0) {
    return false;
  }
  // Forgetting waits until the file is written, so a failure above leaves the kept image as it
  // was. The new size and time are taken so that the next Load need not decode.
  Forget();
  std::error_code ec;
  size_ = std::filesystem::file_size(host_path_, ec);
  time_ = std::filesystem::last_write_time(host_path_, ec);
  if (!ec) {
    // The file keeps no alpha: neither does the image kept for it.
    for (size_t i = 3; i < image.bgra.size(); i += 4) {
      image.bgra[i] = 0xFF;
    }
    image.has_alpha = false;
    image_ = std::move(image);
  }
  return true;
}

bool PreviewImage::SaveAsBmp() {
  const zr::Image* image = Load();
  return image != nullptr && WriteImage(*image);
}

bool PreviewImage::Rotate(int degrees) {
  const zr::Image* image = Load();
  if (image == nullptr) {
    return false;
  }
  zr::Image turned;
  if (!zr::RotateImage(*image, degrees, &turned)) {
    return false;
  }
  return WriteImage(std::move(turned));
}

bool PreviewImage::Delete() {
  Forget();
  if (host_path_.empty()) {
    return true;
  }
  zr::GuardedFolder folder;
  zr::GuardedFolder::Entry entry;
  const uint32_t error = zr::GuardedFolder::OpenParent(path_, &folder, &entry);
  // A file or folder that is already gone counts as deleted.
  if (error == zr::ERROR_PATH_NOT_FOUND || (error == zr::ERROR_SUCCESS && entry.missing())) {
    return true;
  }
  return error == zr::ERROR_SUCCESS && !entry.is_folder() &&
         folder.DeleteFile(entry.name) == zr::ERROR_SUCCESS;
}

}  // namespace oramektwain
