// The outside profile tool as the registration tool sees it: XMLSCN_Open, XMLSCN_Add, XMLSCN_Save
// and XMLSCN_Close over the profile store, taking records in the 32-bit layout. Every record it is
// given is also appended, as the 368 raw bytes received, to "<list>.records" beside the list, so
// a test can check the layout the caller really wrote.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/machine/windows_path.h"
#include "scanui/profiles/config_file_handler.h"

namespace {

using oramektwain::ConfigFileHandler;

// The object behind the opaque handle. The path is kept from open because XMLSCN_Add names its
// records file after it and XMLSCN_Save falls back to it.
struct ToolList {
  ConfigFileHandler handler;
  std::u16string path;
};

// Copied member by member because the two records are separate types. Members of ScanConfig not
// named here stay zero through `out{}`, and each text copy takes the size of the destination
// array, so the arrays of both records must keep equal sizes.
ScanConfig From32(const ScanConfig32& in) {
  ScanConfig out{};
  out.original_size = in.original_size;
  out.original_orientation = in.original_orientation;
  out.duplex = in.duplex;
  out.exposure_level = in.exposure_level;
  out.original_image = in.original_image;
  out.resolution = in.resolution;
  out.color_selection = in.color_selection;
  out.prevent_bleed_through = in.prevent_bleed_through;
  std::memcpy(out.config_name, in.config_name, sizeof(out.config_name));
  std::memcpy(out.config_detail, in.config_detail, sizeof(out.config_detail));
  std::memcpy(out.config_id, in.config_id, sizeof(out.config_id));
  out.sending_size = in.sending_size;
  out.contrast = in.contrast;
  out.reverse_image = in.reverse_image;
  out.has_frame = in.has_frame;
  out.left = in.left;
  out.top = in.top;
  out.right = in.right;
  out.bottom = in.bottom;
  out.rotation = in.rotation;
  out.model = in.model;
  std::memcpy(out.extra_text, in.extra_text, sizeof(out.extra_text));
  return out;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t XMLSCN_Open(const char16_t* list, const char16_t* schema,
                                                           void** handle) {
  try {
    if (list == nullptr || schema == nullptr || handle == nullptr)
      return 1;
    // The unique_ptr frees the tool on each early return and on an exception; ownership passes to
    // the caller only at release(), so `*handle` is written on success alone.
    auto tool = std::make_unique<ToolList>();
    tool->path = list;
    if (!tool->handler.MakeXmlObjects())
      return 2;
    if (!tool->handler.LoadAndValidate(list, schema)) {
      // Only a missing list is replaced by an empty document. A list that exists but fails to load
      // or validate returns 6 and is not overwritten.
      if (tool->handler.load_failure() != oramektwain::BaseFileHandler::LoadFailure::kMissing ||
          !tool->handler.CreateEmptyDocument(list)) {
        return 6;
      }
    }
    if (!tool->handler.ScanConfigReader())
      return 6;
    *handle = tool.release();
    return 0;
  } catch (...) {
    return 6;
  }
}

__attribute__((visibility("default"))) int32_t XMLSCN_Add(void* handle, ScanConfig32* config) {
  try {
    if (handle == nullptr || config == nullptr)
      return 1;
    auto* tool = static_cast<ToolList*>(handle);
    // Written before the conversion and AddConfig, so a record the handler refuses is still
    // logged. The temporary stream closes at the end of this statement, which puts the bytes in
    // the file before the next step.
    std::ofstream(zr::MapWindowsPath(tool->path + u".records"), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(config), sizeof(*config));
    ScanConfig record = From32(*config);
    if (!tool->handler.AddConfig(&record))
      return 3;
    // The id goes back into the caller's record only after AddConfig succeeds; a refused record
    // keeps the id it came with.
    std::memcpy(config->config_id, record.config_id, sizeof(config->config_id));
    return 0;
  } catch (...) {
    return 3;
  }
}

__attribute__((visibility("default"))) int32_t XMLSCN_Save(void* handle, const char16_t* path) {
  try {
    if (handle == nullptr)
      return 1;
    auto* tool = static_cast<ToolList*>(handle);
    // A null or empty path means the list given to XMLSCN_Open.
    return tool->handler.SaveDocument(path != nullptr && path[0] != 0 ? std::u16string_view(path)
                                                                      : std::u16string_view(tool->path))
               ? 0
               : 7;
  } catch (...) {
    return 7;
  }
}

__attribute__((visibility("default"))) int32_t XMLSCN_Close(void* handle) {
  // Deleting null does nothing, so a null handle is accepted here and still returns 0.
  delete static_cast<ToolList*>(handle);
  return 0;
}

}  // extern "C"
