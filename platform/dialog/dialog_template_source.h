// Where the dialog manager reads a template's JSON bytes: the bundle of a resource module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zr::dialog_source {

// The bytes of "dialog/<id>.json" of the module's bundle; nothing with ERROR_RESOURCE_NAME_NOT_FOUND.
std::optional<std::string> ReadTemplateJson(uint64_t module, uint32_t id);

}  // namespace zr::dialog_source
