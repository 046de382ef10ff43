// CABEXTRACT: takes one named file out of a cabinet through the Setup API's cabinet iteration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "installer/common/qvapi.h"
#include "platform/file/guarded_folder.h"

namespace zr::installer {

class CABEXTRACT {
 public:
  CABEXTRACT();
  ~CABEXTRACT();

  // Extracts the file named `name` in the cabinet (compared without case) to the Windows path
  // `target`, creating the target's folder. True only when the file was found and written; a file
  // the cabinet does not hold writes nothing.
  bool ExtractFile(std::u16string_view cabinet, std::u16string_view name, std::u16string_view target);
  // The same into the file `placed_name` (one part) of a held folder, written through its
  // descriptor; `shown` names it in messages only.
  bool ExtractFileInto(std::u16string_view cabinet, std::u16string_view name, const GuardedFolder& folder,
                       std::string_view placed_name, std::u16string_view shown);

  // The iteration callback: hands every notification to OnCabinetFile.
  static uint32_t CabinetCallback(CABEXTRACT* self, uint32_t notification, uintptr_t param1, uintptr_t param2);
  uint32_t OnCabinetFile(uint32_t notification, uintptr_t param1, uintptr_t param2);

  static constexpr int32_t kModeOneFile = 5;

 private:
  std::unique_ptr<QVAPI> api_;
  int32_t mode_ = 0;
  std::u16string target_;
  std::u16string wanted_;
  const GuardedFolder* folder_ = nullptr;  // the held target's folder, when one was given
  std::string placed_name_;
  bool found_ = false;
};

}  // namespace zr::installer
