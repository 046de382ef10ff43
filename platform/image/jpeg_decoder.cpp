// JPEG through libjpeg-turbo. libjpeg reports fatal errors by a jump out of its error handler; the
// jump lands in DecodeJpegInto, which holds nothing with a destructor, and the pixels go into a
// buffer that was sized (and checked) before decoding started.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <new>

#include "platform/image/image.h"

namespace zr {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool cut_short;
  bool too_many_scans;
};

void OnFatal(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(errors->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  // A file that ends inside its scan data is reported as a warning; it is not a whole image.
  if (level < 0 && errors->base.msg_code == JWRN_JPEG_EOF) errors->cut_short = true;
}

void NoOutput(j_common_ptr) {}

// A progressive image may hold any number of scans, and each one costs a pass over the whole
// image: a small file of many tiny scans would keep the decoder busy for minutes. Encoders write
// about ten; more than this is refused.
constexpr int kMaxScans = 200;

void CheckScans(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->too_many_scans = true;
    std::longjmp(errors->jump, 1);
  }
}

// What the decoder found out before and after decoding, for the C++ side.
struct JpegResult {
  ImageStatus status;
  uint32_t width;
  uint32_t height;
};

// The header pass: sizes and colour model, or a status. `pixels` is called back once with the
// size to obtain the buffer (it may refuse with null); then the rows are decoded into it.
using BufferFor = uint8_t* (*)(void* context, uint32_t width, uint32_t height);

JpegResult DecodeJpegInto(const uint8_t* data, size_t size, int64_t max_pixels, BufferFor buffer_for,
                          void* context) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnFatal;
  errors.base.emit_message = OnMessage;
  errors.base.output_message = NoOutput;
  errors.cut_short = false;
  errors.too_many_scans = false;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = CheckScans;
  volatile bool created = false;
  JpegResult result{ImageStatus::kMalformed, 0, 0};
  if (setjmp(errors.jump) != 0) {
    if (created) jpeg_destroy_decompress(&info);
    if (errors.too_many_scans) result.status = ImageStatus::kTooLarge;
    return result;
  }
  jpeg_create_decompress(&info);
  created = true;
  info.progress = &progress;
  info.mem->max_memory_to_use = 512L * 1024 * 1024;
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return result;
  }
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    result.status = ImageStatus::kUnsupported;
    return result;
  }
  if (static_cast<int64_t>(info.image_width) * info.image_height > max_pixels ||
      info.image_width > 0x7FFFFFFF / 4) {
    jpeg_destroy_decompress(&info);
    result.status = ImageStatus::kTooLarge;
    return result;
  }
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  uint8_t* pixels = buffer_for(context, info.output_width, info.output_height);
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&info);
    result.status = ImageStatus::kTooLarge;
    return result;
  }
  const size_t stride = static_cast<size_t>(info.output_width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + stride * info.output_scanline;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  const bool whole = info.output_scanline == info.output_height;
  if (whole) jpeg_finish_decompress(&info);
  result.width = info.output_width;
  result.height = info.output_height;
  jpeg_destroy_decompress(&info);
  if (whole && !errors.cut_short) result.status = ImageStatus::kOk;
  return result;
}

uint8_t* SizeImage(void* context, uint32_t width, uint32_t height) {
  auto* image = static_cast<Image*>(context);
  if (width == 0 || height == 0) return nullptr;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  try {
    image->bgra.assign(static_cast<size_t>(width) * height * 4, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return image->bgra.data();
}

}  // namespace

ImageStatus DecodeJpeg(const uint8_t* data, size_t size, Image* out, int64_t max_pixels) {
  if (data == nullptr || out == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
    return ImageStatus::kMalformed;
  Image image;
  const JpegResult result = DecodeJpegInto(data, size, max_pixels, SizeImage, &image);
  if (result.status != ImageStatus::kOk) return result.status;
  for (size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 0xFF;
  *out = std::move(image);
  return ImageStatus::kOk;
}

}  // namespace zr
