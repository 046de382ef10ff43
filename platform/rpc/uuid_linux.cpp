/*
 * Makes random UUIDs with libuuid and writes them as UTF-16 text, unless a result set for tests is
 * returned instead. The two results are separate process-wide atomics, so the text step can fail
 * while creation still works.
 */
#include "platform/rpc/uuid.h"

#include <uuid/uuid.h>

#include <atomic>

namespace zr {
namespace {

std::atomic<int32_t> g_create_result{kRpcOk};
std::atomic<int32_t> g_to_string_result{kRpcOk};

}  // namespace

int32_t UuidCreate(Uuid* uuid) {
  if (uuid == nullptr) {
    return kRpcUuidNoAddress;
  }
  const int32_t result = g_create_result.load();
  if (result != kRpcOk) {
    return result;
  }
  uuid_t made;
  uuid_generate_random(made);
  static_assert(sizeof(made) == std::tuple_size_v<Uuid>);
  for (size_t i = 0; i < uuid->size(); ++i) {
    (*uuid)[i] = made[i];
  }
  return kRpcOk;
}

int32_t UuidToStringW(const Uuid& uuid, std::u16string* text) {
  if (text == nullptr) {
    return kRpcOutOfMemory;
  }
  const int32_t result = g_to_string_result.load();
  if (result != kRpcOk) {
    return result;
  }
  uuid_t bytes;
  for (size_t i = 0; i < uuid.size(); ++i) {
    bytes[i] = uuid[i];
  }
  // Room for 36 characters and the terminating zero, which the assign below leaves out while it
  // widens each ASCII character.
  char formatted[37];
  uuid_unparse_lower(bytes, formatted);
  text->assign(formatted, formatted + 36);
  return kRpcOk;
}

void SetUuidCreateResult(int32_t result) { g_create_result.store(result); }
void SetUuidToStringResult(int32_t result) { g_to_string_result.store(result); }

}  // namespace zr
