// The exports of libprofilestore.so. Nothing thrown inside gets out: a failure that is not one of
// the store's own codes reads as a file error.
#include "platform/text/text.h"
#include "sources/include/profilestore.h"
#include "sources/sheet/settings_sheet.h"
#include "sources/store/default_source.h"
#include "sources/store/resource_language.h"
#include "sources/store/sessions.h"

namespace {

// Runs fn and hands back its result, or ZRVQ_E_FILE (-8) if anything is thrown. The return type is
// deduced from fn, so a lambda that mixes plain integers with ZrvqResult codes must spell out its
// own int32_t return.
template <typename Fn>
auto Guarded(Fn fn) noexcept -> decltype(fn()) {
  try {
    return fn();
  } catch (...) {
    return ZRVQ_E_FILE;
  }
}

// At load the resource bundle is chosen; every slot starts closed with the library's statics.
__attribute__((constructor)) void AttachProcess() {
  // No caller stands above a load-time constructor to catch anything, so an exception that got out
  // here would end the host process.
  try {
    zr::sources::ChosenResourceBundle();
  } catch (...) {
  }
}

}  // namespace

ZRVQ_EXPORT int32_t ZRVQGetDefaultSourceName(char16_t* buffer) {
  return Guarded([&] { return zr::sources::QueryDefaultSourceName(buffer); });
}

ZRVQ_EXPORT int32_t ZRVQInit(int32_t mode, const char16_t* text) {
  return Guarded([&]() -> int32_t {
    // Another mode opens nothing and returns 0, which cannot be taken for a slot because slots
    // start at 1.
    if (mode != 0 && mode != 1)
      return 0;
    if (text == nullptr)
      return ZRVQ_E_BADARG;
    // One unit of each capacity is kept for the terminator. The scan covers one unit more than the
    // longest text allowed, so an overlong text shows up as length > max_length and is refused
    // instead of being cut short.
    size_t max_length = mode == 0 ? zr::sources::kModelCapacity - 1 : zr::sources::kSourceCapacity - 1;
    size_t length = zr::BoundedLength(text, max_length + 1);
    if (length > max_length)
      return ZRVQ_E_BADARG;
    std::u16string_view value(text, length);
    return mode == 0 ? zr::sources::OpenSessionByModel(value) : zr::sources::OpenSessionBySource(value);
  });
}

ZRVQ_EXPORT int64_t ZRVQShowSettings(int32_t slot, ZrvqWindow owner, int32_t modal) {
  try {
    // The slot is checked before any window is made. The codes widen to 64 bits with their sign,
    // so -6 stays -6 for the caller.
    if (!zr::sources::IsOpen(slot))
      return ZRVQ_E_NOTOPEN;
    return zr::sources::ShowSettingsSheet(slot, owner, modal != 0);
  } catch (...) {
    return ZRVQ_E_FILE;
  }
}

ZRVQ_EXPORT int32_t ZRVQMakeDefaultSource(int32_t slot) {
  return Guarded([&] { return zr::sources::MakeDefaultSource(slot); });
}

ZRVQ_EXPORT int32_t ZRVQAddSource(const SourceRegistration* registration, int32_t make_default) {
  return Guarded([&]() -> int32_t {
    // Only the pointer to the struct is checked at this level; its fields go on to AddSource as
    // they are.
    if (registration == nullptr)
      return ZRVQ_E_BADARG;
    return zr::sources::AddSource(*registration, make_default != 0);
  });
}

ZRVQ_EXPORT int32_t ZRVQTerminate(int32_t slot) {
  return Guarded([&] { return zr::sources::CloseSession(slot); });
}

ZRVQ_EXPORT int32_t ZRVQGet(int32_t slot, int32_t id, void* buffer, int32_t size) {
  return Guarded([&] { return zr::sources::GetSetting(slot, id, buffer, size); });
}

ZRVQ_EXPORT int32_t ZRVQSet(int32_t slot, int32_t id, const void* value, int32_t size) {
  return Guarded([&] { return zr::sources::SetSetting(slot, id, value, size); });
}

ZRVQ_EXPORT int32_t ZRVQEnablePreset(int32_t preset) {
  return Guarded([&] { return zr::sources::EnablePreset(preset); });
}

ZRVQ_EXPORT int32_t ZRVQDisablePreset(void) {
  return Guarded([&] { return zr::sources::DisablePreset(); });
}

ZRVQ_EXPORT int32_t ZRVQRestoreDefaults(int32_t slot) {
  return Guarded([&] { return zr::sources::RestoreDefaults(slot); });
}
