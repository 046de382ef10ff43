/*
 * Keeps one profile list open through a store handle and changes its records by name or position.
 * The entries are a copy taken by Reload, so an add, replace or delete shows in entries() only
 * after the next Reload. Without an open list the operations report false.
 */
#include "scanui/ui/profile_list.h"

#include <string>

#include "scanui/profiles/config_file_handler.h"

namespace oramektwain {
namespace {

// The handle becomes a base pointer first and is only then cast down, so the address is adjusted
// if base and derived handler do not start at the same place.
ConfigFileHandler* Handler(XmlScnHandle handle) {
  return static_cast<ConfigFileHandler*>(static_cast<BaseFileHandler*>(handle));
}

// Fields the entry does not carry stay zero, config_id among them; StoreEntry fills that one in
// afterwards.
ScanConfig RecordOf(const ProfileEntry& entry) {
  ScanConfig config{};
  ProfileEntryToScanConfig(entry, &config);
  return config;
}

}  // namespace

ProfileList::~ProfileList() { Close(); }

void ProfileList::Close() {
  if (handle_ != nullptr) {
    XMLSCN_Close(handle_);
    handle_ = nullptr;
  }
}

bool ProfileList::Open(std::u16string_view list_path, std::u16string_view schema_path) {
  Close();
  if (list_path.empty() || schema_path.empty()) {
    return false;
  }
  // The copies supply the terminator that c_str() guarantees and a view need not have.
  const std::u16string list(list_path);
  const std::u16string schema(schema_path);
  XmlScnHandle handle = nullptr;
  if (XMLSCN_Open(list.c_str(), schema.c_str(), &handle) != XMLSCN_OK) {
    return false;
  }
  handle_ = handle;
  return true;
}

bool ProfileList::Reload() {
  // Cleared before the handle is checked, so a failed reload leaves no stale entries.
  entries_.clear();
  if (handle_ == nullptr) {
    return false;
  }
  for (const ScanConfig& config : Handler(handle_)->list()) {
    ProfileEntry entry;
    ProfileEntryFromScanConfig(config, &entry);
    entries_.push_back(entry);
  }
  return true;
}

bool ProfileList::AddEntry(const ProfileEntry& entry) {
  if (handle_ == nullptr) {
    return false;
  }
  ScanConfig config = RecordOf(entry);
  return Handler(handle_)->AddConfig(&config);
}

bool ProfileList::StoreEntry(const ProfileEntry& entry, int32_t index) {
  if (handle_ == nullptr) {
    return false;
  }
  ConfigFileHandler* handler = Handler(handle_);
  const std::vector<ScanConfig>& list = handler->list();
  const std::u16string_view name = FieldText(entry.name);
  // With profiles A, B and C, an entry named "b" goes to position 1 whatever `index` is; one named
  // D with index 2 replaces C.
  int32_t target = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    if (EqualsIgnoringCase(FieldText(list[i].config_name), name)) {
      target = static_cast<int32_t>(i);
      break;
    }
  }
  if (target < 0) {
    if (index == 0) {
      return true;
    }
    target = index;
  }
  if (target < 0 || static_cast<size_t>(target) >= list.size()) {
    return false;
  }
  ScanConfig config = RecordOf(entry);
  // The record keeps its identity: the id of the profile it replaces goes with it.
  std::copy(std::begin(list[target].config_id), std::end(list[target].config_id), std::begin(config.config_id));
  return handler->ReplaceConfig(target, config);
}

bool ProfileList::DeleteByName(std::u16string_view name) {
  if (handle_ == nullptr || name.empty()) {
    return false;
  }
  const intptr_t size = XMLSCN_GetSize(handle_);
  for (intptr_t i = 0; i < size; ++i) {
    ScanConfig config{};
    if (XMLSCN_ReadSet(handle_, static_cast<uint32_t>(i), &config) != XMLSCN_OK) {
      return false;
    }
    // A match returns at once, so the size and positions read before the deletion are not used
    // after it.
    if (FieldText(config.config_name) == name) {
      return Handler(handle_)->DeleteConfig(static_cast<uint32_t>(i));
    }
  }
  return false;
}

bool ProfileList::Save() { return handle_ != nullptr && XMLSCN_Save(handle_, nullptr) == XMLSCN_OK; }

}  // namespace oramektwain
