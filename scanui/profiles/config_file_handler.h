// The handler of a profile list file: its ScanConfig records in file order, kept in step with the
// document. Every edit rebuilds the whole document; the file changes only through SaveDocument.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scanui/profiles/base_file_handler.h"
#include "scanui/profiles/include/acqpanel_records.h"

namespace oramektwain {

class ConfigFileHandler : public BaseFileHandler {
 public:
  ConfigFileHandler();
  ~ConfigFileHandler() override;

  // Replaces the list by the records of the document. Only elements under the root become records.
  bool ScanConfigReader();
  // Rebuilds the document from the list; on failure the document stays as it was.
  bool ScanConfigWriter();

  // Gives `config` a new identifier and appends a copy. All or nothing: when the identifier cannot
  // be made or the document cannot be rebuilt (a text XML cannot carry), false and nothing changed.
  bool AddConfig(ScanConfig* config);
  // Removes the entry at `index`; false and nothing changed for an index outside the list.
  bool DeleteConfig(uint32_t index);
  // Puts `config` in place of the entry at `index` (0 or below: the first); false and nothing
  // changed on an empty list, an index beyond the list or a failed rebuild.
  bool ReplaceConfig(int32_t index, const ScanConfig& config);

  const std::vector<ScanConfig>& list() const { return list_; }

 private:
  // The document of `list`, or nullptr (with the reason kept) when it cannot be built.
  std::unique_ptr<zr::xml::Document> BuildDocument(const std::vector<ScanConfig>& list);
  // Takes `list` and its rebuilt document together, or neither.
  bool Commit(std::vector<ScanConfig> list);

  std::vector<ScanConfig> list_;
};

}  // namespace oramektwain
