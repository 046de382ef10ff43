// RESREADER: the program's own resources (its appended bundle), language ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/resource/resource_bundle.h"

namespace zr::sfx {

class RESREADER {
 public:
  explicit RESREADER(ResourceModule module = 0) : module_(module) {}

  // The resource's size when `buffer` is null or smaller than it (nothing copied); else the
  // bytes copied. 0 when there is no such resource or it cannot be read.
  uint32_t Read(const ResourceId& type, const ResourceId& name, uint8_t* buffer, uint32_t size);
  // Hands the resource to `sink` in chunks; false when it is missing, unreadable or the sink stopped.
  bool Stream(const ResourceId& type, const ResourceId& name, const ResourceBundle::Sink& sink);

 private:
  ResourceModule module_;
};

}  // namespace zr::sfx
