// The handler of one open XML file of the profile store: its document, the schema that validates
// it, the path it came from and the reason of the last failure. A pointer to a handler is the
// handle the store's exports give out; it belongs to the thread that made it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml_document.h"

namespace oramektwain {

inline constexpr std::u16string_view kNotValidXmlFile = u"Not a valid XML file";
inline constexpr std::u16string_view kComError = u"COM Error";

// The text of a new, empty profile list.
inline constexpr std::string_view kEmptyProfileList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><param xml:space=\"preserve\"></param>";

class BaseFileHandler {
 public:
  BaseFileHandler();
  virtual ~BaseFileHandler();
  BaseFileHandler(const BaseFileHandler&) = delete;
  BaseFileHandler& operator=(const BaseFileHandler&) = delete;

  // Makes the document; false when the XML engine is not there.
  bool MakeXmlObjects();

  // Why LoadAndValidate failed.
  enum class LoadFailure {
    kNone,
    kSchema,      // the schema file cannot be read or is no schema ("COM Error")
    kMissing,     // no file at the path
    kUnreadable,  // the file cannot be read
    kBroken,      // not XML, or breaks the schema
  };

  // Loads the file at a Windows path and validates it against the schema file; the path is kept
  // as the default target of SaveDocument even when loading fails.
  bool LoadAndValidate(std::u16string_view xml_path, std::u16string_view schema_path);
  LoadFailure load_failure() const { return load_failure_; }

  // Writes the empty profile list at the path (validated against the schema when one was
  // loaded) and makes it the document; the file is replaced whole or not at all.
  bool CreateEmptyDocument(std::u16string_view xml_path);

  // Saves the whole document; an empty path means the path given to LoadAndValidate. The file
  // is replaced whole or not at all; on failure the document and the file stay as they were.
  bool SaveDocument(std::u16string_view path);

  // Parses a document from text (validated when a schema was loaded) and makes it the document;
  // on failure the document stays as it was.
  bool ParseText(std::string_view text);
  // The document as SaveDocument writes it.
  std::string Serialize() const { return document_ != nullptr ? document_->Serialize() : std::string(); }

  const std::u16string& last_error() const { return last_error_; }
  // The parser's and validator's messages of the last failed load, parse or save.
  const std::vector<zr::xml::ParseError>& parse_errors() const { return parse_errors_; }
  const std::u16string& path() const { return path_; }
  zr::xml::Node root() const { return root_; }

 protected:
  // A new document that validates against this handler's schema; nullptr without the engine.
  std::unique_ptr<zr::xml::Document> NewDocument() const;
  // Takes `document` as the handler's document and its root element as the root.
  void Replace(std::unique_ptr<zr::xml::Document> document);
  void Fail(std::u16string_view reason, const zr::xml::Document* document = nullptr);

 private:
  std::unique_ptr<zr::xml::Document> document_;
  zr::xml::Node root_;
  std::shared_ptr<const zr::xml::Schema> schema_;
  std::u16string last_error_;
  std::u16string path_;
  LoadFailure load_failure_ = LoadFailure::kNone;
  std::vector<zr::xml::ParseError> parse_errors_;
};

// The host path of a Windows path on the machine root; empty when it cannot be mapped.
std::filesystem::path HostPathOf(std::u16string_view windows_path);

}  // namespace oramektwain
