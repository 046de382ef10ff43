/*
 * Makes a new UUID as UTF-16 text; an empty result means that one of the two steps failed.
 */
#include "platform/rpc/uuid.h"
#include "scanui/profiles/setting_code_tables.h"

namespace zr::settings {

std::u16string NewConfigId() {
  Uuid uuid{};
  if (UuidCreate(&uuid) != kRpcOk) {
    return {};
  }
  std::u16string text;
  if (UuidToStringW(uuid, &text) != kRpcOk) {
    return {};
  }
  return text;
}

}  // namespace zr::settings
