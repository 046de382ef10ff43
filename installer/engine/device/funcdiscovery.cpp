// FUNCDISCOVERY: one Function Discovery session of the device installer.
#include "installer/common/debug_log.h"
#include "installer/engine/device/drvapi.h"
#include "platform/text/text.h"

namespace zr::installer::engine {
namespace {

// The guid is compared as text without regard to case, so two spellings of one guid that differ in
// letter case still match; the pid must be equal too.
bool SameKey(const StoreProperty& property, const DevPropKey& key) {
  return property.pid == key.pid && EqualsNoCase(property.guid, key.guid);
}

}  // namespace

FUNCDISCOVERY::~FUNCDISCOVERY() { Close(); }

int32_t FUNCDISCOVERY::Open() {
  const int32_t init = InitializeCom();
  // Set before the result is tested, so Close also balances the call on a thread where COM was
  // already running. On that early return no discovery object is created.
  com_ = true;
  if (init != kSOk) return init;  // a thread that had COM already counts as a failure
  return FunctionDiscovery::Create(&discovery_);
}

void FUNCDISCOVERY::Close() {
  // The discovery object is dropped while COM is still up, then COM is left. Clearing com_ lets
  // the destructor run after an explicit Close without uninitializing COM twice.
  discovery_ = FunctionDiscovery();
  if (com_) UninitializeCom();
  com_ = false;
}

// Returns 0 for a match, 1 for none, and other codes for a null store or empty text. The whole
// text must match, ignoring case; list properties are skipped.
int32_t FUNCDISCOVERY::StoreHasText(const std::vector<StoreProperty>* store, const DevPropKey& key,
                                    std::u16string_view text) {
  if (store == nullptr) return kEInvalidArg;
  if (text.empty()) return 13;
  for (const StoreProperty& property : *store)
    if (SameKey(property, key) && !property.vector && !property.texts.empty() &&
        EqualsNoCase(property.texts.front(), text))
      return 0;
  return 1;
}

// The first property with this key and at least one text decides the result. A non-null value
// takes precedence and count then stays unwritten. An index outside a list, such as 3 with three
// texts, leaves value untouched yet still returns 0.
int32_t FUNCDISCOVERY::ReadStoreValue(const std::vector<StoreProperty>& store, const DevPropKey& key,
                                      std::u16string* value, int32_t index, int32_t* count) {
  for (const StoreProperty& property : store) {
    if (!SameKey(property, key) || property.texts.empty()) continue;
    if (!property.vector) {
      if (value != nullptr)
        *value = property.texts.front();
      else if (count != nullptr)
        *count = 1;
      DebugLogW(u"wszValue [%s] ", property.texts.front().c_str());
      return 0;
    }
    DebugLogW(u"It is a vector");
    const auto size = static_cast<int32_t>(property.texts.size());
    if (value != nullptr && index >= 0 && index < size) {
      *value = property.texts[static_cast<size_t>(index)];
    } else if (value == nullptr && count != nullptr) {
      *count = size;
      DebugLogW(u"elements [%d]", size);
    }
    return 0;
  }
  return 1;
}

int32_t FUNCDISCOVERY::GetInstanceProperty(std::u16string_view category, const DevPropKey& search_key,
                                           std::u16string_view search_text, const DevPropKey& key,
                                           std::u16string* value, int32_t index, int32_t* count, bool present_only) {
  if (!discovery_.valid()) return kEInvalidArg;
  std::vector<std::u16string> instances;
  int32_t hr = discovery_.Query(category, !present_only, &instances);
  // A pending query is not an error here: the instances delivered so far are still searched.
  if (hr != kSOk && hr != kEPending) return hr;
  for (const std::u16string& instance : instances) {
    std::vector<StoreProperty> store;
    if ((hr = discovery_.OpenPropertyStore(instance, &store)) != kSOk) break;
    if (StoreHasText(&store, search_key, search_text) == 0) {
      ReadStoreValue(store, key, value, index, count);
      if (count != nullptr && value == nullptr) DebugLogW(u"Found [%d] childrens", *count);
      break;
    }
  }
  // Without a match this is the last store's kSOk, or the query's own result if there were no
  // instances, so success does not prove that value was written.
  return hr;
}

int32_t FUNCDISCOVERY::PnpxDelete(std::u16string_view category, const DevPropKey& search_key, std::u16string_view text) {
  if (!discovery_.valid()) return kEInvalidArg;
  std::vector<std::u16string> instances;
  int32_t hr = discovery_.Query(category, false, &instances);
  if (hr != kSOk && hr != kEPending) return hr;
  for (const std::u16string& instance : instances) {
    std::vector<StoreProperty> store;
    if ((hr = discovery_.OpenPropertyStore(instance, &store)) != kSOk) break;
    if (StoreHasText(&store, search_key, text) == 0) {
      DebugLogW(u"IPNPXAssociation");
      // The first matching instance ends the search, and its deletion result replaces hr. No match
      // among opened stores gives kSOk as well.
      hr = discovery_.DeleteAssociation(instance);
      DebugLogW(u"IPNPXAssociation [%d]", hr);
      break;
    }
  }
  return hr;
}

}  // namespace zr::installer::engine
