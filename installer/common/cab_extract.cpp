/*
 * Takes one named file out of a cabinet by answering the notifications of SetupIterateCabinet.
 * ExtractFile stores the wanted name and the target in members and starts the walk; the callback
 * reads them to skip or accept each file and sets found_ once one is written. ExtractFileInto sets
 * a held folder first and runs the same walk. One object therefore serves one extraction at a
 * time.
 */
#include "installer/common/cab_extract.h"

#include "platform/base/win_error.h"
#include "platform/setupapi/setupapi.h"
#include "platform/text/text.h"

namespace zr::installer {

CABEXTRACT::CABEXTRACT() : api_(std::make_unique<QVAPI>()) {}

CABEXTRACT::~CABEXTRACT() { mode_ = 0; }

bool CABEXTRACT::ExtractFile(std::u16string_view cabinet, std::u16string_view name, std::u16string_view target) {
  mode_ = kModeOneFile;
  target_ = std::u16string(target.substr(0, 259));
  wanted_ = std::u16string(name.substr(0, 259));
  found_ = false;
  bool walked = SetupIterateCabinet(cabinet, [this](uint32_t notification, uintptr_t p1, uintptr_t p2) {
    return CabinetCallback(this, notification, p1, p2);
  });
  bool found = found_;
  found_ = false;
  // Both are needed: a walk can succeed without meeting the name, and it can still fail after the
  // file was written.
  return walked && found;
}

bool CABEXTRACT::ExtractFileInto(std::u16string_view cabinet, std::u16string_view name,
                                 const GuardedFolder& folder, std::string_view placed_name,
                                 std::u16string_view shown) {
  folder_ = &folder;
  placed_name_ = std::string(placed_name);
  const bool found = ExtractFile(cabinet, name, shown);
  // Reset so that a later ExtractFile writes to its own path again and no pointer to the caller's
  // folder outlives the call.
  folder_ = nullptr;
  placed_name_.clear();
  return found;
}

uint32_t CABEXTRACT::CabinetCallback(CABEXTRACT* self, uint32_t notification, uintptr_t param1, uintptr_t param2) {
  return self->OnCabinetFile(notification, param1, param2);
}

uint32_t CABEXTRACT::OnCabinetFile(uint32_t notification, uintptr_t param1, uintptr_t) {
  if (notification == SPFILENOTIFY_FILEINCABINET) {
    auto* info = reinterpret_cast<FILE_IN_CABINET_INFO*>(param1);
    if (!EqualsNoCase(info->name_in_cabinet, wanted_)) return FILEOP_SKIP;
    info->full_target_name = target_;
    if (folder_ != nullptr) {
      info->target_folder = folder_;
      info->target_name = placed_name_;
      return FILEOP_DOIT;
    }
    // Only the folder of our own target is created; the name in the cabinet never names a folder.
    std::u16string folder;
    if (QVAPI::SplitPath(target_, &folder, nullptr) == 1 && !folder.empty()) api_->CreateDirectory(folder);
    return FILEOP_DOIT;
  }
  if (notification == SPFILENOTIFY_FILEEXTRACTED) {
    // A file counts as extracted only when it was written.
    if (reinterpret_cast<FILEPATHS*>(param1)->win32_error == ERROR_SUCCESS) found_ = true;
    return ERROR_SUCCESS;
  }
  return 0;
}

}  // namespace zr::installer
