// Building the profile list document from ScanConfig records, and the edits that rebuild it.
#include <algorithm>

#include "platform/rpc/uuid.h"
#include "platform/text/text.h"
#include "scanui/profiles/config_file_handler.h"
#include "scanui/profiles/decimal_text.h"
#include "scanui/profiles/field_text.h"
#include "scanui/profiles/setting_fields.h"

namespace oramektwain {
namespace {

using zr::xml::Node;

// Deduces the array size and hands it to the two-argument FieldText, so callers cannot pass a
// wrong length.
template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
  return oramektwain::FieldText(field, N);
}

// An empty text still produces the element, only without a text node; false means that a node
// could not be appended.
bool AppendTextElement(Node parent, std::string_view name, std::u16string_view text) {
  Node element = parent.AppendElement(name);
  return element && (text.empty() || element.AppendText(text));
}

bool AppendFrame(Node scan_param, const ScanConfig& config) {
  Node frame = scan_param.AppendElement("frame_entry");
  if (!frame) {
    return false;
  }
  const std::pair<std::string_view, double> edges[] = {
      {"left", config.left}, {"top", config.top}, {"right", config.right}, {"bottom", config.bottom}};
  for (const auto& [name, value] : edges) {
    if (!AppendTextElement(frame, name, zr::U16(WriteDecimal(value)))) {
      return false;
    }
  }
  return true;
}

// Writes the three texts even when they are empty, then scan_param even when it has no settings,
// and the model last, as a sibling of scan_param. Any failed append stops the record, and
// BuildDocument then discards the whole document.
bool AppendScanConfig(Node root, const ScanConfig& config) {
  Node element = root.AppendElement("scan_config");
  if (!element || !AppendTextElement(element, "config_id", FieldText(config.config_id)) ||
      !AppendTextElement(element, "config_name", FieldText(config.config_name)) ||
      !AppendTextElement(element, "config_detail", FieldText(config.config_detail))) {
    return false;
  }
  Node scan_param = element.AppendElement("scan_param");
  if (!scan_param) {
    return false;
  }
  for (const ProfileSetting& setting : kProfileSettings) {
    const int32_t code = config.*setting.field;
    // Code 0 means unset and is left out; the reader's zeroed record restores it when the element
    // is absent.
    if (code != 0 &&
        !AppendTextElement(scan_param, setting.element, zr::settings::CodeToText(setting.table(), code))) {
      return false;
    }
  }
  if (config.has_frame == 1 && !AppendFrame(scan_param, config)) {
    return false;
  }
  if (config.rotation != 0 &&
      !AppendTextElement(scan_param, "rotation", zr::settings::RotationToText(config.rotation))) {
    return false;
  }
  // Models 1 and 2 are both written as MODEL_TORVIK3, so a record with model 1 comes back with
  // model 2 after a reread.
  return config.model == 0 || AppendTextElement(element, "model", zr::settings::ModelToText(config.model));
}

}  // namespace

ConfigFileHandler::ConfigFileHandler() = default;
ConfigFileHandler::~ConfigFileHandler() = default;

// Starts from the parsed empty list so that a root exists to append to. The current list and
// document are not touched, which lets callers try a new list and drop it on failure.
std::unique_ptr<zr::xml::Document> ConfigFileHandler::BuildDocument(const std::vector<ScanConfig>& list) {
  std::unique_ptr<zr::xml::Document> document = NewDocument();
  if (document == nullptr || !document->Parse(kEmptyProfileList, "empty list")) {
    return nullptr;
  }
  const Node root = document->Root();
  for (const ScanConfig& config : list) {
    if (!AppendScanConfig(root, config)) {
      Fail(kComError);
      return nullptr;
    }
  }
  return document;
}

// The document is built before anything is replaced, so a failure leaves the list and the document
// as they were and in step with each other. The list is taken by value, so ScanConfigWriter can
// pass list_ itself and have the copy moved back.
bool ConfigFileHandler::Commit(std::vector<ScanConfig> list) {
  std::unique_ptr<zr::xml::Document> document = BuildDocument(list);
  if (document == nullptr) {
    return false;
  }
  list_ = std::move(list);
  Replace(std::move(document));
  return true;
}

bool ConfigFileHandler::ScanConfigWriter() { return Commit(list_); }

// The id already in the record is ignored and a new one is made. The caller's record receives that
// id only after the commit succeeded; on failure it is unchanged.
bool ConfigFileHandler::AddConfig(ScanConfig* config) {
  const std::u16string id = zr::settings::NewConfigId();
  // An id as long as the field is refused too, because one unit must remain for the terminating
  // zero.
  if (id.empty() || id.size() >= SCANCONFIG_ID_SIZE) {
    return false;
  }
  ScanConfig added = *config;
  // Clearing the whole field first ends the new id with zeros and leaves nothing of a longer old
  // id behind it.
  std::fill(std::begin(added.config_id), std::end(added.config_id), u'\0');
  std::copy(id.begin(), id.end(), added.config_id);
  std::vector<ScanConfig> list = list_;
  list.push_back(added);
  if (!Commit(std::move(list))) {
    return false;
  }
  std::copy(std::begin(added.config_id), std::end(added.config_id), config->config_id);
  return true;
}

// Erases from a copy, so a failed commit keeps the profile. The entries behind the erased one move
// down by one index.
bool ConfigFileHandler::DeleteConfig(uint32_t index) {
  if (index >= list_.size()) {
    return false;
  }
  std::vector<ScanConfig> list = list_;
  list.erase(list.begin() + index);
  return Commit(std::move(list));
}

// The record replaces the old one whole, including its config_id; no new id is made here.
bool ConfigFileHandler::ReplaceConfig(int32_t index, const ScanConfig& config) {
  if (list_.empty()) {
    return false;
  }
  // Zero and negative indexes both mean the first entry; without this, -1 would turn into a huge
  // size_t. In a list of 3, -1 replaces entry 0 and 3 is refused.
  const size_t at = index <= 0 ? 0 : static_cast<size_t>(index);
  if (at >= list_.size()) {
    return false;
  }
  std::vector<ScanConfig> list = list_;
  list[at] = config;
  return Commit(std::move(list));
}

}  // namespace oramektwain
