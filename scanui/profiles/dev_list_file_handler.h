// The handler of a device capability list file, and its reader.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scanui/profiles/base_file_handler.h"
#include "scanui/profiles/capability_builder.h"
#include "scanui/profiles/include/acqpanel_records.h"

namespace oramektwain {

class DevListFileHandler : public BaseFileHandler {
 public:
  DevListFileHandler();
  // The records read stay with the library (KeepCapability); the handler frees none of them.
  ~DevListFileHandler() override;

  // Reads the loaded document into a new DeviceCapability, which becomes the current record.
  // False, and the current record unchanged, when the root has no children or the file holds a
  // node that is no item where items belong ("COM Error").
  bool DevListReader();
  // The record of the last successful read; nullptr before one.
  DeviceCapability* current() const { return current_; }

 private:
  // The items of setting element `setting`; false when an item without a name ended them early.
  // Throws ReadFailure for a child that is not an element.
  bool DevListItemReader(const zr::xml::Node& setting_element, int setting);
  void DevListValueReader(const std::string& name, int setting);
  bool DevListRestrictionReader(const zr::xml::Node& child, int setting);
  void ReadRootChild(const zr::xml::Node& child);

  DeviceCapability* current_ = nullptr;
  std::unique_ptr<CapabilityBuilder> building_;
  bool default_flag_ = false;
};

}  // namespace oramektwain
