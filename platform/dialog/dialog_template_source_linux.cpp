// Templates are the RT_DIALOG resources of a module's bundle ("dialog/<id>.json").
#include "platform/dialog/dialog_template_source.h"

#include "platform/base/win_error.h"
#include "platform/dialog/dialog_template.h"
#include "platform/resource/resource_bundle.h"

namespace zr::dialog_source {

std::optional<std::string> ReadTemplateJson(uint64_t module, uint32_t id) {
  const ResourceHandle resource = FindResourceExW(module, ResourceId(kRtDialog), ResourceId(id));
  if (!resource)
    return std::nullopt;  // the resource layer set the error
  const uint32_t size = SizeofResource(module, resource);
  const uint8_t* bytes = size <= kMaxTemplateBytes ? LoadResourceBytes(module, resource) : nullptr;
  if (!bytes) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace zr::dialog_source
