/*
 * Loads, creates, parses and saves the XML document a handler holds. Each new document is built
 * apart by NewDocument, which gives it the current schema, and reaches Replace only once it has
 * loaded, parsed or been saved, so a failure leaves the held document and root alone.
 * MakeXmlObjects has to succeed before the first LoadAndValidate, which also sets the schema and
 * default save path that later calls use.
 */
#include "scanui/profiles/base_file_handler.h"

#include "platform/machine/windows_path.h"

namespace oramektwain {

using zr::xml::Document;
using zr::xml::LoadResult;

std::filesystem::path HostPathOf(std::u16string_view windows_path) {
  if (windows_path.empty()) {
    return {};
  }
  return zr::MapWindowsPath(windows_path);
}

// Out of line, so that the class's virtual table and everything it pulls in stay in this library.
BaseFileHandler::BaseFileHandler() = default;
BaseFileHandler::~BaseFileHandler() = default;

bool BaseFileHandler::MakeXmlObjects() {
  document_ = Document::Create();
  return document_ != nullptr;
}

std::unique_ptr<Document> BaseFileHandler::NewDocument() const {
  std::unique_ptr<Document> document = Document::Create();
  if (document != nullptr) {
    // The schema is null until one has loaded.
    document->SetSchema(schema_);
  }
  return document;
}

void BaseFileHandler::Replace(std::unique_ptr<Document> document) {
  document_ = std::move(document);
  // The root is taken again at once, so that root() never names an element of the replaced
  // document. The argument must not be null.
  root_ = document_->Root();
}

void BaseFileHandler::Fail(std::u16string_view reason, const Document* document) {
  last_error_ = reason;
  // Without a document, the messages already gathered stay.
  if (document != nullptr) {
    parse_errors_ = document->errors();
  }
}

bool BaseFileHandler::LoadAndValidate(std::u16string_view xml_path, std::u16string_view schema_path) {
  path_ = xml_path;
  load_failure_ = LoadFailure::kNone;
  parse_errors_.clear();
  if (document_ == nullptr) {
    load_failure_ = LoadFailure::kSchema;
    Fail(kComError);
    return false;
  }
  const std::filesystem::path schema_file = HostPathOf(schema_path);
  // Schema messages go straight into parse_errors_, which is why the failure below passes no
  // document to Fail. A failed load also drops the previous schema.
  schema_ = schema_file.empty() ? nullptr : zr::xml::Schema::Load(schema_file, &parse_errors_);
  if (schema_ == nullptr) {
    load_failure_ = LoadFailure::kSchema;
    Fail(kComError);
    return false;
  }
  std::unique_ptr<Document> loaded = NewDocument();
  const std::filesystem::path file = HostPathOf(xml_path);
  // The null test comes first because the last branch dereferences the document; an unmappable
  // path counts as a missing file.
  const LoadResult result = loaded == nullptr ? LoadResult::kUnreadable
                            : file.empty()    ? LoadResult::kMissing
                                              : loaded->Load(file);
  switch (result) {
    case LoadResult::kLoaded:
      Replace(std::move(loaded));
      return true;
    case LoadResult::kMissing:
      load_failure_ = LoadFailure::kMissing;
      break;
    case LoadResult::kUnreadable:
      load_failure_ = LoadFailure::kUnreadable;
      break;
    case LoadResult::kNotWellFormed:
    case LoadResult::kInvalid:
      load_failure_ = LoadFailure::kBroken;
      break;
  }
  Fail(kNotValidXmlFile, loaded.get());
  return false;
}

bool BaseFileHandler::CreateEmptyDocument(std::u16string_view xml_path) {
  std::unique_ptr<Document> empty = NewDocument();
  if (empty == nullptr || !empty->Parse(kEmptyProfileList, "empty list")) {
    if (empty != nullptr) {
      parse_errors_ = empty->errors();
    }
    return false;
  }
  const std::filesystem::path file = HostPathOf(xml_path);
  // Saving precedes Replace, so a failed write keeps the old document. path_ is not changed here:
  // a later SaveDocument with an empty path still writes to the path given to LoadAndValidate.
  if (file.empty() || !empty->Save(file)) {
    Fail(kComError, empty.get());
    return false;
  }
  Replace(std::move(empty));
  return true;
}

bool BaseFileHandler::ParseText(std::string_view text) {
  std::unique_ptr<Document> parsed = NewDocument();
  if (parsed == nullptr || !parsed->Parse(text, "text")) {
    Fail(kNotValidXmlFile, parsed.get());
    return false;
  }
  Replace(std::move(parsed));
  return true;
}

bool BaseFileHandler::SaveDocument(std::u16string_view path) {
  const std::filesystem::path file = HostPathOf(path.empty() ? std::u16string_view(path_) : path);
  if (document_ == nullptr || file.empty() || !document_->Save(file)) {
    Fail(kComError, document_.get());
    return false;
  }
  return true;
}

}  // namespace oramektwain
