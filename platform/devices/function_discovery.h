// Function Discovery over the device tree: the function instances of the Plug and Play provider
// ("Provider\Microsoft.Base.PnP") are the device nodes, their property stores hold the node's
// instance id, parent, children and PnP-X properties (device_setup.h), and each may carry a PnP-X
// association (the node's DWORD "PnpxAssociation" = 1) that can be deleted.
//
// The service can be switched off per machine root: HKLM\SOFTWARE\ZrPlatform\Armed\fdproxy DWORD
// "Unavailable" = 1 makes creating the Function Discovery object fail with REGDB_E_CLASSNOTREG.
// COM is initialised per thread: the first InitializeCom of a thread gives S_OK, a nested one
// S_FALSE; each must be paired with UninitializeCom.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/export.h"
#include "platform/devices/device_setup.h"

namespace zr {

inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kSFalse = 1;
inline constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057);
inline constexpr int32_t kEPending = static_cast<int32_t>(0x8000000A);
inline constexpr int32_t kRegdbEClassNotReg = static_cast<int32_t>(0x80040154);
inline constexpr int32_t kENotFound = static_cast<int32_t>(0x80070490);  // HRESULT of ERROR_NOT_FOUND
inline constexpr int32_t kCoEUninitialized = static_cast<int32_t>(0x800401F0);

ZR_VISIBLE int32_t InitializeCom();
ZR_VISIBLE void UninitializeCom();

inline constexpr char16_t kPnpCategory[] = u"Provider\\Microsoft.Base.PnP";

// One property of a store: a string, or a string vector.
struct StoreProperty {
  std::u16string guid;
  uint32_t pid = 0;
  bool vector = false;
  std::vector<std::u16string> texts;
};

// The Function Discovery object of this computer.
class ZR_VISIBLE FunctionDiscovery {
 public:
  // REGDB_E_CLASSNOTREG when switched off, CO_E_NOTINITIALIZED without COM on the thread.
  static int32_t Create(FunctionDiscovery* out);

  // Instance ids of the category's function instances: present devices, or all with `not_present`.
  // E_INVALIDARG for another category.
  int32_t Query(std::u16string_view category, bool not_present, std::vector<std::u16string>* instances) const;
  // The instance's property store.
  int32_t OpenPropertyStore(std::u16string_view instance_id, std::vector<StoreProperty>* store) const;
  // Deletes the instance's PnP-X association; HRESULT of ERROR_NOT_FOUND when it has none.
  int32_t DeleteAssociation(std::u16string_view instance_id) const;

  bool valid() const { return valid_; }

 private:
  bool valid_ = false;
};

// Gives a node a PnP-X association (test fixtures and device installs).
ZR_VISIBLE uint32_t SetPnpxAssociation(std::u16string_view instance_id);
ZR_VISIBLE bool HasPnpxAssociation(std::u16string_view instance_id);

}  // namespace zr
